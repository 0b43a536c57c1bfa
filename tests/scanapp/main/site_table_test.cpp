// The scan station on a site's own table: what a connect finds of the table is said once,
// naming it; a table without transactions never stores a content twice; a server that refuses
// new links for its connection limit is said while an outcome waits for one; and the station
// asks no schema table with a prepared statement.
#include <algorithm>

#include "connection_killer.h"
#include "relay_station_env.h"

namespace vyr4::test {
namespace {

class SiteTableTest : public RelayStationTest {
 protected:
  void SetUp() override {
    RelayStationTest::SetUp();
    station().setOperatorEcho([this](const std::u16string& line) { said_.push_back(line); });
  }
  void TearDown() override {
    EXPECT_TRUE(server_->resetTable()) << server_->error();
    EXPECT_TRUE(
        server_->rootQuery("GRANT USAGE ON *.* TO 'vyr4user'@'%' WITH MAX_USER_CONNECTIONS 0"));
    EXPECT_TRUE(server_->rootQuery("SET GLOBAL general_log = 0"));
    RelayStationTest::TearDown();
  }
  // The operator lines said so far that hold `part`.
  long saidWith(const std::u16string& part) const {
    return std::count_if(said_.begin(), said_.end(), [&](const std::u16string& line) {
      return line.find(part) != std::u16string::npos;
    });
  }

  std::vector<std::u16string> said_;
};

TEST_F(SiteTableTest, WhatAConnectFindsOfTheTableIsSaidOnceNamingIt) {
  struct Case {
    const char* name;
    const char* change;  // of the table, before the station connects
    int text;            // what both scanning tabs show, followed by `what`; 0: nothing
    std::u16string what;
  };
  const Case cases[] = {
      {"a further column that needs a value", "ADD COLUMN Ward VARCHAR(8) NOT NULL", 735, u"Ward"},
      {"further columns that need none",
       "ADD COLUMN Bed INT NOT NULL DEFAULT 0, ADD COLUMN Note TEXT, "
       "ADD COLUMN Twice INT AS (CID_int * 2) VIRTUAL",
       0, u""},
      {"a column the station uses missing", "DROP COLUMN Arrival", 734, u"Arrival"},
      {"no transactions", "ENGINE=MyISAM", 736, u"MyISAM"},
  };
  TMainForm& f = station().form();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->resetTable()) << server_->error();
    ASSERT_TRUE(server_->rootQuery(std::string("ALTER TABLE vyr4mdb.carriercontent ") + c.change))
        << server_->error();
    said_.clear();
    f.Label12.setText(u"-");
    f.Label13.setText(u"-");
    parameters();
    ASSERT_TRUE(station().SQL.IsConnected());
    if (c.text == 0) {
      EXPECT_EQ(saidWith(u"carriercontent"), 0);
      EXPECT_EQ(f.Label12.text(), u"-");
      continue;
    }
    EXPECT_EQ(saidWith(c.what), 1);
    EXPECT_EQ(f.Label12.text(), text(c.text) + u" " + c.what);
    EXPECT_EQ(f.Label13.text(), text(c.text) + u" " + c.what);
    parameters();  // a connect again: said once for the run
    EXPECT_EQ(saidWith(c.what), 1);
  }
}

TEST_F(SiteTableTest, OnATableWithoutTransactionsNoContentIsStoredTwice) {
  struct Case {
    const char* name;
    std::string trigger;  // on each INSERT
    bool killed;          // the link dies while C2's INSERT sleeps in the trigger
    std::string rowsFirst;
    std::vector<std::string> reportsFirst;
  };
  const Case cases[] = {
      {"C2 refused",
       "IF NEW.ContentID = 'C2' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no'; END IF",
       false,
       "C1:7:0",
       {"content=1;cid=0007;"}},
      {"the link dies inside C2's INSERT",
       "IF NEW.ContentID = 'C2' AND NEXTVAL(vyr4mdb.c2inserts) = 1 THEN "
       "DO GET_LOCK('vyr4_test_sleeping', 0); DO SLEEP(8); END IF",
       true,
       "C1:7:0,C2:7:0,C3:7:0",
       {"content=3;cid=0007;"}},
  };
  TMainForm& f = station().form();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->resetTable()) << server_->error();
    ASSERT_TRUE(server_->rootQuery("ALTER TABLE vyr4mdb.carriercontent ENGINE=MyISAM"));
    ASSERT_TRUE(server_->rootQuery("CREATE OR REPLACE SEQUENCE vyr4mdb.c2inserts"));
    ASSERT_TRUE(server_->rootQuery(
        "CREATE TRIGGER vyr4mdb.guard BEFORE INSERT ON vyr4mdb.carriercontent FOR EACH ROW " +
        c.trigger))
        << server_->error();
    parameters();
    const std::size_t sent = received().size();
    scanAll({u"STS7", u"C1", u"C2", u"C3"});
    if (c.killed) {
      ConnectionKiller killer(*server_, {});
      scanAll({u"Checkin!"});
      EXPECT_TRUE(killer.join());
      // Not known until the killed session is ended and the table read back; then what is
      // missing is written.
      EXPECT_TRUE(secondsUntil([&] { return station().contentCount == 0; }));
      EXPECT_EQ(f.Label12.text(), text(730) + u" 0007");
    } else {
      scanAll({u"Checkin!"});
      // What is stored is reported, the rest listed as not saved.
      EXPECT_EQ(f.Label12.text(), text(714) + u" 0007");
      EXPECT_EQ(station().contentCount, 2);
      EXPECT_EQ(f.AdvStringGrid1.cell(3, 1), u"C2");
    }
    EXPECT_EQ(rows(), c.rowsFirst);
    std::vector<std::string> reports = messages(sent + 1);
    reports.erase(reports.begin(), reports.begin() + static_cast<long>(sent));
    EXPECT_EQ(reports, c.reportsFirst);
    if (c.killed) continue;

    ASSERT_TRUE(server_->rootQuery("DROP TRIGGER vyr4mdb.guard"));
    scanAll({u"Checkin!"});  // the rest, once
    EXPECT_EQ(rows(), "C1:7:0,C2:7:0,C3:7:0");
    EXPECT_EQ(station().contentCount, 0);
    EXPECT_EQ(messages(sent + 2).back(), "content=2;cid=0007;");
  }
}

TEST_F(SiteTableTest, WhileTheServerRefusesTheLinkThatWouldEndAnUnansweredSessionTheWindowSaysSo) {
  TMainForm& f = station().form();
  ASSERT_TRUE(
      server_->rootQuery("GRANT USAGE ON *.* TO 'vyr4user'@'%' WITH MAX_USER_CONNECTIONS 1"));
  parameters();
  scanAll({u"STS7", u"C1"});
  relay_->holdNextCommit();  // its session lives on at the server, the station gives up
  scan(u"Checkin!");
  ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->commitsHeld() == 1; }));
  settle();
  EXPECT_EQ(f.Label12.text(), text(716) + u" 0007 - " + text(733));
  EXPECT_TRUE(station().checkinOutcomeUnknown());
  relay_->releaseHeldCommit();
  ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->heldCommitsSettled() == 1; }));
  EXPECT_TRUE(secondsUntil([&] { return station().contentCount == 0; }));
  EXPECT_EQ(f.Label12.text(), text(730) + u" 0007");
  EXPECT_EQ(rows(), "C1:7:0");
  EXPECT_EQ(messages(1), std::vector<std::string>{"content=1;cid=0007;"});
}

TEST_F(SiteTableTest, TheServerStartIsReadWithoutAPreparedStatementOnASchemaTable) {
  ASSERT_TRUE(server_->rootQuery("TRUNCATE mysql.general_log"));
  ASSERT_TRUE(server_->rootQuery("SET GLOBAL log_output = 'TABLE'"));
  ASSERT_TRUE(server_->rootQuery("SET GLOBAL general_log = 1"));
  parameters();
  scanAll({u"STS7", u"C1", u"Checkin!"});
  ASSERT_TRUE(server_->rootQuery("SET GLOBAL general_log = 0"));
  EXPECT_EQ(rows(), "C1:7:0");
  ASSERT_NE(query("SELECT COUNT(*) FROM mysql.general_log WHERE user_host LIKE 'vyr4user%'"), "0");
  EXPECT_EQ(query("SELECT COUNT(*) FROM mysql.general_log WHERE user_host LIKE 'vyr4user%' AND "
                  "argument LIKE '%information_schema%'"),
            "0");
  // The start as the server knows it.
  const std::int64_t start =
      std::stoll(query("SELECT UNIX_TIMESTAMP() - VARIABLE_VALUE FROM "
                       "information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'UPTIME'"));
  EXPECT_NEAR(static_cast<double>(station().SQL.session().serverStart), static_cast<double>(start),
              2.0);
}

}  // namespace
}  // namespace vyr4::test
