#include "scanapp/db/content_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <chrono>
#include <string_view>
#include <thread>
#include <utility>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"

namespace vyr4 {

namespace {

constexpr char kDatabase[] = "vyr4mdb";
constexpr char kUser[] = "vyr4user";
constexpr unsigned kDefaultPort = 3306;
constexpr unsigned kNoSuchSession = 1094;  // the server's "Unknown thread id"
// The server's refusals of a link for its connection limits: of the server, of the account's
// connections, of the account's resources.
constexpr unsigned kTooManyConnections = 1040;
constexpr unsigned kTooManyUserConnections = 1203;
constexpr unsigned kUserLimitReached = 1226;
// Engines whose tables undo a transaction that does not commit.
constexpr const char* kTransactionalEngines[] = {"InnoDB", "XtraDB", "RocksDB", "TokuDB"};

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The columns the station reads and writes (kContentColumns one by one).
std::vector<std::string> contentColumns() {
  std::vector<std::string> names;
  std::string_view all = kContentColumns;
  while (!all.empty()) {
    const std::size_t comma = all.find(',');
    names.emplace_back(all.substr(0, comma));
    if (comma == std::string_view::npos) break;
    all.remove_prefix(comma + 1);
    while (!all.empty() && all.front() == ' ') all.remove_prefix(1);
  }
  return names;
}

// The engine named in the table options of SHOW CREATE TABLE's text, or empty.
std::string engineOf(const std::string& create) {
  static constexpr char kEngine[] = ") ENGINE=";
  const std::size_t at = create.rfind(kEngine);
  if (at == std::string::npos) return {};
  const std::size_t from = at + sizeof kEngine - 1;
  const std::size_t end = create.find_first_of(" \n", from);
  return create.substr(from, end == std::string::npos ? std::string::npos : end - from);
}
// Seconds two readings of the server's start may differ by without a restart between them
// (its uptime is counted in whole seconds).
constexpr std::int64_t kStartTolerance = 2;

}  // namespace

unsigned databasePort(const std::u16string& text) {
  const int port = StrToIntDef(text, 0);
  return port >= 1 && port <= 65535 ? static_cast<unsigned>(port) : kDefaultPort;
}

plat::DbDateTime wholeSeconds(double dayCount) {
  plat::DbDateTime time = dbDateTime(dayCount);
  time.microsecond = 0;
  return time;
}

std::string noticeLine(const TableNotice& notice) {
  switch (notice.kind) {
    case TableNotice::Kind::kMissingColumn:
      return "Table carriercontent: the column " + notice.name +
             " is missing; the station cannot store or read its contents";
    case TableNotice::Kind::kNeedsValue:
      return "Table carriercontent: the column " + notice.name +
             " is NOT NULL without a default; every check-in is refused until it has one";
    case TableNotice::Kind::kNoTransactions:
      return "Table carriercontent has no transactions (engine " + notice.name +
             "): a failed check-in is read back before it is written again";
  }
  return {};
}

ContentTable::ContentTable(std::optional<TableAddress> address) : address_(std::move(address)) {}

void ContentTable::Adopt(const ContentTable& other) {
  selection_ = other.selection_;
  view_ = other.view_;
  lastView_ = other.lastView_;
  widths_ = other.widths_;
  transactional_ = other.transactional_;
  linkRefused_ = other.linkRefused_;
  said_ = other.said_;
  session_ = other.session_;
  uncertain_ = other.uncertain_;
}

std::vector<std::string> ContentTable::TakeFailures() {
  return std::exchange(failures_, {});
}

std::vector<TableNotice> ContentTable::TakeNotices() {
  return std::exchange(notices_, {});
}

void ContentTable::notice(TableNotice::Kind kind, std::string name) {
  TableNotice found{kind, std::move(name)};
  if (std::find(said_.begin(), said_.end(), found) != said_.end()) return;
  said_.push_back(found);
  notices_.push_back(std::move(found));
}

void ContentTable::logFailure(const std::string& what) {
  failures_.push_back("Database " + what + " failed: " + db_.lastError());
}

plat::DbParams ContentTable::linkParams() const {
  plat::DbParams params;
  params.host = uni2utf8(address_->host);
  params.port = databasePort(address_->port);
  params.database = kDatabase;
  params.user = kUser;
  params.password = TVyr4xIni(address_->iniFile).ReadRawString(u"Database", u"Password", "");
  return params;
}

void ContentTable::SetAddress(std::optional<TableAddress> address) {
  address_ = std::move(address);
  db_.close();
  dbOk_ = false;
  connectLogged_ = false;
}

bool ContentTable::Connect() {
  dbOk_ = false;
  if (!address_) return false;
  const char* failed = nullptr;
  const bool opened = db_.open(linkParams());
  const unsigned refusal = opened ? 0 : db_.lastErrorNumber();
  linkRefused_ = refusal == kTooManyConnections || refusal == kTooManyUserConnections ||
                 refusal == kUserLimitReached;
  if (!opened) {
    failed = "connection";
  } else if (!db_.execute("SELECT cnt FROM carriercontent LIMIT 0").ok || !prepareSession()) {
    // The table is open when a statement on it can be prepared and run.
    failed = "statement";
    db_.close();
  }
  if (failed == nullptr) {
    tableOpened();
    return true;
  }
  if (!connectLogged_) logFailure(failed);
  connectLogged_ = true;
  return false;
}

bool ContentTable::prepareSession() {
  // A value too long for its column is refused, not cut, whatever the server's default.
  if (!db_.execute("SET SESSION sql_mode = IF(@@SESSION.sql_mode = '', 'STRICT_ALL_TABLES', "
                   "CONCAT(@@SESSION.sql_mode, ',STRICT_ALL_TABLES'))")
           .ok)
    return false;
  const plat::DbResult result = db_.execute("SELECT CONNECTION_ID(), UNIX_TIMESTAMP()");
  if (!result.ok || result.rows.size() != 1 || result.rows.front().size() != 2) return false;
  const auto* id = std::get_if<std::int64_t>(&result.rows.front()[0]);
  const auto* now = std::get_if<std::int64_t>(&result.rows.front()[1]);
  // The server's uptime as its own SHOW statement gives it, not prepared: no statement on a
  // schema table is ever prepared (such statements, run while sessions end, have brought
  // MariaDB 10.11 down under load); this one fills a small in-memory result.
  const plat::DbResult uptime = db_.query("SHOW GLOBAL STATUS LIKE 'Uptime'");
  if (id == nullptr || now == nullptr || !uptime.ok || uptime.rows.size() != 1 ||
      uptime.rows.front().size() != 2)
    return false;
  const auto* seconds = std::get_if<std::string>(&uptime.rows.front()[1]);
  if (seconds == nullptr) return false;
  std::int64_t up = 0;
  const auto [end, error] = std::from_chars(seconds->data(), seconds->data() + seconds->size(), up);
  if (error != std::errc() || end != seconds->data() + seconds->size()) return false;
  session_ = {*id, *now - up};
  return true;
}

std::optional<DbSession> ContentTable::uncertainSession() const {
  if (uncertain_.empty()) return std::nullopt;
  return uncertain_.back();
}

void ContentTable::SetUncertainSession(const DbSession& session) {
  if (std::find(uncertain_.begin(), uncertain_.end(), session) == uncertain_.end())
    uncertain_.push_back(session);
}

bool ContentTable::uncertainSessionEnded() {
  while (!uncertain_.empty()) {
    if (!tableOpen() || !sessionEnded(uncertain_.front())) return false;
    uncertain_.erase(uncertain_.begin());
  }
  return true;
}

bool ContentTable::sessionEnded(const DbSession& old) {
  // A server started since the session's link has ended it with its run.
  if (session_.serverStart - old.serverStart > kStartTolerance ||
      old.serverStart - session_.serverStart > kStartTolerance)
    return true;
  if (old.id == session_.id) return false;  // the open link itself: cannot be
  // KILL only asks, and a session being ended is still there to be asked again: it has ended
  // once the server no longer knows its id. (Not read from the process list: a statement on
  // that table, run while sessions end, has brought the server down under load.)
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSessionEndMs);
  const std::string kill = "KILL CONNECTION " + std::to_string(old.id);
  for (;;) {
    if (!db_.execute(kill).ok) {
      if (db_.lastErrorNumber() == kNoSuchSession) return true;
      logFailure("end of an unanswered session");
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      failures_.push_back("Database end of an unanswered session failed: session " +
                          std::to_string(old.id) + " still listed");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ContentTable::tableOpened() {
  dbOk_ = true;
  connectLogged_ = false;
  readTable();
}

void ContentTable::readTable() {
  // The columns as the server declares them in a result, the engine from the table's own
  // SHOW CREATE TABLE (the schema tables are not asked: their statements have brought the
  // server down under load).
  const plat::DbResult result = db_.execute("SELECT * FROM carriercontent LIMIT 0");
  if (result.ok) {
    ColumnWidths widths;
    for (const plat::DbColumn& column : result.columns) {
      if (column.textWidth >= 0) widths[column.name] = column.textWidth;
    }
    widths_ = std::move(widths);  // else the widths known before stay
    const std::vector<std::string> used = contentColumns();
    for (const std::string& name : used) {
      const bool found =
          std::any_of(result.columns.begin(), result.columns.end(),
                      [&](const plat::DbColumn& c) { return sameName(c.name, name); });
      if (!found) notice(TableNotice::Kind::kMissingColumn, name);
    }
    for (const plat::DbColumn& column : result.columns) {
      const bool ours = std::any_of(used.begin(), used.end(), [&](const std::string& name) {
        return sameName(column.name, name);
      });
      if (!ours && column.needsValue) notice(TableNotice::Kind::kNeedsValue, column.name);
    }
  }
  const plat::DbResult create = db_.query("SHOW CREATE TABLE carriercontent");
  if (!create.ok || create.rows.size() != 1 || create.rows.front().size() < 2) return;
  const auto* text = std::get_if<std::string>(&create.rows.front()[1]);
  const std::string engine = text != nullptr ? engineOf(*text) : std::string();
  if (engine.empty()) return;  // not a base table (a view): its tables decide, as they may
  transactional_ = std::any_of(std::begin(kTransactionalEngines), std::end(kTransactionalEngines),
                               [&](const char* known) { return sameName(engine, known); });
  if (!transactional_) notice(TableNotice::Kind::kNoTransactions, engine);
}

bool ContentTable::Ping() {
  if (db_.ping()) return true;
  logFailure("ping");
  return false;
}

plat::DbResult ContentTable::Execute(const std::string& sql,
                                     std::span<const plat::DbValue> params) {
  plat::DbResult result = db_.execute(sql, params);
  if (result.ok) return result;
  logFailure("statement");
  // A server that went away (restarted, say): connected again once, the statement repeated.
  // Only for single statements: a transaction is repeated as a whole (see `transaction`).
  if (dbOk_ && !db_.isOpen() && Connect()) {
    result = db_.execute(sql, params);
    if (!result.ok) logFailure("statement");
  }
  return result;
}

bool ContentTable::tableOpen() {
  return connected() || Connect();
}

ContentTable::Commit ContentTable::transaction(const char* what,
                                               const std::function<bool()>& statements,
                                               const BeforeCommit& beforeCommit) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // No change while an earlier one may still be committed behind it.
    if (!tableOpen() || !uncertainSessionEnded())
      return attempt == 0 ? Commit::kNotRun : Commit::kFailed;
    const DbSession committing = session_;
    if (db_.begin() && statements()) {
      if (beforeCommit && !beforeCommit(committing)) {
        failures_.push_back(std::string("Database ") + what +
                            " failed: its session could not be noted before the commit");
        db_.rollback();
        return Commit::kFailed;
      }
      if (db_.commit()) return Commit::kDone;
      logFailure(what);
      // A refused commit leaves nothing; one without its answer may have been taken, and its
      // session may still take it.
      if (db_.isOpen()) {
        db_.rollback();
        return Commit::kRefused;
      }
      SetUncertainSession(committing);
      return Commit::kUnknown;
    }
    logFailure(what);
    if (db_.isOpen()) {
      // The server refused a statement: nothing of the transaction stays (on a table with
      // transactions).
      db_.rollback();
      return Commit::kRefused;
    }
    // The link was lost before the commit: the server has rolled the transaction back, unless
    // the table cannot: then what its statements did is there, and one of them may still arrive
    // in that session. The rows read once it is ended decide.
    if (!transactional_) {
      SetUncertainSession(committing);
      return Commit::kUnknown;
    }
  }
  return Commit::kFailed;
}

bool ContentTable::readRows(const std::string& where, const std::vector<plat::DbValue>& params,
                            const std::string& tail, std::vector<ContentRow>& rows) {
  const plat::DbResult result = Execute(
      std::string("SELECT ") + kContentColumns + " FROM carriercontent" + where + tail, params);
  if (!result.ok) return false;
  rows.clear();
  rows.reserve(result.rows.size());
  for (const auto& row : result.rows) rows.push_back(readContentRow(row));
  return true;
}

bool ContentTable::storedContents(std::int32_t carrier, const plat::DbDateTime& complete,
                                  std::vector<std::u16string>& contents) {
  if (!tableOpen()) return false;
  std::vector<ContentRow> rows;
  if (!readRows(" WHERE CID_int = ? AND CheckinComplete = ?", {std::int64_t{carrier}, complete},
                " ORDER BY cnt", rows))
    return false;
  contents.clear();
  for (const auto& row : rows) contents.push_back(row.content.ContentID);
  return true;
}

SaveResult ContentTable::settled(const std::vector<vyr4tbhcontent>& rows,
                                 const std::vector<std::u16string>& stored) {
  SaveResult result;
  for (const vyr4tbhcontent& row : rows) {
    if (std::find(stored.begin(), stored.end(), row.ContentID) != stored.end())
      result.stored.push_back(row.ContentID);
  }
  if (result.stored.size() == rows.size()) {
    result.outcome = SaveOutcome::kSaved;
    result.stored.clear();
  } else {
    result.outcome = result.stored.empty() ? SaveOutcome::kNotSaved : SaveOutcome::kPartlySaved;
  }
  return result;
}

SaveResult ContentTable::InsertContents(const std::vector<vyr4tbhcontent>& rows, bool mayBeStored,
                                        const BeforeCommit& beforeCommit) {
  if (rows.empty()) return {SaveOutcome::kSaved, {}};
  const std::int32_t carrier = rows.front().CID_int;
  const plat::DbDateTime complete = wholeSeconds(rows.front().CheckinComplete);
  std::vector<std::u16string> stored;
  if (mayBeStored && (!uncertainSessionEnded() || !storedContents(carrier, complete, stored)))
    return {SaveOutcome::kUnknown, {}};
  const auto isStored = [&](const vyr4tbhcontent& row) {
    return std::find(stored.begin(), stored.end(), row.ContentID) != stored.end();
  };
  // An earlier try's commit was taken: known saved, nothing left to write.
  if (mayBeStored && std::all_of(rows.begin(), rows.end(), isStored))
    return {SaveOutcome::kSaved, {}};
  std::string sql =
      std::string("INSERT INTO carriercontent (") + (kContentColumns + 5) + ") VALUES (?";
  for (int i = 1; i < 18; ++i) sql += ", ?";
  sql += ")";
  const Commit commit = transaction(
      "check-in",
      [&] {
        return std::all_of(rows.begin(), rows.end(), [&](const vyr4tbhcontent& row) {
          if (isStored(row)) return true;
          std::vector<plat::DbValue> values = insertValues(row);
          values[8] = complete;  // CheckinComplete: the check-in's rows are known by it
          return db_.execute(sql, values).ok;
        });
      },
      beforeCommit);
  if (commit == Commit::kDone) return {SaveOutcome::kSaved, {}};
  // Nothing of this try was written, or the table undid it: what was found stored before it
  // (if anything) is what the table holds. Else (a table that cannot undo, a commit that went
  // unanswered) what a link reads decides, once the session that may still write is ended.
  const bool undone = commit == Commit::kNotRun || (transactional_ && commit != Commit::kUnknown);
  if (!undone && (!uncertainSessionEnded() || !storedContents(carrier, complete, stored)))
    return {SaveOutcome::kUnknown, {}};
  SaveResult result = settled(rows, stored);
  // Only the server's refusal settles a check-in partly stored: contents that a lost link kept
  // from being written are written by the next try, which leaves out what is stored.
  if (result.outcome == SaveOutcome::kPartlySaved && commit != Commit::kRefused)
    return {SaveOutcome::kUnknown, {}};
  return result;
}

std::optional<std::vector<vyr4tbhcontent>> ContentTable::StoredScans(
    const std::vector<vyr4tbhcontent>& rows) {
  std::vector<vyr4tbhcontent> stored;
  if (rows.empty()) return stored;
  if (!uncertainSessionEnded() || !tableOpen()) return std::nullopt;
  const auto [first, last] = std::minmax_element(
      rows.begin(), rows.end(),
      [](const vyr4tbhcontent& a, const vyr4tbhcontent& b) { return a.Checkin < b.Checkin; });
  constexpr double kSecond = 1.0 / 86400;
  const auto second = [](double dayCount) { return std::llround(dayCount * 86400); };
  std::vector<ContentRow> held;
  if (!readRows(" WHERE CID_int = ? AND Checkin BETWEEN ? AND ?",
                {std::int64_t{rows.front().CID_int}, wholeSeconds(first->Checkin - kSecond),
                 wholeSeconds(last->Checkin + kSecond)},
                " ORDER BY cnt", held))
    return std::nullopt;
  for (const vyr4tbhcontent& row : rows) {
    const auto found = std::find_if(held.begin(), held.end(), [&](const ContentRow& h) {
      return h.content.ContentID == row.ContentID && second(h.content.Checkin) == second(row.Checkin);
    });
    if (found != held.end()) stored.push_back(found->content);
  }
  return stored;
}

int ContentTable::FindContents(vyr4tbhcontent& row, double now,
                               const BeforeCommit& beforeCommit) {
  selection_.clear();
  if (!tableOpen()) return kFailed;
  // Codes match byte for byte; the first test keeps the column's index in use.
  const std::string exact = " = ? AND CAST(%1 AS BINARY) = CAST(? AS BINARY)";
  const auto byCode = [&](const char* column, const std::u16string& code) {
    std::string where = std::string(" WHERE State < 8 AND ") + column + exact;
    where.replace(where.find("%1"), 2, column);
    const std::string value = uni2utf8(code);
    return readRows(where, {value, value}, " ORDER BY cnt", selection_);
  };
  const auto byCarrier = [&](std::int32_t carrier) {
    return readRows(" WHERE State < 8 AND CID_int = ?", {std::int64_t{carrier}}, " ORDER BY cnt",
                    selection_);
  };
  bool read = false;
  if (row.CID_int != 0) {
    read = byCarrier(row.CID_int);
  } else if (row.SubCarrierID.empty()) {
    read = byCode("ContentID", row.ContentID);
    if (read && !selection_.empty()) {
      row.CID_int = selection_.front().content.CID_int;
      if (!byCarrier(row.CID_int)) return kFailed;
      return CheckoutContents(row, false, false, now, beforeCommit);
    }
  } else {
    read = byCode("SubCarrierID", row.SubCarrierID);
  }
  return read ? static_cast<int>(selection_.size()) : kFailed;
}

int ContentTable::CheckoutContents(const vyr4tbhcontent& row, bool confirm, bool all, double now,
                                   const BeforeCommit& beforeCommit) {
  if (!tableOpen()) return kFailed;
  const std::string set =
      confirm ? "Checkout = ?, CheckoutLocation = ?, CheckoutName = ?, "
                "State = State | IF(State & 2, 0, 4)"
              : "Checkout = ?, CheckoutLocation = ?, CheckoutName = ?, State = State | 2";
  std::vector<std::int64_t> rows;
  for (const auto& selected : selection_) {
    if (all || selected.content.ContentID == row.ContentID) rows.push_back(selected.cnt);
  }
  const plat::DbDateTime stamp = wholeSeconds(now);
  const int marked =
      updateRows(set, {stamp, uni2utf8(row.CheckoutLocation), uni2utf8(row.CheckoutName)}, rows,
                 "Checkout", stamp, beforeCommit);
  rereadSelection();
  return marked == 1 ? static_cast<int>(selection_.size()) : marked;
}

int ContentTable::CompleteCheckout(double now, const BeforeCommit& beforeCommit) {
  if (!tableOpen()) return kFailed;
  std::vector<std::int64_t> rows;
  for (const auto& selected : selection_) rows.push_back(selected.cnt);
  const plat::DbDateTime stamp = wholeSeconds(now);
  const int completed = updateRows("CheckoutComplete = ?, State = State | 8", {stamp}, rows,
                                   "CheckoutComplete", stamp, beforeCommit);
  rereadSelection();
  return completed;
}

int ContentTable::updateRows(const std::string& set, const std::vector<plat::DbValue>& params,
                             const std::vector<std::int64_t>& rows, const char* column,
                             const plat::DbDateTime& stamp, const BeforeCommit& beforeCommit) {
  if (rows.empty()) return 1;
  const std::string sql = "UPDATE carriercontent SET " + set + " WHERE cnt = ?";
  // One UPDATE per row, all in one transaction: one write to the server's log, not one a row.
  const Commit commit = transaction("update", [&] {
    std::vector<plat::DbValue> values = params;
    values.emplace_back(std::int64_t{0});
    return std::all_of(rows.begin(), rows.end(), [&](std::int64_t cnt) {
      values.back() = cnt;
      return db_.execute(sql, values).ok;
    });
  }, beforeCommit);
  if (commit != Commit::kUnknown) return commit == Commit::kDone ? 1 : kFailed;
  // (On a table without transactions a refused change may have changed some of the rows: the
  // selection read again shows them, and every change ORs bits, so doing it again is sound.)
  // The commit went unanswered: once its session is ended, the rows read on a new link hold
  // the change or not (all of them or none).
  if (!uncertainSessionEnded()) return kUnknown;
  std::string where = " WHERE " + std::string(column) + " = ? AND cnt IN (";
  std::vector<plat::DbValue> values{stamp};
  for (std::int64_t cnt : rows) {
    where += values.size() == 1 ? "?" : ", ?";
    values.emplace_back(cnt);
  }
  where += ")";
  std::vector<ContentRow> changed;
  if (!readRows(where, values, "", changed)) return kUnknown;
  return changed.size() == rows.size() ? 1 : kFailed;
}

bool ContentTable::readByCnt(const std::vector<std::int64_t>& cnts, std::vector<ContentRow>& rows) {
  std::string where = " WHERE cnt IN (";
  std::vector<plat::DbValue> params;
  for (std::int64_t cnt : cnts) {
    where += params.empty() ? "?" : ", ?";
    params.emplace_back(cnt);
  }
  where += ")";
  return readRows(where, params, " ORDER BY cnt", rows);
}

void ContentTable::rereadSelection() {
  if (selection_.empty()) return;
  std::vector<std::int64_t> cnts;
  for (const auto& row : selection_) cnts.push_back(row.cnt);
  readByCnt(cnts, selection_);
}

bool ContentTable::SelectRows(const std::vector<std::int64_t>& cnts) {
  selection_.clear();
  if (cnts.empty()) return true;
  return tableOpen() && readByCnt(cnts, selection_);
}

int ContentTable::SelectView(int view) {
  if (!tableOpen()) return 0;
  if (view != -1) lastView_ = view;
  const char* where = lastView_ == 1   ? " WHERE State < 8"
                      : lastView_ == 2 ? " WHERE State >= 16"
                                       : "";
  const plat::DbResult count = Execute(std::string("SELECT COUNT(*) FROM carriercontent") + where);
  if (!count.ok || count.rows.empty()) return 0;
  std::vector<ContentRow> rows;
  if (!readRows(where, {}, " ORDER BY cnt DESC LIMIT " + std::to_string(kMaxViewRows), rows))
    return 0;
  view_.assign(rows.rbegin(), rows.rend());
  const auto* total = std::get_if<std::int64_t>(&count.rows.front().front());
  return total != nullptr ? static_cast<int>(*total) : static_cast<int>(view_.size());
}

int ContentTable::ManualCheckout(const vyr4tbhcontent& row, std::int64_t cnt, double now,
                                 const BeforeCommit& beforeCommit) {
  if (!tableOpen()) return kFailed;
  // The row by its key: the view may no longer hold it (a step of an earlier run, redone after
  // newer rows came).
  std::vector<ContentRow> found;
  if (!readByCnt({cnt}, found)) return kFailed;
  if (found.empty()) return 1;
  const plat::DbDateTime stamp = wholeSeconds(now);
  return updateRows(
      "Checkout = ?, CheckoutComplete = ?, CheckoutLocation = ?, CheckoutName = ?, State = State | "
      "12",
      {stamp, stamp, uni2utf8(row.CheckoutLocation), uni2utf8(row.CheckoutName)}, {cnt},
      "CheckoutComplete", stamp, beforeCommit);
}

}  // namespace vyr4
