// A check-in whose outcome was not known settles: the window says what the table holds, naming
// the carrier; what is stored is reported, what the server refuses stays listed as not saved,
// and cancel all ends it; reported once, also when the data folder would not take the note that
// ends it.
#include <sys/stat.h>

#include <optional>

#include "relay_station_env.h"
#include "tests/fixtures/obey_permissions.h"

namespace vyr4::test {
namespace {

class SettledCheckinTest : public RelayStationTest {
 protected:
  void TearDown() override {
    EXPECT_TRUE(server_->resetTable()) << server_->error();
    RelayStationTest::TearDown();
  }
};

TEST_F(SettledCheckinTest, AnUnknownCheckinSettlesAsTheTableHoldsItAndTheWindowSaysWhich) {
  struct Case {
    const char* name;
    const char* missing;  // rows of the taken COMMIT gone before the outcome is asked again
    const char* refused;  // the content the server refuses from then on
    std::u16string said;  // on the check-in tab once it settled
    std::string rows;
    std::vector<std::string> reports;
    std::vector<std::u16string> listed;  // contents left on the tab
  };
  const Case cases[] = {
      {"all stored", "", "", text(730) + u" 0007", "C1:7:0,C2:7:0", {"content=2;cid=0007;"}, {}},
      {"part stored, the rest refused",
       "'C2'",
       "C2",
       text(714) + u" 0007",
       "C1:7:0",
       {"content=1;cid=0007;"},
       {u"C2"}},
      {"none stored, refused", "'C1', 'C2'", "C1", text(714) + u" 0007", "", {}, {u"C1", u"C2"}},
  };
  TMainForm& f = station().form();
  parameters();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->resetTable()) << server_->error();
    const std::size_t sent = received().size();
    scanAll({u"STS7", u"C1", u"C2"});
    relay_->dropNextCommitAnswer(Mode::kCut);
    scanAll({u"Checkin!"});
    ASSERT_EQ(f.Label12.text(), text(716) + u" 0007");
    if (*c.missing != '\0') {
      ASSERT_TRUE(server_->rootQuery(
          std::string("DELETE FROM vyr4mdb.carriercontent WHERE ContentID IN (") + c.missing +
          ")"));
    }
    if (*c.refused != '\0') {
      ASSERT_TRUE(server_->rootQuery(
          std::string("CREATE TRIGGER vyr4mdb.guard BEFORE INSERT ON vyr4mdb.carriercontent FOR "
                      "EACH ROW IF NEW.ContentID = '") +
          c.refused + "' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no'; END IF"))
          << server_->error();
    }
    relay_->setMode(Mode::kPass);
    EXPECT_TRUE(secondsUntil([&] { return !station().checkinOutcomeUnknown(); }));
    EXPECT_EQ(f.Label12.text(), c.said);
    EXPECT_EQ(rows(), c.rows);
    std::vector<std::string> reports = messages(sent + c.reports.size());
    reports.erase(reports.begin(), reports.begin() + static_cast<long>(sent));
    EXPECT_EQ(reports, c.reports);
    std::vector<std::u16string> listed;
    for (int row = 1; row <= station().contentCount; ++row)
      listed.push_back(f.AdvStringGrid1.cell(3, row));
    EXPECT_EQ(listed, c.listed);
    if (listed.empty()) continue;

    // Not saved: cancel all ends it, and the tab takes scans again.
    f.Button2.click();
    settle();
    EXPECT_EQ(station().contentCount, 0);
    scanAll({u"STS8", u"D1", u"Checkin!"});
    EXPECT_EQ(f.Label12.text(), text(730) + u" 0008");
    EXPECT_EQ(messages(sent + c.reports.size() + 1).back(), "content=1;cid=0008;");
    ASSERT_TRUE(server_->rootQuery("DELETE FROM vyr4mdb.carriercontent WHERE CID_int = 8"));
  }
}

TEST_F(SettledCheckinTest, ACheckinSettledWhileItsNoteCannotBeChangedIsReportedOnce) {
  struct Case {
    const char* name;
    const char* refused;   // the content gone from the table and refused from then on
    bool folderBackFirst;  // the folder takes notes again before the station ends
    std::string rows;
    std::string report;
  };
  const Case cases[] = {
      {"stored, ended while the folder is read-only", "", false, "C1:7:0,C2:7:0",
       "content=2;cid=0007;"},
      {"part stored, ended while the folder is read-only", "C2", false, "C1:7:0",
       "content=1;cid=0007;"},
      {"stored, the folder writable again first", "", true, "C1:7:0,C2:7:0",
       "content=2;cid=0007;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->resetTable()) << server_->error();
    restarted();
    parameters();
    const std::size_t sent = received().size();
    scanAll({u"STS7", u"C1", u"C2"});
    relay_->dropNextCommitAnswer(Mode::kCut);
    scanAll({u"Checkin!"});
    ASSERT_TRUE(station().checkinOutcomeUnknown());  // on file under save
    if (*c.refused != '\0') {
      ASSERT_TRUE(server_->rootQuery(
          std::string("DELETE FROM vyr4mdb.carriercontent WHERE ContentID = '") + c.refused + "'"));
      ASSERT_TRUE(server_->rootQuery(
          std::string("CREATE TRIGGER vyr4mdb.guard BEFORE INSERT ON vyr4mdb.carriercontent FOR "
                      "EACH ROW IF NEW.ContentID = '") +
          c.refused + "' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no'; END IF"))
          << server_->error();
    }
    // It settles while the data folder keeps the note that holds it under save.
    ASSERT_EQ(::chmod(data_.c_str(), 0500), 0);
    std::optional<ObeyPermissions> obeying(std::in_place);
    relay_->setMode(Mode::kPass);
    EXPECT_TRUE(secondsUntil([&] { return !station().checkinOutcomeUnknown(); }));
    const auto lift = [&] {
      obeying.reset();
      ::chmod(data_.c_str(), 0700);
    };
    if (c.folderBackFirst) {
      lift();
      EXPECT_TRUE(secondsUntil([&] { return received().size() > sent; }));
    }
    restarted();
    lift();
    parameters();
    EXPECT_TRUE(secondsUntil([&] { return !station().checkinOutcomeUnknown(); }));
    EXPECT_EQ(rows(), c.rows);
    std::vector<std::string> reports = messages(sent + 1);
    reports.erase(reports.begin(), reports.begin() + static_cast<long>(sent));
    EXPECT_EQ(reports, std::vector<std::string>{c.report});
    station().form().Button2.click();  // what the server refused leaves the tab
    settle();
  }
}

}  // namespace
}  // namespace vyr4::test
