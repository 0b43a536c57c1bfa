/*
 * Wraps one MariaDB Connector/C link. `open` sets the client options and connects; `execute`
 * prepares a statement, binds its parameters through ParamSlot storage and fetches rows through
 * ColumnSlot storage; `query` runs plain text whose values all come back as text. Every failure
 * goes through `fail`, which records the number and text and closes the link when
 * `isConnectionError` says it is gone. A null `handle_` is the closed state, checked first by
 * ping, the transaction calls, execute and query.
 */
#include "platform/db/db_connection.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <cstring>

namespace vyr4::plat {

// Created only after a successful connect and deleted by `close`, so a non-null `handle_` always
// holds a connected MYSQL.
struct DbConnection::Handle {
  MYSQL* mysql = nullptr;
};

namespace {

// Owns one prepared statement.
struct Statement {
  // `stmt` is null when the library cannot allocate a statement; `execute` checks for that before
  // using it.
  explicit Statement(MYSQL* mysql) : stmt(mysql_stmt_init(mysql)) {}
  ~Statement() {
    if (stmt != nullptr) mysql_stmt_close(stmt);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  MYSQL_STMT* stmt;
};

// The storage one bound parameter points into.
struct ParamSlot {
  // Each bind points into one slot, so the slot vector is sized before binding and never resized
  // until the statement has run.
  long long integer = 0;
  double real = 0;
  MYSQL_TIME time{};
  unsigned long length = 0;
  my_bool isNull = 0;
};

// Copies one DbValue into `slot` and points `bind` at it. The memset leaves every unused pointer
// (is_null, length) null, which the library reads as a non-null value of the given type.
void bindParam(const DbValue& value, ParamSlot& slot, MYSQL_BIND& bind) {
  std::memset(&bind, 0, sizeof bind);
  if (std::holds_alternative<std::monostate>(value)) {
    slot.isNull = 1;
    bind.buffer_type = MYSQL_TYPE_NULL;
    bind.is_null = &slot.isNull;
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    slot.integer = *i;
    bind.buffer_type = MYSQL_TYPE_LONGLONG;
    bind.buffer = &slot.integer;
  } else if (const auto* d = std::get_if<double>(&value)) {
    slot.real = *d;
    bind.buffer_type = MYSQL_TYPE_DOUBLE;
    bind.buffer = &slot.real;
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    slot.length = static_cast<unsigned long>(s->size());
    bind.buffer_type = MYSQL_TYPE_STRING;
    // A string is not copied: the bind points at the caller's bytes, which stay alive for the
    // whole `execute` because `params` is a span the caller holds.
    bind.buffer = const_cast<char*>(s->data());
    bind.buffer_length = slot.length;
    bind.length = &slot.length;
  } else {
    const auto& t = std::get<DbDateTime>(value);
    slot.time.year = static_cast<unsigned>(t.year);
    slot.time.month = static_cast<unsigned>(t.month);
    slot.time.day = static_cast<unsigned>(t.day);
    slot.time.hour = static_cast<unsigned>(t.hour);
    slot.time.minute = static_cast<unsigned>(t.minute);
    slot.time.second = static_cast<unsigned>(t.second);
    slot.time.second_part = static_cast<unsigned long>(t.microsecond);
    slot.time.time_type = MYSQL_TIMESTAMP_DATETIME;
    bind.buffer_type = MYSQL_TYPE_DATETIME;
    bind.buffer = &slot.time;
  }
}

// How a result column is fetched; anything not an integer, floating or date type falls back to
// text.
enum class ColumnKind { kInteger, kReal, kDateTime, kText };

ColumnKind kindOf(enum_field_types type) {
  switch (type) {
    // YEAR comes as an integer; DECIMAL and every type not listed below reach `default` and come
    // as text, so exact decimals keep their digits.
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return ColumnKind::kInteger;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return ColumnKind::kReal;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      return ColumnKind::kDateTime;
    default:
      return ColumnKind::kText;
  }
}

// The storage one result column is fetched into.
struct ColumnSlot {
  ColumnKind kind = ColumnKind::kText;
  long long integer = 0;
  double real = 0;
  MYSQL_TIME time{};
  std::vector<char> text;
  unsigned long length = 0;
  my_bool isNull = 0;
  my_bool error = 0;
};

// Points `bind` at the slot member that matches the column's kind, and always wires is_null,
// length and error so that `valueOf` can tell NULL apart.
void bindColumn(const MYSQL_FIELD& field, ColumnSlot& slot, MYSQL_BIND& bind) {
  std::memset(&bind, 0, sizeof bind);
  slot.kind = kindOf(field.type);
  bind.is_null = &slot.isNull;
  bind.length = &slot.length;
  bind.error = &slot.error;
  switch (slot.kind) {
    case ColumnKind::kInteger:
      bind.buffer_type = MYSQL_TYPE_LONGLONG;
      bind.buffer = &slot.integer;
      bind.is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
      break;
    case ColumnKind::kReal:
      bind.buffer_type = MYSQL_TYPE_DOUBLE;
      bind.buffer = &slot.real;
      break;
    case ColumnKind::kDateTime:
      bind.buffer_type = MYSQL_TYPE_DATETIME;
      bind.buffer = &slot.time;
      break;
    case ColumnKind::kText:
      // `max_length` is the longest value in the stored result, filled only because `execute` sets
      // STMT_ATTR_UPDATE_MAX_LENGTH before storing. One extra byte leaves room for a terminating
      // NUL, and a size of at least one keeps `data()` usable for an all-empty column.
      slot.text.resize(field.max_length + 1);
      bind.buffer_type = MYSQL_TYPE_STRING;
      bind.buffer = slot.text.data();
      bind.buffer_length = static_cast<unsigned long>(slot.text.size());
      break;
  }
}

// The column's width in characters when it holds strings: its declared length in bytes of the
// result's character set over that set's widest character.
DbColumn columnOf(const MYSQL_FIELD& field) {
  // `textWidth` starts at -1 and stays so for every non-string type.
  DbColumn column{std::string(field.name, field.name_length), -1};
  // Example: NOT NULL with no default gives true; the same column marked AUTO_INCREMENT gives
  // false, since the server fills it.
  column.needsValue = (field.flags & NOT_NULL_FLAG) != 0 &&
                      (field.flags & NO_DEFAULT_VALUE_FLAG) != 0 &&
                      (field.flags & AUTO_INCREMENT_FLAG) == 0;
  switch (field.type) {
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB: {
      const MARIADB_CHARSET_INFO* charset = mariadb_get_charset_by_nr(field.charsetnr);
      // Example: VARCHAR(10) in utf8mb4 has a declared length of 40 bytes and a widest character
      // of 4, so the width is 10. A binary column has a widest character of 1 and gives its length
      // in bytes; an unknown character set also counts as 1.
      const unsigned widest = charset != nullptr && charset->char_maxlen > 0 ? charset->char_maxlen : 1;
      column.textWidth = static_cast<std::int64_t>(field.length / widest);
      break;
    }
    default:
      break;
  }
  return column;
}

// Rebuilds a DbValue from a fetched slot: NULL first, whatever the kind. For a DATE column the
// time fields come as zero.
DbValue valueOf(const ColumnSlot& slot) {
  if (slot.isNull) return std::monostate{};
  switch (slot.kind) {
    case ColumnKind::kInteger:
      return static_cast<std::int64_t>(slot.integer);
    case ColumnKind::kReal:
      return slot.real;
    case ColumnKind::kDateTime:
      return DbDateTime{static_cast<int>(slot.time.year),       static_cast<int>(slot.time.month),
                        static_cast<int>(slot.time.day),        static_cast<int>(slot.time.hour),
                        static_cast<int>(slot.time.minute),     static_cast<int>(slot.time.second),
                        static_cast<int>(slot.time.second_part)};
    case ColumnKind::kText:
      break;
  }
  // `length` is the value's full length as the server reports it; taking the minimum with the
  // buffer size keeps the copy inside `text`.
  return std::string(slot.text.data(), std::min<std::size_t>(slot.length, slot.text.size()));
}

// The client library's global state, set up once before the first connection on any thread
// (connections are opened on more than one thread).
bool libraryReady() {
  // A function-local static is initialised once even when several threads call this at the same
  // time. If the library fails to initialise, every later `open` fails with the out-of-memory
  // error.
  static const bool ready = mysql_library_init(0, nullptr, nullptr) == 0;
  return ready;
}

}  // namespace

// `fail` closes the connection for these numbers, so a link that reported one of them is never
// used again before the next `open`.
bool isConnectionError(unsigned errorNumber) {
  switch (errorNumber) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_UNKNOWN_HOST:
    case CR_COMMANDS_OUT_OF_SYNC:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
    case ER_NET_READ_ERROR:
    case ER_NET_READ_INTERRUPTED:
    case ER_NET_ERROR_ON_WRITE:
    case ER_NET_WRITE_INTERRUPTED:
      return true;
    default:
      return false;
  }
}

DbConnection::DbConnection() = default;

DbConnection::~DbConnection() {
  close();
}

void DbConnection::close() {
  if (handle_ == nullptr) return;
  mysql_close(handle_->mysql);
  delete handle_;
  handle_ = nullptr;
}

// May call `close`, so after it `handle_` can be null; every caller returns right away instead of
// touching the handle again.
void DbConnection::fail(unsigned number, std::string text) {
  lastErrorNumber_ = number;
  lastError_ = std::move(text);
  if (isConnectionError(number)) close();
}

// With a null `stmt` this reads the connection's error, so `handle_` must still be set when it is
// called.
void DbConnection::failFrom(void* stmt) {
  if (stmt != nullptr) {
    auto* s = static_cast<MYSQL_STMT*>(stmt);
    fail(mysql_stmt_errno(s), mysql_stmt_error(s));
  } else {
    fail(mysql_errno(handle_->mysql), mysql_error(handle_->mysql));
  }
}

bool DbConnection::open(const DbParams& params) {
  // Any earlier link is closed first, so on failure the connection is closed, not left on the old
  // server.
  close();
  MYSQL* mysql = libraryReady() ? mysql_init(nullptr) : nullptr;
  if (mysql == nullptr) {
    fail(CR_OUT_OF_MEMORY, "out of memory");
    return false;
  }
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  const unsigned connectTimeout = static_cast<unsigned>(params.connectTimeout.count());
  const unsigned readTimeout = static_cast<unsigned>(params.readTimeout.count());
  const unsigned writeTimeout = static_cast<unsigned>(params.writeTimeout.count());
  const my_bool noReconnect = 0;
  mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
  mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
  mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
  mysql_options(mysql, MYSQL_OPT_RECONNECT, &noReconnect);
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // On failure `handle_` is still null, so the half-made MYSQL is closed here; `fail` cannot reach
  // it.
  if (mysql_real_connect(mysql, params.host.c_str(), params.user.c_str(), params.password.c_str(),
                         params.database.c_str(), params.port, nullptr, 0) == nullptr) {
    const unsigned number = mysql_errno(mysql);
    std::string text = mysql_error(mysql);
    mysql_close(mysql);
    fail(number, std::move(text));
    return false;
  }
  // The error state is cleared only here, so `lastError` after a successful `open` describes no
  // older failure.
  handle_ = new Handle{mysql};
  lastErrorNumber_ = 0;
  lastError_.clear();
  return true;
}

bool DbConnection::ping() {
  if (handle_ == nullptr) return false;
  if (mysql_ping(handle_->mysql) == 0) return true;
  failFrom(nullptr);
  return false;
}

bool DbConnection::begin() {
  if (handle_ == nullptr) return false;
  static constexpr char kBegin[] = "START TRANSACTION";
  // `sizeof kBegin - 1` leaves out the terminating NUL of the literal.
  if (mysql_real_query(handle_->mysql, kBegin, sizeof kBegin - 1) == 0) return true;
  failFrom(nullptr);
  return false;
}

bool DbConnection::commit() {
  if (handle_ == nullptr) return false;
  if (mysql_commit(handle_->mysql) == 0) return true;
  failFrom(nullptr);
  return false;
}

bool DbConnection::rollback() {
  if (handle_ == nullptr) return false;
  if (mysql_rollback(handle_->mysql) == 0) return true;
  failFrom(nullptr);
  return false;
}

DbResult DbConnection::execute(const std::string& sql, std::span<const DbValue> params) {
  DbResult result;
  if (handle_ == nullptr) {
    fail(CR_SERVER_GONE_ERROR, "not connected");
    return result;
  }
  // The Statement object closes the prepared statement on every return below.
  Statement statement(handle_->mysql);
  MYSQL_STMT* stmt = statement.stmt;
  if (stmt == nullptr) {
    failFrom(nullptr);
    return result;
  }
  if (mysql_stmt_prepare(stmt, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
    failFrom(stmt);
    return result;
  }
  // The check comes before binding, so the library never reads more or fewer binds than the
  // statement has placeholders.
  if (mysql_stmt_param_count(stmt) != params.size()) {
    fail(CR_PARAMS_NOT_BOUND, "parameter count does not match the statement");
    return result;
  }
  std::vector<ParamSlot> paramSlots(params.size());
  std::vector<MYSQL_BIND> paramBinds(params.size());
  for (std::size_t i = 0; i < params.size(); ++i)
    bindParam(params[i], paramSlots[i], paramBinds[i]);
  // Binding is skipped for a statement without placeholders, since `paramBinds.data()` may be null
  // then.
  if ((!params.empty() && mysql_stmt_bind_param(stmt, paramBinds.data()) != 0) ||
      mysql_stmt_execute(stmt) != 0) {
    failFrom(stmt);
    return result;
  }
  result.affectedRows = mysql_stmt_affected_rows(stmt);
  result.insertId = mysql_stmt_insert_id(stmt);
  // No metadata means the statement returns no rows (an INSERT or UPDATE, say): `ok` is set with
  // empty `columns` and `rows`.
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  if (meta == nullptr) {
    result.ok = true;
    return result;
  }
  const my_bool updateMaxLength = 1;
  // Must come before `mysql_store_result`: only then is each field's `max_length` filled, which
  // `bindColumn` uses to size text buffers.
  mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
  if (mysql_stmt_store_result(stmt) != 0) {
    mysql_free_result(meta);
    failFrom(stmt);
    return result;
  }
  const unsigned columns = mysql_num_fields(meta);
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  // As with the parameters, the slots are sized once and the binds point into them for the whole
  // fetch loop.
  std::vector<ColumnSlot> slots(columns);
  std::vector<MYSQL_BIND> binds(columns);
  for (unsigned c = 0; c < columns; ++c) {
    bindColumn(fields[c], slots[c], binds[c]);
    result.columns.push_back(columnOf(fields[c]));
  }
  // The fields are read before this: `columnOf` copies each name, so nothing refers to the freed
  // metadata afterwards.
  mysql_free_result(meta);
  if (mysql_stmt_bind_result(stmt, binds.data()) != 0) {
    failFrom(stmt);
    return result;
  }
  for (;;) {
    const int status = mysql_stmt_fetch(stmt);
    if (status == MYSQL_NO_DATA) break;
    // 1 is the library's error status; MYSQL_NO_DATA has already ended the loop, and any other
    // status keeps the row.
    if (status == 1) {
      failFrom(stmt);
      return result;
    }
    DbRow row;
    row.reserve(columns);
    for (const auto& slot : slots) row.push_back(valueOf(slot));
    result.rows.push_back(std::move(row));
  }
  result.ok = true;
  return result;
}

DbResult DbConnection::query(const std::string& sql) {
  DbResult result;
  if (handle_ == nullptr) {
    fail(CR_SERVER_GONE_ERROR, "not connected");
    return result;
  }
  MYSQL* mysql = handle_->mysql;
  if (mysql_real_query(mysql, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
    failFrom(nullptr);
    return result;
  }
  MYSQL_RES* rows = mysql_store_result(mysql);
  if (rows == nullptr) {
    // A null result with a field count of zero means the statement returns no rows; a non-zero
    // count means reading the rows failed.
    if (mysql_field_count(mysql) != 0) {
      failFrom(nullptr);
      return result;
    }
    result.affectedRows = mysql_affected_rows(mysql);
    result.ok = true;
    return result;
  }
  const unsigned columns = mysql_num_fields(rows);
  const MYSQL_FIELD* fields = mysql_fetch_fields(rows);
  for (unsigned c = 0; c < columns; ++c) result.columns.push_back(columnOf(fields[c]));
  while (MYSQL_ROW row = mysql_fetch_row(rows)) {
    const unsigned long* lengths = mysql_fetch_lengths(rows);
    DbRow values;
    values.reserve(columns);
    for (unsigned c = 0; c < columns; ++c) {
      // A null column pointer is SQL NULL; otherwise the reported length is used, so values may
      // hold NUL bytes.
      if (row[c] == nullptr) {
        values.emplace_back(std::monostate{});
      } else {
        values.emplace_back(std::string(row[c], lengths[c]));
      }
    }
    result.rows.push_back(std::move(values));
  }
  mysql_free_result(rows);
  result.ok = true;
  return result;
}

}  // namespace vyr4::plat
