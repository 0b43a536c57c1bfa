#include "scanapp/db/sql_form.h"

#include <algorithm>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"

namespace vyr4 {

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
  dbOk_ = false;
  plat::DbParams params;
  params.host = uni2utf(host);
  params.port = databasePort(port);
  params.database = kDatabase;
  params.user = kUser;
  params.password = TVyr4xIni(basic_.inifilename()).ReadRawString(u"Database", u"Password", "");
  if (!db_.open(params)) {
    logFailure("connection");
    return false;
  }
  // The table is open when a statement on it can be prepared and run.
  if (!Execute("SELECT cnt FROM carriercontent LIMIT 0").ok) return false;
  dbOk_ = true;
  return true;
}

void TSQL::KeepAlive() {
  if (!IsConnected() || clock_.tick() - lastUse_ < kIdlePingMs) return;
  lastUse_ = clock_.tick();
  if (!db_.ping()) logFailure("ping");
}

plat::DbResult TSQL::Execute(const std::string& sql, std::span<const plat::DbValue> params) {
  lastUse_ = clock_.tick();
  plat::DbResult result = db_.execute(sql, params);
  if (result.ok) return result;
  logFailure("statement");
  // A server that went away (restarted, say): connected again once, the statement repeated.
  if (dbOk_ && !db_.isOpen() && haveParams_ && ConnectDatabase(connectionName_, host_, port_)) {
    result = db_.execute(sql, params);
    if (!result.ok) logFailure("statement");
  }
  return result;
}

bool TSQL::tableOpen() {
  if (IsConnected()) return true;
  return haveParams_ && ConnectDatabase(connectionName_, host_, port_);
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

bool TSQL::updateRow(const std::string& set, std::vector<plat::DbValue> params, std::int64_t cnt) {
  params.emplace_back(cnt);
  return Execute("UPDATE carriercontent SET " + set + " WHERE cnt = ?", params).ok;
}

bool TSQL::InsertContents(const std::vector<vyr4tbhcontent>& rows) {
  std::string sql =
      std::string("INSERT INTO carriercontent (") + (kContentColumns + 5) + ") VALUES (?";
  for (int i = 1; i < 18; ++i) sql += ", ?";
  sql += ")";
  // A link found gone is opened again once and the whole transaction repeated.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!tableOpen()) return false;
    lastUse_ = clock_.tick();
    bool written = db_.begin();
    for (std::size_t i = 0; written && i < rows.size(); ++i)
      written = db_.execute(sql, insertValues(rows[i])).ok;
    if (written && db_.commit()) return true;
    logFailure("check-in");
    if (db_.isOpen()) {
      db_.rollback();
      return false;
    }
  }
  return false;
}

int TSQL::FindContents(vyr4tbhcontent& row) {
  if (!tableOpen()) return 0;
  // Codes match byte for byte; the first test keeps the column's index in use.
  const std::string exact = " = ? AND CAST(%1 AS BINARY) = CAST(? AS BINARY)";
  const auto byCode = [&](const char* column, const std::u16string& code) {
    std::string where = std::string(" WHERE State < 8 AND ") + column + exact;
    where.replace(where.find("%1"), 2, column);
    const std::string value = uni2utf(code);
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
      if (byCarrier(row.CID_int)) CheckoutContents(row, false, false);
    }
  } else {
    byCode("SubCarrierID", row.SubCarrierID);
  }
  return static_cast<int>(selection_.size());
}

int TSQL::CheckoutContents(const vyr4tbhcontent& row, bool confirm, bool all) {
  if (!tableOpen()) return 0;
  const std::string set =
      confirm ? "Checkout = ?, CheckoutLocation = ?, CheckoutName = ?, "
                "State = State | IF(State & 2, 0, 4)"
              : "Checkout = ?, CheckoutLocation = ?, CheckoutName = ?, State = State | 2";
  std::vector<std::int64_t> rows;
  for (const auto& selected : selection_) {
    if (all || selected.content.ContentID == row.ContentID) rows.push_back(selected.cnt);
  }
  updateRows(set,
             {dbDateTime(clock_.now()), uni2utf(row.CheckoutLocation), uni2utf(row.CheckoutName)},
             rows);
  rereadSelection();
  return static_cast<int>(selection_.size());
}

void TSQL::CompleteCheckout() {
  if (!tableOpen()) return;
  std::vector<std::int64_t> rows;
  for (const auto& selected : selection_) rows.push_back(selected.cnt);
  updateRows("CheckoutComplete = ?, State = State | 8", {dbDateTime(clock_.now())}, rows);
  rereadSelection();
}

void TSQL::updateRows(const std::string& set, const std::vector<plat::DbValue>& params,
                      const std::vector<std::int64_t>& rows) {
  if (rows.empty()) return;
  if (rows.size() == 1) {
    updateRow(set, params, rows.front());
    return;
  }
  // One UPDATE per row, all in one transaction: one write to the server's log, not one a row.
  const bool together = db_.begin();
  for (std::int64_t cnt : rows) {
    if (!updateRow(set, params, cnt) && together) {
      db_.rollback();
      return;
    }
  }
  if (together && !db_.commit()) logFailure("update");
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
  updateRow(
      "Checkout = ?, CheckoutComplete = ?, CheckoutLocation = ?, CheckoutName = ?, State = State | "
      "12",
      {now, now, uni2utf(row.CheckoutLocation), uni2utf(row.CheckoutName)}, cnt);
  return SelectView(-1);
}

void TSQL::logFailure(const std::string& what) {
  const std::u16string line = utf2uni("Database " + what + " failed: " + db_.lastError());
  basic_.logfile(u"Vyr4ScanApp", line);
  if (echo_) echo_(line);
}

}  // namespace vyr4
