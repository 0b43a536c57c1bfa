#include "scanapp/db/sql_form.h"

#include <algorithm>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"

namespace vyr4 {

namespace {

// Opens `link` and checks that the table is there: "" when it is, else the step that failed.
std::string openTable(plat::DbConnection& link, const plat::DbParams& params) {
  if (!link.open(params)) return "connection";
  // The table is open when a statement on it can be prepared and run.
  if (!link.execute("SELECT cnt FROM carriercontent LIMIT 0").ok) {
    link.close();
    return "statement";
  }
  return {};
}

}  // namespace

unsigned databasePort(const std::u16string& text) {
  const int port = StrToIntDef(text, 0);
  return port >= 1 && port <= 65535 ? static_cast<unsigned>(port) : TSQL::kDefaultPort;
}

TSQL::TSQL(TVyr4xBasic& basic, const Clock& clock)
    : forms::Form("SQL", u"SQL", {0, 0, 200, 100}), basic_(basic), clock_(clock) {
  setVisible(false);
}

bool TSQL::ConnectDatabase(const std::u16string& connectionName, const std::u16string& host,
                           const std::u16string& port) {
  connectionName_ = connectionName;
  host_ = host;
  port_ = port;
  haveParams_ = true;
  opened_ = false;
  // What the keeper is doing belongs to the old parameters.
  keeper_.Abandon();
  keeperJob_ = KeeperJob::kNone;
  if (db_ == nullptr) db_ = std::make_unique<plat::DbConnection>();
  return connect(true);
}

plat::DbParams TSQL::linkParams() const {
  plat::DbParams params;
  params.host = uni2utf8(host_);
  params.port = databasePort(port_);
  params.database = kDatabase;
  params.user = kUser;
  params.password = TVyr4xIni(basic_.inifilename()).ReadRawString(u"Database", u"Password", "");
  return params;
}

bool TSQL::connect(bool logFailures) {
  dbOk_ = false;
  lastUse_ = clock_.tick();
  const std::string failed = openTable(*db_, linkParams());
  if (!failed.empty()) {
    if (logFailures) logFailure(failed, db_->lastError());
    return false;
  }
  tableOpened();
  return true;
}

void TSQL::tableOpened() {
  dbOk_ = true;
  opened_ = true;
  reconnectLogged_ = false;
}

void TSQL::KeepAlive() {
  if (auto outcome = keeper_.Take()) applyKeeperOutcome(std::move(*outcome));
  if (keeper_.busy()) return;
  const std::uint32_t now = clock_.tick();
  if (IsConnected()) {
    if (now - lastUse_ < kIdlePingMs) return;
    lastUse_ = now;
    keeperJob_ = KeeperJob::kPing;
    keeper_.Start(std::move(db_), [](plat::DbConnection& link) {
      return link.ping() ? std::string() : std::string("ping");
    });
    return;
  }
  // A table that had been open comes back with its server, without waiting for a scan.
  if (!opened_ || now - lastReconnect_ < kReconnectMs) return;
  lastReconnect_ = now;
  keeperJob_ = KeeperJob::kOpen;
  keeper_.Start(
      std::make_unique<plat::DbConnection>(),
      [params = linkParams()](plat::DbConnection& link) { return openTable(link, params); });
}

void TSQL::applyKeeperOutcome(plat::DbKeeper::Outcome outcome) {
  const KeeperJob job = keeperJob_;
  keeperJob_ = KeeperJob::kNone;
  if (job == KeeperJob::kPing) {
    db_ = std::move(outcome.link);
    if (!outcome.failure.empty()) logFailure(outcome.failure, db_->lastError());
    return;
  }
  if (outcome.failure.empty()) {
    db_ = std::move(outcome.link);
    lastUse_ = clock_.tick();
    tableOpened();
    return;
  }
  // One line for every loss of the link, not one for every try.
  if (!reconnectLogged_) logFailure(outcome.failure, outcome.link->lastError());
  reconnectLogged_ = true;
}

bool TSQL::awaitKeeper() {
  const bool reopening = keeperJob_ == KeeperJob::kOpen;
  std::optional<plat::DbKeeper::Outcome> outcome = keeper_.Wait();
  if (!outcome) return false;
  applyKeeperOutcome(std::move(*outcome));
  return reopening && !IsConnected();
}

plat::DbResult TSQL::Execute(const std::string& sql, std::span<const plat::DbValue> params) {
  // The keeper's reopen just failed: no second try now (the next keep-alive tries again).
  if (awaitKeeper()) return {};
  lastUse_ = clock_.tick();
  plat::DbResult result = db_->execute(sql, params);
  if (result.ok) return result;
  logFailure("statement", db_->lastError());
  // A server that went away (restarted, say): connected again once, the statement repeated.
  // Only for single statements: a transaction is repeated as a whole (see `transaction`).
  if (dbOk_ && !db_->isOpen() && haveParams_ && connect(true)) {
    result = db_->execute(sql, params);
    if (!result.ok) logFailure("statement", db_->lastError());
  }
  return result;
}

bool TSQL::tableOpen() {
  const bool reopenFailed = awaitKeeper();
  if (IsConnected()) return true;
  return haveParams_ && !reopenFailed && connect(true);
}

bool TSQL::transaction(const char* what, const std::function<bool()>& statements) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!tableOpen()) return false;
    lastUse_ = clock_.tick();
    if (db_->begin() && statements()) {
      if (db_->commit()) return true;
      // A commit without its answer may have been taken: never run twice, the caller reads
      // the rows again to show what is stored.
      logFailure(what, db_->lastError());
      if (db_->isOpen()) db_->rollback();
      return false;
    }
    logFailure(what, db_->lastError());
    if (db_->isOpen()) {
      // The server refused a statement: nothing of the transaction stays.
      db_->rollback();
      return false;
    }
    // The link was lost before the commit: the server has rolled the transaction back.
  }
  return false;
}

bool TSQL::readRows(const std::string& where, const std::vector<plat::DbValue>& params,
                    const std::string& tail, std::vector<ContentRow>& rows) {
  const plat::DbResult result = Execute(
      std::string("SELECT ") + kContentColumns + " FROM carriercontent" + where + tail, params);
  if (!result.ok) return false;
  rows.clear();
  rows.reserve(result.rows.size());
  for (const auto& row : result.rows) rows.push_back(readContentRow(row));
  return true;
}

bool TSQL::InsertContents(const std::vector<vyr4tbhcontent>& rows) {
  std::string sql =
      std::string("INSERT INTO carriercontent (") + (kContentColumns + 5) + ") VALUES (?";
  for (int i = 1; i < 18; ++i) sql += ", ?";
  sql += ")";
  return transaction("check-in", [&] {
    return std::all_of(rows.begin(), rows.end(), [&](const vyr4tbhcontent& row) {
      return db_->execute(sql, insertValues(row)).ok;
    });
  });
}

int TSQL::FindContents(vyr4tbhcontent& row) {
  if (!tableOpen()) return 0;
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
  selection_.clear();
  if (row.CID_int != 0) {
    byCarrier(row.CID_int);
  } else if (row.SubCarrierID.empty()) {
    if (byCode("ContentID", row.ContentID) && !selection_.empty()) {
      row.CID_int = selection_.front().content.CID_int;
      if (byCarrier(row.CID_int)) return CheckoutContents(row, false, false);
    }
  } else {
    byCode("SubCarrierID", row.SubCarrierID);
  }
  return static_cast<int>(selection_.size());
}

int TSQL::CheckoutContents(const vyr4tbhcontent& row, bool confirm, bool all) {
  if (!tableOpen()) return kFailed;
  const std::string set =
      confirm ? "Checkout = ?, CheckoutLocation = ?, CheckoutName = ?, "
                "State = State | IF(State & 2, 0, 4)"
              : "Checkout = ?, CheckoutLocation = ?, CheckoutName = ?, State = State | 2";
  std::vector<std::int64_t> rows;
  for (const auto& selected : selection_) {
    if (all || selected.content.ContentID == row.ContentID) rows.push_back(selected.cnt);
  }
  const bool marked = updateRows(
      set, {dbDateTime(clock_.now()), uni2utf8(row.CheckoutLocation), uni2utf8(row.CheckoutName)},
      rows);
  rereadSelection();
  return marked ? static_cast<int>(selection_.size()) : kFailed;
}

bool TSQL::CompleteCheckout() {
  if (!tableOpen()) return false;
  std::vector<std::int64_t> rows;
  for (const auto& selected : selection_) rows.push_back(selected.cnt);
  const bool completed =
      updateRows("CheckoutComplete = ?, State = State | 8", {dbDateTime(clock_.now())}, rows);
  rereadSelection();
  return completed;
}

bool TSQL::updateRows(const std::string& set, const std::vector<plat::DbValue>& params,
                      const std::vector<std::int64_t>& rows) {
  if (rows.empty()) return true;
  const std::string sql = "UPDATE carriercontent SET " + set + " WHERE cnt = ?";
  // One UPDATE per row, all in one transaction: one write to the server's log, not one a row.
  return transaction("update", [&] {
    std::vector<plat::DbValue> values = params;
    values.emplace_back(std::int64_t{0});
    return std::all_of(rows.begin(), rows.end(), [&](std::int64_t cnt) {
      values.back() = cnt;
      return db_->execute(sql, values).ok;
    });
  });
}

void TSQL::rereadSelection() {
  if (selection_.empty()) return;
  std::string where = " WHERE cnt IN (";
  std::vector<plat::DbValue> params;
  for (const auto& row : selection_) {
    where += params.empty() ? "?" : ", ?";
    params.emplace_back(row.cnt);
  }
  where += ")";
  readRows(where, params, " ORDER BY cnt", selection_);
}

int TSQL::SelectView(int view) {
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
  viewCount_ = total != nullptr ? static_cast<int>(*total) : static_cast<int>(view_.size());
  return viewCount_;
}

int TSQL::ManualCheckout(const vyr4tbhcontent& row, std::int64_t cnt) {
  if (!tableOpen()) return 0;
  const bool inView =
      std::any_of(view_.begin(), view_.end(), [cnt](const ContentRow& r) { return r.cnt == cnt; });
  if (!inView) return 0;
  const plat::DbDateTime now = dbDateTime(clock_.now());
  const bool done = updateRows(
      "Checkout = ?, CheckoutComplete = ?, CheckoutLocation = ?, CheckoutName = ?, State = State | "
      "12",
      {now, now, uni2utf8(row.CheckoutLocation), uni2utf8(row.CheckoutName)}, {cnt});
  const int rows = SelectView(-1);
  return done ? rows : kFailed;
}

void TSQL::logFailure(const std::string& what, const std::string& error) {
  const std::u16string line = utf2uni("Database " + what + " failed: " + error);
  basic_.logfile(u"Vyr4ScanApp", line);
  if (echo_) echo_(line);
}

}  // namespace vyr4
