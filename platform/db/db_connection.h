// One connection to a MariaDB (or MySQL) server over MariaDB Connector/C. Every statement is
// prepared and its values bound as parameters, so no outside text ever becomes SQL.
//
// The connection tells the truth about its state: a statement or ping that failed with a
// connection error (server gone, lost, refused, killed, timed out) marks it closed until the
// next successful `open`. Errors carry the server's text; the password never appears in one.
//
// Owns the client handle. Thread: one owner thread at a time; every call blocks while the
// server is asked (at most the time-outs given).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace vyr4::plat {

struct DbParams {
  std::string host;
  unsigned port = 3306;
  std::string database;
  std::string user;
  std::string password;
  std::chrono::seconds connectTimeout{3};
  std::chrono::seconds readTimeout{10};
  std::chrono::seconds writeTimeout{10};
};

// A calendar date-time as the server stores it (no time zone).
struct DbDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
  bool operator==(const DbDateTime&) const = default;
};

// A parameter or a result value; monostate is SQL NULL.
using DbValue = std::variant<std::monostate, std::int64_t, double, std::string, DbDateTime>;
using DbRow = std::vector<DbValue>;

// A result column as the server declares it: its name and, for a text column (character,
// text or binary string), its width in characters (bytes for a binary one); -1 otherwise. A
// column of a table that is NOT NULL without a default value (and not filled by the server
// itself, as an auto-increment column) needs a value in every INSERT of a strict session.
struct DbColumn {
  std::string name;
  std::int64_t textWidth = -1;
  bool needsValue = false;
  bool operator==(const DbColumn&) const = default;
};

struct DbResult {
  bool ok = false;
  std::vector<DbColumn> columns;  // for statements that return rows, even none
  std::vector<DbRow> rows;
  std::uint64_t affectedRows = 0;
  std::uint64_t insertId = 0;
};

class DbConnection {
 public:
  DbConnection();
  ~DbConnection();
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  // Closes any open link, then connects over TCP (also for "localhost"), character set
  // utf8mb4. False with `lastError` set when it fails.
  bool open(const DbParams& params);
  void close();
  bool isOpen() const { return handle_ != nullptr; }

  // Asks the server whether the link still works.
  bool ping();

  // A transaction: `begin`, statements, then `commit` or `rollback`; false with `lastError`
  // set when the server refused.
  bool begin();
  bool commit();
  bool rollback();

  // Prepares, binds and runs one statement; date-time results come as DbDateTime, integers as
  // int64, floating values as double, everything else as text.
  DbResult execute(const std::string& sql, std::span<const DbValue> params = {});
  // Runs one statement as plain text, not prepared (for the server's SHOW statements, which
  // need no statement of their own on the server); every value comes as text, NULL as
  // monostate. Only for fixed statements: nothing from outside goes into `sql`.
  DbResult query(const std::string& sql);

  // The server's (or the client library's) error text and number of the last failure.
  const std::string& lastError() const { return lastError_; }
  unsigned lastErrorNumber() const { return lastErrorNumber_; }

 private:
  struct Handle;
  void fail(unsigned number, std::string text);
  // A failure of the statement `stmt` (nullptr: of the connection).
  void failFrom(void* stmt);

  Handle* handle_ = nullptr;
  std::string lastError_;
  unsigned lastErrorNumber_ = 0;
};

// True for the error numbers that mean the link to the server is gone or was never made.
bool isConnectionError(unsigned errorNumber);

}  // namespace vyr4::plat
