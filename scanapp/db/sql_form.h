// TSQL: the hidden database form of the scan station. Owns the link to the table
// "carriercontent" of database "vyr4mdb" on the hub's host, as account "vyr4user" with the
// password of key "Password" in section "Database" of the program's INI file (absent = empty).
// What the table does is `ContentTable`'s (content_table.h); this form runs it.
//
// Every statement runs on a job thread (`TableJobs`), never on the window's: a row operation,
// a connect with new parameters (`ConnectDatabase`) and the keep-alive's ping or reopen are
// jobs, one at a time in the order asked, and each operation's `done` runs on the loop's thread
// once the server has answered or its time-outs have passed. While the server does not answer,
// the window, its timers and the scanner go on.
//
// `IsConnected` tells the truth as last known: false until the table has been opened, and
// again after a statement or ping failed with a connection error; a link away for its ping
// counts as open until the ping says otherwise. `KeepAlive` (the main window's 1 s timer), when
// no job is at work or waiting, pings a connection that has been idle for 10 s and opens a lost
// or never opened one (parameters given) every 5 s, so the indicator comes back with the
// server. A row operation opens the table itself when it is not open. New parameters let a
// running ping or reopen go (what it brings is dropped), never a row operation. Failures are
// written to the program's log "Vyr4ScanApp", one line each (a failed connect once per loss of
// the link); the password is never logged. What a connect finds of the table (a column missing
// or one that needs a value, no transactions) is logged and echoed once per run and handed to
// `setOnTableNotice`.
//
// Thread: the main loop's thread (every method and every `done`).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/basic/vyr4x_basic.h"
#include "lib/time/clock.h"
#include "platform/forms/form.h"
#include "platform/loop/event_loop.h"
#include "scanapp/db/content_table.h"
#include "scanapp/db/table_jobs.h"

namespace vyr4 {

class TSQL : public forms::Form {
 public:
  static constexpr std::uint32_t kIdlePingMs = 10000;
  static constexpr std::uint32_t kReconnectMs = 5000;
  // The result of a row operation whose change the server did not take.
  static constexpr int kFailed = ContentTable::kFailed;
  // The result of a row operation whose change the table may or may not hold.
  static constexpr int kUnknown = ContentTable::kUnknown;
  // The most rows the data view holds (the highest `cnt`).
  static constexpr int kMaxViewRows = ContentTable::kMaxViewRows;

  // `basic` gives the INI file and the log; both and `loop` must outlive the form.
  TSQL(TVyr4xBasic& basic, const Clock& clock, plat::EventLoop& loop);

  // Connects anew to `host` at `port` (empty or not a port number: 3306) and opens the table;
  // `done` gets `IsConnected`.
  void ConnectDatabase(const std::u16string& connectionName, const std::u16string& host,
                       const std::u16string& port, std::function<void(bool)> done = {});
  bool IsConnected() const { return connected_; }
  // Without waiting: hands a ping or a reopen to the job thread when one is due (see above).
  void KeepAlive();
  // A job (the keep-alive's, a connect or a row operation) is at work or waiting.
  bool KeepAliveRunning() const { return jobs_.busy() || !queue_.empty(); }
  // Runs whenever `IsConnected` or `linkRefused` may have changed (the indicator follows it).
  void setOnStateChange(std::function<void()> changed) { onStateChange_ = std::move(changed); }
  // The server refused the last link for its connection limit (as the last job left it).
  bool linkRefused() const { return shown_.linkRefused(); }
  // Runs with each notice on the table a connect found (once each; also logged and echoed).
  void setOnTableNotice(std::function<void(const TableNotice&)> notice) {
    onTableNotice_ = std::move(notice);
  }

  const std::u16string& connectionName() const { return connectionName_; }

  // --- rows (as `ContentTable` describes them; "now" is the clock's at the call) ---
  // `beforeCommit` runs on the job's thread (see ContentTable::BeforeCommit).
  void InsertContents(std::vector<vyr4tbhcontent> rows, bool mayBeStored,
                      ContentTable::BeforeCommit beforeCommit,
                      std::function<void(SaveResult)> done);
  // `done` gets the table's rows of the contents of `rows` stored with their carrier and scan
  // time, or nothing when that could not be read.
  void StoredScans(std::vector<vyr4tbhcontent> rows,
                   std::function<void(std::optional<std::vector<vyr4tbhcontent>>)> done);
  // Runs on the job's thread right before the COMMIT of a check-out change, with the session
  // that sends it and the table as the change found it (its selection and view); false keeps
  // the COMMIT back (the change fails).
  using NoteChange = std::function<bool(const DbSession&, const ContentTable&)>;

  // A content scan's marking is noted with `note`, as each change below.
  void FindContents(vyr4tbhcontent row, std::function<void(int)> done, NoteChange note = {});
  // The check-out selection of the rows `cnt`; `done` gets whether they were read.
  void SelectRows(std::vector<std::int64_t> cnts, std::function<void(bool)> done);
  void CheckoutContents(vyr4tbhcontent row, bool confirm, bool all, std::function<void(int)> done,
                        NoteChange note = {});
  // `done` gets 1, kFailed or kUnknown.
  void CompleteCheckout(std::function<void(int)> done, NoteChange note = {});
  void SelectView(int view, std::function<void(int)> done);
  // The manual check-out, then the last view again: `done` gets the view's number of rows, or
  // kFailed when the server did not take the check-out, kUnknown when that is not known (the
  // view is read again all the same).
  void ManualCheckout(vyr4tbhcontent row, std::int64_t cnt, std::function<void(int)> done,
                      NoteChange note = {});
  // A session of an earlier run that may still commit: ended before any change (a job).
  void SetUncertainSession(const DbSession& session);

  // As the last job left them: the link's session and the one that may still commit.
  const DbSession& session() const { return shown_.session(); }
  std::optional<DbSession> uncertainSession() const { return shown_.uncertainSession(); }

  // As the last operation left them.
  const std::vector<ContentRow>& checkoutSelection() const { return shown_.checkoutSelection(); }
  const std::vector<ContentRow>& dataView() const { return shown_.dataView(); }
  int lastView() const { return shown_.lastView(); }
  // The width of `column` when `text` is longer than it holds (in characters, as the server
  // counts them), else nothing (also while the table was never opened).
  std::optional<std::int64_t> TooLong(const char* column, const std::u16string& text) const;

  // Headless: each failure line also goes here (the station's standard output).
  void setOperatorEcho(std::function<void(const std::u16string&)> echo) { echo_ = std::move(echo); }

 private:
  struct Queued {
    TableJobs::Work work;
    std::function<void()> then;
  };

  // Queues `work`; `then` runs on the loop's thread after it, with the outcome taken.
  void submit(TableJobs::Work work, std::function<void()> then);
  void startNext();
  void start(Queued job, bool keepAlive);
  // The job's end: the table back, its failures logged, the state shown follows it.
  void ended(std::unique_ptr<ContentTable> table, const std::function<void()>& then);
  // The table holds one operation's int result.
  void submitCount(std::function<int(ContentTable&)> operation, std::function<void(int)> done);

  TVyr4xBasic& basic_;
  const Clock& clock_;
  std::function<void(const std::u16string&)> echo_;
  std::function<void()> onStateChange_;
  std::function<void(const TableNotice&)> onTableNotice_;
  TableJobs jobs_;
  std::optional<TableAddress> address_;
  // The table; null while a job has it.
  std::unique_ptr<ContentTable> table_ = std::make_unique<ContentTable>(std::nullopt);
  ContentTable shown_{std::nullopt};  // selection, view and widths as the last job left them
  std::deque<Queued> queue_;
  bool keeperJob_ = false;  // the running job is the keep-alive's
  bool connected_ = false;
  std::u16string connectionName_;
  std::uint32_t lastUse_ = 0;        // tick of the last job's start
  std::uint32_t lastReconnect_ = 0;  // tick of the last try to open a lost link
};

}  // namespace vyr4
