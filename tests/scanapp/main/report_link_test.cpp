// The scan station's reports to the scan host while its hub link is down: a check-in saved and a
// check-out marked meanwhile are reported once the link is back, in order, each once; kept on
// file, they outlive a close or a kill of the station.
#include <algorithm>
#include <functional>
#include <memory>

#include "relay_station_env.h"
#include "tests/fixtures/no_disk_space.h"

namespace vyr4::test {
namespace {

class ReportLinkTest : public RelayStationTest {
 protected:
  void SetUp() override {
    RelayStationTest::SetUp();
    hubRelay_ = std::make_unique<FaultRelay>(hub_.port());
    ASSERT_NE(hubRelay_->port(), 0);
    startThroughRelay();
  }
  // A new station in the folder (the old one ended first) that reaches the hub through the
  // relay; linked when the relay passes.
  void startThroughRelay() {
    station_.reset();
    const std::size_t greeted = greetings();
    Station& s = started({u"127.0.0.1", utf2uni(std::to_string(hubRelay_->port()))});
    s.rights = TMain::kRightScan;
    s.location = u"Lab";
    s.userName = u"Anna";
    parameters();
    EXPECT_TRUE(secondsUntil([&] { return greetings() > greeted; }));
  }
  void TearDown() override {
    station_.reset();
    hubRelay_.reset();
    RelayStationTest::TearDown();
  }
  std::size_t greetings() const {
    std::size_t n = 0;
    for (const auto& text : scanHost_.texts(3)) n += text.rfind("newcon=", 0) == 0 ? 1 : 0;
    return n;
  }

  std::unique_ptr<FaultRelay> hubRelay_;
};

TEST_F(ReportLinkTest, ReportsDueWhileTheHubLinkIsDownGoOutOnceItIsBack) {
  ASSERT_TRUE(server_->rootQuery(
      "INSERT INTO vyr4mdb.carriercontent (ContentID, CID_int, CID, State) VALUES "
      "('K1', 9, '0009', 0), ('K2', 9, '0009', 0)"));
  const std::size_t greeted = greetings();
  hubRelay_->setMode(Mode::kCut);
  ASSERT_TRUE(pumpUntil(loop_, [&] { return station().OvCon.OvConnect.Connected() != 3; }));
  scanAll({u"STS7", u"C1", u"C2", u"Checkin!"});
  tab(TMainForm::kCheckoutTab);
  scanAll({u"K1"});
  EXPECT_NE(rows().find("C1:7:0,C2:7:0"), std::string::npos);  // saved all the same
  EXPECT_TRUE(received().empty());

  hubRelay_->setMode(Mode::kPass);
  // Linked again (at once, or by the timer's reconnect), the station reports what is due.
  EXPECT_TRUE(secondsUntil([&] { return greetings() > greeted; }));
  EXPECT_EQ(messages(2),
            (std::vector<std::string>{"content=2;cid=0007;", "contentout=1;cid=0009;"}));
  scanAll({u"K2"});  // a new count goes out at once, and nothing due goes twice
  EXPECT_EQ(messages(3), (std::vector<std::string>{"content=2;cid=0007;",
                                                   "contentout=1;cid=0009;",
                                                   "contentout=2;cid=0009;"}));
}

TEST_F(ReportLinkTest, AReportDueWhenTheStationEndsIsSentByItsNextStart) {
  const std::function<void()> ends[] = {[&] { station().Close(); }, [] {}};  // closed, killed
  for (const auto& end : ends) {
    const std::size_t before = received().size();
    hubRelay_->setMode(Mode::kCut);
    ASSERT_TRUE(pumpUntil(loop_, [&] { return station().OvCon.OvConnect.Connected() != 3; }));
    tab(TMainForm::kCheckinTab);
    scanAll({u"STS7", u"C" + utf2uni(std::to_string(before)), u"Checkin!"});
    EXPECT_EQ(station().contentCount, 0);  // saved
    end();
    hubRelay_->setMode(Mode::kPass);
    startThroughRelay();
    EXPECT_EQ(messages(before + 1).size(), before + 1);
    EXPECT_EQ(received().back(), "content=1;cid=0007;");
    startThroughRelay();  // sent once: nothing due any more
    EXPECT_EQ(messages().size(), before + 1);
  }
}

TEST_F(ReportLinkTest, ACheckinSettledWhileNeitherTheHubLinkNorTheDiskTakesItsReportIsReportedByTheNextStart) {
  scanAll({u"STS7", u"C1", u"C2"});
  relay_->dropNextCommitAnswer(Mode::kCut);
  scanAll({u"Checkin!"});
  ASSERT_TRUE(station().checkinOutcomeUnknown());  // on file under save
  const std::size_t before = received().size();
  hubRelay_->setMode(Mode::kCut);
  ASSERT_TRUE(pumpUntil(loop_, [&] { return station().OvCon.OvConnect.Connected() != 3; }));
  {
    NoDiskSpace full;
    relay_->setMode(Mode::kPass);
    EXPECT_TRUE(secondsUntil([&] { return !station().checkinOutcomeUnknown(); }));
    EXPECT_EQ(station().contentCount, 0);  // saved
  }
  station_.reset();  // killed before the link or the disk took the report
  hubRelay_->setMode(Mode::kPass);
  startThroughRelay();
  EXPECT_TRUE(secondsUntil([&] { return !station().checkinOutcomeUnknown(); }));
  EXPECT_EQ(messages(before + 1).size(), before + 1);
  EXPECT_EQ(received().back(), "content=2;cid=0007;");
  startThroughRelay();  // reported once
  EXPECT_EQ(messages().size(), before + 1);
}

TEST_F(ReportLinkTest, AReportNeitherTheHubLinkNorTheDataFolderKeepsAtACloseIsSaid) {
  // The folder full from the first scan on: no note on file holds the check-in (one that did
  // would have the next start report it, and the report would be held for it).
  NoDiskSpace full;
  scanAll({u"STS7", u"C1"});
  hubRelay_->setMode(Mode::kCut);
  ASSERT_TRUE(pumpUntil(loop_, [&] { return station().OvCon.OvConnect.Connected() != 3; }));
  scanAll({u"Checkin!"});
  ASSERT_EQ(station().contentCount, 0);  // saved, its report due, kept nowhere
  echoed_.clear();
  const int quits = quits_;
  station().Close();
  ASSERT_TRUE(pumpUntil(loop_, [&] { return quits_ > quits; }));
  const std::u16string folder = station().basic().inidir();
  const auto told = std::find_if(echoed_.begin(), echoed_.end(), [&](const auto& line) {
    return line.find(folder) != std::u16string::npos &&
           line.find(u" content=1;cid=0007;") != std::u16string::npos;
  });
  EXPECT_NE(told, echoed_.end());
}

}  // namespace
}  // namespace vyr4::test
