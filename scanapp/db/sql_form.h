// TSQL: the hidden database form of the scan station. Owns the connection to the table
// "carriercontent" of database "vyr4mdb" on the hub's host, as account "vyr4user" with the
// password of key "Password" in section "Database" of the program's INI file (absent = empty).
//
// `IsConnected` tells the truth: false until the table has been opened, and again after a
// statement or ping failed with a connection error. `KeepAlive` (the main window's 1 s timer)
// pings a connection that has been idle for 10 s and, once the table had been opened, opens a
// lost one again every 5 s, so the indicator comes back with the server. Both run on a keeper
// thread (`plat::DbKeeper`), never on the window's: while the server does not answer, the
// window and the scanner go on, and the indicator keeps the last state known (a link away for
// its ping counts as open until the ping says otherwise). A failed connection writes one line
// with the server's error text to the program's log "Vyr4ScanApp"; the password is never
// logged.
//
// The row operations work on the table as the check-in, check-out and data tabs need it; every
// statement is prepared with bound values, every State change is one UPDATE keyed by `cnt` that
// ORs bits in SQL (so bits other programs set meanwhile stay), scanned codes match byte for
// byte. Text meets the server as standard UTF-8. The check-out selection and the data view are
// row copies in ascending `cnt`, read afresh when made and after every change.
//
// A change of several rows is one transaction: every row changes or none does. A statement
// inside it is never repeated alone: when the link is lost before the commit, the server has
// rolled the transaction back, and it runs once more from its start on a new link; a statement
// the server refuses (a trigger, say) rolls it back and the operation reports the failure. A
// single statement outside a transaction that finds the link lost opens it again once and is
// repeated. While the table cannot be opened the operations do nothing and report failure.
//
// An operation that needs the link while the keeper has it waits for the keeper's job first
// (its time-outs are the operation's own): after a ping the link is back, after a failed
// reopen the operation does not try again at once and reports failure. New parameters
// (`ConnectDatabase`) let a running job go; what it brings is dropped.
// Thread: the main loop's thread; the row operations and `ConnectDatabase` block it while the
// server is asked (time-outs: connect 3 s, read and write 10 s), `KeepAlive` never does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lib/basic/vyr4x_basic.h"
#include "lib/time/clock.h"
#include "platform/db/db_connection.h"
#include "platform/db/db_keeper.h"
#include "platform/forms/form.h"
#include "scanapp/db/content_row.h"

namespace vyr4 {

class TSQL : public forms::Form {
 public:
  static constexpr char kDatabase[] = "vyr4mdb";
  static constexpr char kUser[] = "vyr4user";
  static constexpr unsigned kDefaultPort = 3306;
  static constexpr std::uint32_t kIdlePingMs = 10000;
  static constexpr std::uint32_t kReconnectMs = 5000;
  // The result of a row operation whose change the server did not take.
  static constexpr int kFailed = -1;

  // `basic` gives the INI file and the log; both must outlive the form.
  TSQL(TVyr4xBasic& basic, const Clock& clock);

  // Connects anew to `host` at `port` (empty or not a port number: 3306) and opens the table;
  // the result is `IsConnected`.
  bool ConnectDatabase(const std::u16string& connectionName, const std::u16string& host,
                       const std::u16string& port);
  bool IsConnected() const { return dbOk_ && (db_ == nullptr || db_->isOpen()); }
  // Without waiting: takes back what the keeper finished, then hands it the connection for a
  // ping when it has been idle for 10 s, or has it open a lost one again every 5 s.
  void KeepAlive();
  // The keeper's ping or reopen is still at work.
  bool KeepAliveRunning() const { return keeper_.running(); }

  // One prepared statement with bound values on the open connection; a failure is logged.
  plat::DbResult Execute(const std::string& sql, std::span<const plat::DbValue> params = {});

  const std::u16string& connectionName() const { return connectionName_; }

  // --- rows ---
  // The most rows the data view holds (the highest `cnt`).
  static constexpr int kMaxViewRows = 2000;

  // Appends the rows of one check-in in one transaction: all of them or none.
  bool InsertContents(const std::vector<vyr4tbhcontent>& rows);
  // A new check-out selection: the open rows (State < 8) of the row's carrier (`CID_int` not
  // 0), else of its content code (then the carrier of the lowest `cnt` is taken into the row,
  // the selection becomes that carrier's open rows and the content is marked scanned out), else
  // of its sub-carrier. The number of rows selected, or kFailed when marking the content failed.
  int FindContents(vyr4tbhcontent& row);
  // Marks the selection's rows with the row's `ContentID` (every row with `all`): checked out
  // now by the row's location and name, State bit 1, or with `confirm` bit 2 where bit 1 is
  // clear; all of them or none. The number of rows in the selection, read again, or kFailed
  // when nothing was marked (the selection is read again all the same).
  int CheckoutContents(const vyr4tbhcontent& row, bool confirm, bool all);
  // Every row of the selection complete (bit 3) now, all of them or none; false when none.
  bool CompleteCheckout();
  // The data view: 0 all rows, 1 the open ones, 2 the timed-out ones, -1 the last view again.
  // The number of rows it has; the 2000 with the highest `cnt` are held.
  int SelectView(int view);
  // Checks the data view's row `cnt` out by hand (bits 2 and 3, both times now); the number of
  // rows of the data view, 0 when the row is not in it, kFailed when the server refused.
  int ManualCheckout(const vyr4tbhcontent& row, std::int64_t cnt);

  const std::vector<ContentRow>& checkoutSelection() const { return selection_; }
  const std::vector<ContentRow>& dataView() const { return view_; }
  int lastView() const { return lastView_; }

  // Headless: each failure line also goes here (the station's standard output).
  void setOperatorEcho(std::function<void(const std::u16string&)> echo) { echo_ = std::move(echo); }

 private:
  // What the keeper has in hand.
  enum class KeeperJob { kNone, kPing, kOpen };

  void logFailure(const std::string& what, const std::string& error);
  // The connection parameters as they stand (the password read from the INI file now).
  plat::DbParams linkParams() const;
  // The table was opened on `db_`.
  void tableOpened();
  // Waits for the keeper's job and takes its outcome; true when that job was a failed reopen.
  bool awaitKeeper();
  // Takes back the keeper's outcome: the pinged link, or a reopened one.
  void applyKeeperOutcome(plat::DbKeeper::Outcome outcome);
  // The table is open, or opened again once with the last parameters.
  bool tableOpen();
  // Rows of a SELECT of every column; false (rows untouched) on failure.
  bool readRows(const std::string& where, const std::vector<plat::DbValue>& params,
                const std::string& tail, std::vector<ContentRow>& rows);
  // Opens the connection and the table with the last parameters; a failure is logged when
  // `logFailure` is set.
  bool connect(bool logFailure);
  // The selection's rows read again by their `cnt`.
  void rereadSelection();
  // `statements` (plain statements on `db_`, true when all succeeded) in one transaction,
  // run once more from its start when the link was lost before the commit. True when
  // committed; a failure is logged with `what`.
  bool transaction(const char* what, const std::function<bool()>& statements);
  // The same change of several rows, one UPDATE each, in one transaction; true when committed.
  bool updateRows(const std::string& set, const std::vector<plat::DbValue>& params,
                  const std::vector<std::int64_t>& rows);

  TVyr4xBasic& basic_;
  const Clock& clock_;
  std::function<void(const std::u16string&)> echo_;
  // The link; null only while the keeper pings it.
  std::unique_ptr<plat::DbConnection> db_ = std::make_unique<plat::DbConnection>();
  plat::DbKeeper keeper_;
  KeeperJob keeperJob_ = KeeperJob::kNone;
  std::u16string connectionName_;
  bool dbOk_ = false;
  bool haveParams_ = false;
  bool opened_ = false;           // the table was opened with the last parameters
  bool reconnectLogged_ = false;  // a failed reconnect of this loss is in the log
  std::u16string host_;
  std::u16string port_;
  std::vector<ContentRow> selection_;
  std::vector<ContentRow> view_;
  int viewCount_ = 0;
  int lastView_ = 0;
  std::uint32_t lastUse_ = 0;        // tick of the last statement or ping
  std::uint32_t lastReconnect_ = 0;  // tick of the last try to open a lost link
};

// The port of the "Port" parameter: 1 to 65535, otherwise 3306.
unsigned databasePort(const std::u16string& text);

}  // namespace vyr4
