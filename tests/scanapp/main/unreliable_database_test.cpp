// The scan station's tabs against a real MariaDB server behind a fault relay: an answer to a
// COMMIT that never arrives, a server that accepts and says nothing, a link that is cut. What
// the station shows and reports must match what the table holds, and the window goes on while
// the database is asked.
#include "relay_station_env.h"

namespace vyr4::test {
namespace {

class UnreliableDatabaseTest : public RelayStationTest {
 protected:
  // The check-in's or check-out's outcome is not known yet, for `carrier`.
  std::u16string unknownText(const std::u16string& carrier) {
    return station().basic().gettext(TMain::kTextUnknown, false) + u" " + carrier;
  }
  // One second of the window's timer.
  void second() {
    clock_.advanceMs(1000);
    station().form().Timer1.fire();
  }
};

TEST_F(UnreliableDatabaseTest, ACheckinWhoseCommitAnswerIsLostIsStoredOnceAndReportedOnce) {
  struct Case {
    const char* name;
    Mode afterwards;   // the relay after dropping the answer
    bool savedAtOnce;  // the new link tells at once; else the operator's retry finds out
  };
  const Case cases[] = {
      {"a new link reads the rows", Mode::kPass, true},
      {"no new link until the retry", Mode::kCut, false},
  };
  TMainForm& f = station().form();
  parameters();
  ASSERT_TRUE(station().SQL.IsConnected());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
    const std::size_t sent = messages().size();
    relay_->dropNextCommitAnswer(c.afterwards);
    scanAll({u"STS7", u"C1", u"C2", u"Checkin!"});
    EXPECT_EQ(relay_->commitAnswersDropped(), &c == &cases[0] ? 1 : 2);
    EXPECT_EQ(rows(), "C1:7:0,C2:7:0");  // the server took the commit
    if (!c.savedAtOnce) {
      EXPECT_EQ(f.Label12.text(), unknownText(u"0007"));
      EXPECT_EQ(station().contentCount, 2);
      EXPECT_EQ(messages().size(), sent);
      relay_->setMode(Mode::kPass);
      scanAll({u"Checkin!"});  // the operator's retry
    }
    EXPECT_EQ(station().contentCount, 0);
    EXPECT_EQ(f.Label8.text(), u"---");
    scanAll({u"Checkin!"});  // nothing left to check in
    EXPECT_EQ(rows(), "C1:7:0,C2:7:0");
    const auto got = messages(sent + 1);
    ASSERT_EQ(got.size(), sent + 1);
    EXPECT_EQ(got.back(), "content=2;cid=0007;");
  }
}

TEST_F(UnreliableDatabaseTest, ACheckoutWhoseCommitAnswerIsLostShowsWhatTheTableHolds) {
  ASSERT_TRUE(server_->rootQuery(
      "INSERT INTO vyr4mdb.carriercontent (ContentID, CID_int, CID, State) VALUES "
      "('K1', 7, '0007', 0), ('K2', 7, '0007', 0)"));
  parameters();
  TMainForm& f = station().form();
  f.PageControl1.selectTab(TMainForm::kCheckoutTab);
  settle();

  relay_->dropNextCommitAnswer(Mode::kPass);
  scanAll({u"K1"});  // marked scanned out; the answer to its commit is lost
  EXPECT_EQ(relay_->commitAnswersDropped(), 1);
  EXPECT_EQ(rows(), "K1:7:2,K2:7:0");
  EXPECT_EQ(f.Label13.text(), u"2");
  EXPECT_EQ(f.AdvStringGrid2.cell(7, 1), station().StateText(2));

  relay_->dropNextCommitAnswer(Mode::kPass, 1);
  scanAll({u"K2"});  // the last one: its marking goes through, the completion's answer is lost
  EXPECT_EQ(relay_->commitAnswersDropped(), 2);
  EXPECT_EQ(rows(), "K1:7:10,K2:7:10");
  EXPECT_EQ(f.Label13.text(), station().basic().gettext(689, false));
  EXPECT_EQ(messages(2),
            (std::vector<std::string>{"contentout=1;cid=0007;", "contentout=2;cid=0007;"}));
}

TEST_F(UnreliableDatabaseTest, WhileASaveWaitsTheWindowGoesOnAndLaterScansWaitTheirTurn) {
  struct Case {
    const char* name;
    Mode mode;   // of the relay during the save
    bool saved;  // silent: it answers again before the link's time-out; dark: never
  };
  const Case cases[] = {
      {"the server accepts and says nothing", Mode::kSilent, true},
      {"the server's host drops every connection request", Mode::kDark, false},
  };
  parameters();
  TMainForm& f = station().form();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
    const std::size_t sent = messages().size();
    f.Button2.click();
    scanAll({u"STS1", u"C1"});
    relay_->setMode(c.mode);
    scan(u"Checkin!");
    EXPECT_TRUE(station().databaseWaiting());
    // The timer fires and keys are taken while the save waits.
    const std::u16string before = f.Label6.text();
    second();
    EXPECT_NE(f.Label6.text(), before);
    scan(u"STS2");
    scan(u"C2");
    EXPECT_EQ(f.Edit1.text(), u"");
    EXPECT_TRUE(station().databaseWaiting());
    EXPECT_EQ(f.Label8.text(), u"0001");  // the scans wait for the save's outcome

    if (c.saved) relay_->setMode(Mode::kPass);
    settle();
    relay_->setMode(Mode::kPass);
    EXPECT_EQ(rows(), c.saved ? "C1:1:0" : "");
    const std::size_t expected = sent + (c.saved ? 1 : 0);
    EXPECT_EQ(messages(expected).size(), expected);
    // Then the waiting scans, in order: the next carrier, or its refusal while the failed
    // check-in is kept.
    EXPECT_EQ(f.Label8.text(), c.saved ? u"0002" : u"0001");
    EXPECT_EQ(station().contentCount, 1);
    EXPECT_EQ(f.AdvStringGrid1.cell(3, 1), c.saved ? u"C2" : u"C1");
  }
}

TEST_F(UnreliableDatabaseTest, AFailedCheckinIsKeptUntilSavedAndTheFirstTryAfterTheOutageSaves) {
  parameters();
  TMainForm& f = station().form();
  scanAll({u"STS0D0E", u"C1"});
  relay_->setMode(Mode::kCut);
  // A hand scanner's pace: the next carrier and its content follow while the save waits.
  scan(u"Checkin!");
  scan(u"STS0D0F");
  scan(u"C9");
  settle();
  const std::u16string refusal = station().basic().gettext(TMain::kTextUnsaved, false) + u" 0D0E";
  EXPECT_EQ(f.Label12.text(), refusal);
  EXPECT_EQ(f.Label8.text(), u"0D0E");
  EXPECT_EQ(station().contentCount, 1);  // C9 was the refused carrier's: refused with it
  EXPECT_EQ(f.AdvStringGrid1.cell(3, 1), u"C1");
  EXPECT_FALSE(f.CheckBox1.checked());

  // The keep-alive tries to open the table while it cannot, and fails.
  int tries = 0;
  for (int seconds = 0; seconds < 30 && tries < 2; ++seconds) {
    second();
    if (station().SQL.KeepAliveRunning()) ++tries;
    settle();
  }
  EXPECT_EQ(tries, 2);
  EXPECT_FALSE(f.CheckBox1.checked());

  relay_->setMode(Mode::kPass);  // the database is back: the next try of the scan saves
  scanAll({u"Checkin!"});
  EXPECT_EQ(rows(), "C1:3342:0");
  EXPECT_EQ(messages(1), std::vector<std::string>{"content=1;cid=0D0E;"});
  scanAll({u"STS0D0F", u"C9", u"Checkin!"});
  EXPECT_EQ(rows(), "C1:3342:0,C9:3343:0");

  // Cancelling an unsaved check-in lets the next carrier in.
  scanAll({u"STS0A", u"C5"});
  relay_->setMode(Mode::kCut);
  scanAll({u"Checkin!", u"STS0B"});
  EXPECT_EQ(f.Label8.text(), u"000A");
  f.Button2.click();
  scanAll({u"STS0B"});
  EXPECT_EQ(f.Label8.text(), u"000B");
}

TEST_F(UnreliableDatabaseTest, ParametersReceivedWhileTheDatabaseIsAwayConnectOnceItIsBack) {
  relay_->setMode(Mode::kCut);
  parameters();
  EXPECT_FALSE(station().form().CheckBox1.checked());
  relay_->setMode(Mode::kPass);
  for (int seconds = 0; seconds < 30 && !station().form().CheckBox1.checked(); ++seconds) {
    second();
    settle();
  }
  EXPECT_TRUE(station().form().CheckBox1.checked());
  EXPECT_TRUE(station().scans.empty());
}

TEST_F(UnreliableDatabaseTest, ACodeLongerThanItsColumnIsRefusedAtTheScan) {
  TMainForm& f = station().form();
  const std::u16string fits(64, u'c');
  const std::u16string tooLong(65, u'c');
  const std::u16string refusal = station().basic().gettext(TMain::kTextTooLong, false) + u" 64";
  // Before the table was ever opened the widths are not known: the failed save takes the code
  // out of the list, the rest checks in.
  relay_->setMode(Mode::kCut);
  parameters();
  scanAll({u"STS4", u"C0", tooLong, u"C1"});
  EXPECT_EQ(station().contentCount, 3);
  relay_->setMode(Mode::kPass);
  scanAll({u"Checkin!"});
  EXPECT_EQ(f.Label12.text(), refusal + u": " + tooLong);
  EXPECT_EQ(station().contentCount, 2);
  EXPECT_EQ(f.AdvStringGrid1.cell(3, 2), u"C1");
  scanAll({u"Checkin!"});
  EXPECT_EQ(rows(), "C0:4:0,C1:4:0");
  EXPECT_EQ(messages(1), std::vector<std::string>{"content=2;cid=0004;"});
  ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));

  scanAll({u"STS5", u"C1", tooLong});
  EXPECT_EQ(f.Label12.text(), refusal);
  scanAll({u"BAG" + std::u16string(62, u'b')});  // 65 characters for the sub-carrier
  EXPECT_EQ(f.Label12.text(), refusal);
  EXPECT_EQ(f.Label10.text(), u"---");
  scanAll({fits, u"Checkin!"});
  EXPECT_EQ(rows(), "C1:5:0," + uni2utf(fits) + ":5:0");
  EXPECT_EQ(messages(2), (std::vector<std::string>{"content=2;cid=0004;", "content=2;cid=0005;"}));

  // A user name its column cannot hold: the check-in is refused, its list kept.
  station().userName = tooLong;
  scanAll({u"STS6", u"C2", u"Checkin!"});
  EXPECT_EQ(f.Label12.text(), refusal);
  EXPECT_EQ(station().contentCount, 1);
  station().userName = u"Anna";
  scanAll({u"Checkin!"});
  EXPECT_EQ(rows(), "C1:5:0," + uni2utf(fits) + ":5:0,C2:6:0");
}

}  // namespace
}  // namespace vyr4::test
