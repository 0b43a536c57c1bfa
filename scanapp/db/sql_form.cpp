#include "scanapp/db/sql_form.h"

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
  if (!result.ok) logFailure("statement");
  return result;
}

void TSQL::logFailure(const std::string& what) {
  basic_.logfile(u"Vyr4ScanApp", utf2uni("Database " + what + " failed: " + db_.lastError()));
}

}  // namespace vyr4
