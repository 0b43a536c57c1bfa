// TSQL: the hidden database form of the scan station. Owns the connection to the table
// "carriercontent" of database "vyr4mdb" on the hub's host, as account "vyr4user" with the
// password of key "Password" in section "Database" of the program's INI file (absent = empty).
//
// `IsConnected` tells the truth: false until the table has been opened, and again after a
// statement or ping failed with a connection error. `KeepAlive` (the main window's 1 s timer)
// pings a connection that has been idle for 10 s. A failed connection writes one line with the
// server's error text to the program's log "Vyr4ScanApp"; the password is never logged.
// Thread: the main loop's thread; database calls block it while they run (time-outs: connect
// 3 s, read and write 10 s).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "lib/basic/vyr4x_basic.h"
#include "lib/time/clock.h"
#include "platform/db/db_connection.h"
#include "platform/forms/form.h"

namespace vyr4 {

class TSQL : public forms::Form {
 public:
  static constexpr char kDatabase[] = "vyr4mdb";
  static constexpr char kUser[] = "vyr4user";
  static constexpr unsigned kDefaultPort = 3306;
  static constexpr std::uint32_t kIdlePingMs = 10000;

  // `basic` gives the INI file and the log; both must outlive the form.
  TSQL(TVyr4xBasic& basic, const Clock& clock);

  // Connects anew to `host` at `port` (empty or not a port number: 3306) and opens the table;
  // the result is `IsConnected`.
  bool ConnectDatabase(const std::u16string& connectionName, const std::u16string& host,
                       const std::u16string& port);
  bool IsConnected() const { return dbOk_ && db_.isOpen(); }
  // Pings the connection when it has been idle for 10 s.
  void KeepAlive();

  // One prepared statement with bound values on the open connection; a failure is logged.
  plat::DbResult Execute(const std::string& sql, std::span<const plat::DbValue> params = {});

  const std::u16string& connectionName() const { return connectionName_; }

 private:
  void logFailure(const std::string& what);

  TVyr4xBasic& basic_;
  const Clock& clock_;
  plat::DbConnection db_;
  std::u16string connectionName_;
  bool dbOk_ = false;
  std::uint32_t lastUse_ = 0;  // tick of the last statement or ping
};

// The port of the "Port" parameter: 1 to 65535, otherwise 3306.
unsigned databasePort(const std::u16string& text);

}  // namespace vyr4
