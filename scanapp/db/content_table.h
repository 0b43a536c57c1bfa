// The table "carriercontent" of database "vyr4mdb" on one connection, as the scan station's
// tabs use it: opening the link, keeping it (ping, reopen), the row operations with their
// check-out selection and data view, and the widths of the table's text columns as the server
// declares them (read whenever the table is opened).
//
// Every statement is prepared with bound values, every State change is one UPDATE keyed by
// `cnt` that ORs bits in SQL (so bits other programs set meanwhile stay), scanned codes match
// byte for byte. Text meets the server as standard UTF-8. The check-out selection and the data
// view are row copies in ascending `cnt`, read afresh when made and after every change.
//
// Every link is strict (a value too long for its column is refused, never cut) and notes its
// session: the server's connection id and the server's start.
//
// A change of several rows is one transaction: every row changes or none does. A statement
// inside it is never repeated alone: when the link is lost before the commit, the server has
// rolled the transaction back, and it runs once more from its start on a new link; a statement
// the server refuses (a trigger, say) rolls it back and the operation reports the failure. A
// commit whose answer was lost may have been taken, and while its session lives it may still
// be (a COMMIT that the network delivers late): that session is uncertain. A new link ends it
// first (KILL of its id, then waiting until the server no longer lists it; a server started
// since has ended it), and only then the rows read on that link decide the outcome (a
// check-in's rows are known by their carrier, contents and completion time). Until the
// session is ended the outcome is unknown, and no other change is made. The caller may note
// the session of each COMMIT before it is sent (so that a station ended meanwhile knows which
// session to end at its next start). A single statement
// outside a transaction that finds the link lost opens it again once and is repeated. While
// the table cannot be opened the operations do nothing and report failure.
//
// Failures are collected as lines (`TakeFailures`) for the owner to log; the password, read
// from the INI file at every connect, never appears in one.
//
// Owns the connection. Thread: one thread at a time (the owner hands it to a job thread and
// takes it back); every call blocks while the server is asked (time-outs: connect 3 s, read
// and write 10 s).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/db/db_connection.h"
#include "scanapp/db/content_row.h"

namespace vyr4 {

// Where the table is: host and port of the server, and the INI file with its password.
struct TableAddress {
  std::u16string iniFile;
  std::u16string host;
  std::u16string port;
};

// The widths (in characters) of the table's text columns, by column name.
using ColumnWidths = std::map<std::string, std::int64_t>;

// What a check-in's save came to.
enum class SaveOutcome {
  kSaved,        // every content is stored once
  kNotSaved,     // none is stored
  kPartlySaved,  // some are stored (once each), the others the server refused
  kUnknown,      // the commit's answer was lost and its session could not be ended yet
};

struct SaveResult {
  SaveOutcome outcome = SaveOutcome::kNotSaved;
  std::vector<std::u16string> stored;  // kPartlySaved: the contents stored
};

// What a connect found of the table that the site should know: a column the station uses
// missing, a further column that needs a value at every INSERT (NOT NULL without a default: a
// strict session refuses every check-in), a table without transactions (its engine).
struct TableNotice {
  enum class Kind { kMissingColumn, kNeedsValue, kNoTransactions };
  Kind kind = Kind::kMissingColumn;
  std::string name;  // the column, or the engine
  bool operator==(const TableNotice&) const = default;
};
// The notice as a log line.
std::string noticeLine(const TableNotice& notice);

// One session of the server: its connection id and when the server started (seconds of the
// epoch), so that an id of an earlier run of the server is never taken for a session of this
// one. Id 0: none.
struct DbSession {
  std::int64_t id = 0;
  std::int64_t serverStart = 0;
  bool operator==(const DbSession&) const = default;
};

class ContentTable {
 public:
  static constexpr int kFailed = -1;
  // The result of a change whose commit went unanswered and whose session could not be ended:
  // the table may or may not hold it.
  static constexpr int kUnknown = -2;
  static constexpr int kMaxViewRows = 2000;
  // How long a killed session may take to leave the server's list.
  static constexpr int kSessionEndMs = 5000;

  // `address` absent (no parameters yet): the table is never opened.
  explicit ContentTable(std::optional<TableAddress> address);

  // New parameters: the link closes; the next operation connects with them.
  void SetAddress(std::optional<TableAddress> address);
  // Connects anew and opens the table; the result is `connected`. A failure is logged once
  // for every loss of the link, not once for every try.
  bool Connect();
  bool connected() const { return dbOk_ && db_.isOpen(); }
  bool hasAddress() const { return address_.has_value(); }
  // Asks the server whether the open link still works; false when it is lost.
  bool Ping();

  // Called with the link's session right before a COMMIT is sent; false keeps the COMMIT back
  // (the transaction is rolled back and fails).
  using BeforeCommit = std::function<bool(const DbSession&)>;

  // Appends the rows of one check-in (every row with the same `CheckinComplete` in whole
  // seconds) in one transaction. With `mayBeStored` (an earlier try's commit went unanswered)
  // the contents already stored for that carrier and completion time are left out: all of them
  // stored is saved, and some of them stored is never reported as not saved. A try the server
  // refuses after some of the contents were found stored, or on a table without transactions
  // (whose rows stay where a transaction's would be undone), is settled by what the table
  // holds: the contents stored are kPartlySaved, the others not saved.
  SaveResult InsertContents(const std::vector<vyr4tbhcontent>& rows, bool mayBeStored,
                            const BeforeCommit& beforeCommit = {});
  // The table's rows of the contents of `rows` (one carrier) stored under that carrier with the
  // same scan time (`Checkin`, whole seconds): the same scans, stored by an earlier save (its
  // completion time tells which), one per content. Nothing when the table could not be read or
  // a session of an earlier try may still commit.
  std::optional<std::vector<vyr4tbhcontent>> StoredScans(const std::vector<vyr4tbhcontent>& rows);
  // A new check-out selection: the open rows (State < 8) of the row's carrier (`CID_int` not
  // 0), else of its content code (then the carrier of the lowest `cnt` is taken into the row,
  // the selection becomes that carrier's open rows and the content is marked scanned out), else
  // of its sub-carrier. The number of rows selected; kFailed when the rows could not be read or
  // marking the content failed, kUnknown when the marking's outcome is unknown.
  // `beforeCommit` runs before the COMMIT of the marking (likewise for every change below).
  int FindContents(vyr4tbhcontent& row, double now, const BeforeCommit& beforeCommit = {});
  // The check-out selection made of the rows `cnt` (in ascending `cnt`, whatever their State),
  // as a step of an earlier run selected them; false when they could not be read.
  bool SelectRows(const std::vector<std::int64_t>& cnts);
  // Marks the selection's rows with the row's `ContentID` (every row with `all`): checked out
  // at `now` by the row's location and name, State bit 1, or with `confirm` bit 2 where bit 1
  // is clear; all of them or none. The number of rows in the selection, read again, or kFailed
  // when nothing was marked, kUnknown when that is not known (the selection is read again all
  // the same).
  int CheckoutContents(const vyr4tbhcontent& row, bool confirm, bool all, double now,
                       const BeforeCommit& beforeCommit = {});
  // Every row of the selection complete (bit 3) at `now`, all of them or none: 1 done, kFailed
  // none, kUnknown not known.
  int CompleteCheckout(double now, const BeforeCommit& beforeCommit = {});
  // The data view: 0 all rows, 1 the open ones, 2 the timed-out ones, -1 the last view again.
  // The number of rows it has; the 2000 with the highest `cnt` are held.
  int SelectView(int view);
  // Checks the row `cnt` out by hand (bits 2 and 3, both times `now`), read by its key whether or
  // not the data view holds it: 1 done (no such row changes nothing and is no failure), kFailed
  // not taken, kUnknown not known.
  int ManualCheckout(const vyr4tbhcontent& row, std::int64_t cnt, double now,
                     const BeforeCommit& beforeCommit = {});

  // The session of the open link (id 0 before the first).
  const DbSession& session() const { return session_; }
  // The newest session whose commit went unanswered and that is not known to be ended, if any.
  std::optional<DbSession> uncertainSession() const;
  // A session of an earlier run of the station that may still commit (kept in a file over a
  // restart): it is ended, with every other such session, before any change.
  void SetUncertainSession(const DbSession& session);

  const std::vector<ContentRow>& checkoutSelection() const { return selection_; }
  const std::vector<ContentRow>& dataView() const { return view_; }
  int lastView() const { return lastView_; }
  const ColumnWidths& widths() const { return widths_; }
  // The table can undo a change (its engine has transactions), as the last connect found.
  bool transactional() const { return transactional_; }
  // The server refused the last connect for its connection limit (of the server or the
  // account): a session it still counts must end first.
  bool linkRefused() const { return linkRefused_; }
  // The notices found since the last call, each once for the table's whole life.
  std::vector<TableNotice> TakeNotices();
  // Takes the selection, view and widths another table of the same station had.
  void Adopt(const ContentTable& other);

  // The failure lines since the last call ("Database <what> failed: <server's text>").
  std::vector<std::string> TakeFailures();

 private:
  // How a transaction ended: committed; not run (the table out of reach, an earlier session
  // not ended); refused by the server (a statement or the commit, the link still open); failed
  // otherwise (its link lost twice, or kept back before its COMMIT by the caller); unknown.
  enum class Commit { kDone, kNotRun, kRefused, kFailed, kUnknown };

  // Notes the open link's session and makes it strict; false when the server refused.
  bool prepareSession();
  // The uncertain sessions, if any, are ended (see above); false while one may still commit.
  bool uncertainSessionEnded();
  bool sessionEnded(const DbSession& old);

  void logFailure(const std::string& what);
  plat::DbParams linkParams() const;
  void tableOpened();
  bool tableOpen();
  plat::DbResult Execute(const std::string& sql, std::span<const plat::DbValue> params = {});
  bool readRows(const std::string& where, const std::vector<plat::DbValue>& params,
                const std::string& tail, std::vector<ContentRow>& rows);
  // The columns (widths, missing ones, ones that need a value) and the engine, read at every
  // open without asking the schema tables.
  void readTable();
  void notice(TableNotice::Kind kind, std::string name);
  // A check-in's outcome from the contents the table holds.
  static SaveResult settled(const std::vector<vyr4tbhcontent>& rows,
                            const std::vector<std::u16string>& stored);
  void rereadSelection();
  Commit transaction(const char* what, const std::function<bool()>& statements,
                     const BeforeCommit& beforeCommit = {});
  // The rows `cnt` in ascending `cnt`; false when unreadable.
  bool readByCnt(const std::vector<std::int64_t>& cnts, std::vector<ContentRow>& rows);
  // The contents stored for `carrier` with completion time `complete`; false when unreadable.
  bool storedContents(std::int32_t carrier, const plat::DbDateTime& complete,
                      std::vector<std::u16string>& contents);
  // The same change of several rows, one UPDATE each, in one transaction: 1 when the rows
  // hold it afterwards, kFailed when not, kUnknown. `column` is the date-time column the change
  // sets to `stamp`: after a commit without its answer, the rows read again tell whether it was
  // taken.
  int updateRows(const std::string& set, const std::vector<plat::DbValue>& params,
                 const std::vector<std::int64_t>& rows, const char* column,
                 const plat::DbDateTime& stamp, const BeforeCommit& beforeCommit);

  std::optional<TableAddress> address_;
  plat::DbConnection db_;
  bool dbOk_ = false;
  bool connectLogged_ = false;  // a failed connect of this loss is in the failures
  std::vector<std::string> failures_;
  std::vector<ContentRow> selection_;
  std::vector<ContentRow> view_;
  int lastView_ = 0;
  ColumnWidths widths_;
  bool transactional_ = true;
  bool linkRefused_ = false;
  std::vector<TableNotice> notices_;  // found, not yet taken
  std::vector<TableNotice> said_;     // every notice found so far
  DbSession session_;
  std::vector<DbSession> uncertain_;  // the oldest first
};

// The port of the "Port" parameter: 1 to 65535, otherwise 3306.
unsigned databasePort(const std::u16string& text);

// `dayCount` as the server's date-time in whole seconds (what a DATETIME column keeps).
plat::DbDateTime wholeSeconds(double dayCount);

}  // namespace vyr4
