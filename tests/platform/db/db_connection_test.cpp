/*
 * Runs DbConnection against a MariaDB server fixture that is started once for the suite and shared
 * by every test. Each test opens its own connection with params(). The tests cover parameters
 * bound to placeholders and read back with their types, result column metadata, plain text
 * queries, and how errors are reported. They also check that a stopped server closes the
 * connection and that a restarted one accepts it again.
 */
#include "platform/db/db_connection.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/fixtures/mariadb/mariadb_server.h"

namespace vyr4::plat {
namespace {

class DbConnectionTest : public ::testing::Test {
 protected:
  // The server is created once with the same password that params() uses by default, so each test
  // can open a connection without further setup.
  static void SetUpTestSuite() { server_ = std::make_unique<test::MariaDbServer>("s3cret'pw"); }
  static void TearDownTestSuite() { server_.reset(); }
  // A test stops at once with the fixture's error if the server did not start, instead of failing
  // later inside open().
  void SetUp() override { ASSERT_TRUE(server_->running()) << server_->error(); }

  // Passing a different password lets a test try a failed login against the same server.
  static DbParams params(std::string password = "s3cret'pw") {
    DbParams p;
    p.host = "127.0.0.1";
    p.port = server_->port();
    p.database = "vyr4mdb";
    p.user = "vyr4user";
    p.password = std::move(password);
    return p;
  }

  static std::unique_ptr<test::MariaDbServer> server_;
};

std::unique_ptr<test::MariaDbServer> DbConnectionTest::server_;

TEST_F(DbConnectionTest, BoundValuesNeverBecomeSqlAndComeBackTyped) {
  DbConnection db;
  ASSERT_TRUE(db.open(params())) << db.lastError();
  // The string mixes quotes, a statement separator, a comment marker and multi-byte UTF-8. Reading
  // it back unchanged shows that it travelled as a bound value and was never spliced into the SQL
  // text.
  const std::string tricky = "A'1\"; DROP TABLE carriercontent; -- \xC3\xBC\xF0\x9F\x98\x80";
  // The four values bind in order to the four placeholders. std::monostate binds SQL NULL and
  // comes back as monostate.
  const std::vector<DbValue> row = {tricky, std::int64_t{0xA1},
                                    DbDateTime{2026, 12, 14, 11, 5, 7, 0}, std::monostate{}};
  const auto insert = db.execute(
      "INSERT INTO carriercontent (ContentID, CID_int, Checkin, Arrival, State) VALUES (?, ?, ?, "
      "?, 0)",
      row);
  ASSERT_TRUE(insert.ok) << db.lastError();
  EXPECT_EQ(insert.affectedRows, 1u);
  EXPECT_GT(insert.insertId, 0u);

  const std::vector<DbValue> key = {tricky};
  const auto found = db.execute(
      "SELECT ContentID, CID_int, Checkin, Arrival FROM carriercontent WHERE ContentID = ?", key);
  ASSERT_TRUE(found.ok) << db.lastError();
  ASSERT_EQ(found.rows.size(), 1u);
  EXPECT_EQ(found.rows[0][0], DbValue(tricky));
  EXPECT_EQ(found.rows[0][1], DbValue(std::int64_t{0xA1}));
  EXPECT_EQ(found.rows[0][2], DbValue(DbDateTime{2026, 12, 14, 11, 5, 7, 0}));
  EXPECT_EQ(found.rows[0][3], DbValue(std::monostate{}));

  // Called with no values, execute runs a statement that has no placeholders.
  const auto bad = db.execute("SELECT nosuchcolumn FROM carriercontent");
  EXPECT_FALSE(bad.ok);
  // The server's message names the unknown column, and lastError() passes that message on.
  EXPECT_NE(db.lastError().find("nosuchcolumn"), std::string::npos);
  EXPECT_TRUE(db.isOpen());  // a statement error is no connection error
}

TEST_F(DbConnectionTest, AResultDeclaresItsColumnsAndTheWidthsOfItsTextColumns) {
  ASSERT_TRUE(server_->rootQuery(
      "CREATE TABLE vyr4mdb.widths (n INT, v VARCHAR(64) CHARACTER SET utf8mb4, "
      "c CHAR(3) CHARACTER SET latin1, b VARBINARY(10), t TEXT CHARACTER SET utf8mb4, d DATETIME, "
      "k INT AUTO_INCREMENT PRIMARY KEY, r VARCHAR(4) NOT NULL, z INT NOT NULL DEFAULT 0)"))
      << server_->error();
  DbConnection db;
  ASSERT_TRUE(db.open(params())) << db.lastError();
  // LIMIT 0 returns the column metadata without any rows.
  const auto result = db.execute("SELECT * FROM widths LIMIT 0");
  ASSERT_TRUE(result.ok) << db.lastError();
  EXPECT_TRUE(result.rows.empty());
  // Only `r` needs a value at every INSERT.
  EXPECT_EQ(result.columns, (std::vector<DbColumn>{{"n", -1},
                                                   {"v", 64},
                                                   {"c", 3},
                                                   {"b", 10},
                                                   {"t", 65535},
                                                   {"d", -1},
                                                   {"k", -1},
                                                   {"r", 4, true},
                                                   {"z", -1}}));
  // A statement that returns no result set has no columns.
  EXPECT_TRUE(db.execute("INSERT INTO widths (n, r) VALUES (1, 'x')").columns.empty());

  // A plain query: every value as text, NULL as none; a statement the server refuses fails.
  const auto create = db.query("SHOW CREATE TABLE widths");
  ASSERT_TRUE(create.ok) << db.lastError();
  ASSERT_EQ(create.rows.size(), 1u);
  EXPECT_EQ(create.rows[0][0], DbValue(std::string("widths")));
  // The second column of the result holds the full CREATE statement as text.
  EXPECT_NE(std::get<std::string>(create.rows[0][1]).find(") ENGINE=InnoDB"), std::string::npos);
  const auto values = db.query("SELECT n, NULL, d FROM widths");
  ASSERT_TRUE(values.ok) << db.lastError();
  // The INT 1 comes back as the text "1", and both the NULL literal and the unset DATETIME come
  // back as monostate.
  const DbRow expected = {std::string("1"), std::monostate{}, std::monostate{}};
  EXPECT_EQ(values.rows, std::vector<DbRow>{expected});
  EXPECT_FALSE(db.query("SHOW CREATE TABLE nosuchtable").ok);
  EXPECT_NE(db.lastError().find("nosuchtable"), std::string::npos);
  EXPECT_TRUE(db.isOpen());
  // Dropping the table keeps the shared server free of it for the other tests.
  ASSERT_TRUE(server_->rootQuery("DROP TABLE vyr4mdb.widths")) << server_->error();
}

TEST_F(DbConnectionTest, AWrongPasswordOrAStoppedServerLeavesItClosed) {
  DbConnection db;
  EXPECT_FALSE(db.open(params("wrong")));
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(db.lastError().find("wrong"), std::string::npos);  // the password is never shown

  ASSERT_TRUE(db.open(params())) << db.lastError();
  // After the server stops, ping() fails and also marks the connection closed. The stored error
  // number then counts as a connection error.
  server_->stop();
  EXPECT_FALSE(db.ping());
  EXPECT_FALSE(db.isOpen());
  EXPECT_TRUE(isConnectionError(db.lastErrorNumber())) << db.lastErrorNumber();
  // Reopening fails while the server is down.
  EXPECT_FALSE(db.open(params()));

  ASSERT_TRUE(server_->start()) << server_->error();  // same port, same data
  ASSERT_TRUE(db.open(params())) << db.lastError();
  EXPECT_TRUE(db.ping());
}

}  // namespace
}  // namespace vyr4::plat
