// What the scan station shows and reports when the outcome of a change is not known at once
// (its COMMIT delivered late, its answer lost, the table unreadable afterwards), when the
// database is away, and when a scan matches nothing: only what the table holds, each change
// stored once, every scan applied or listed as not applied.
#include <algorithm>
#include <filesystem>

#include "lib/lang/language_files.h"
#include "relay_station_env.h"

namespace vyr4::test {
namespace {

using Mode = FaultRelay::Mode;

class UncertainOutcomeTest : public RelayStationTest {
 protected:
  void TearDown() override {
    ASSERT_TRUE(server_->rootQuery("SET GLOBAL sql_mode = DEFAULT"));
    RelayStationTest::TearDown();
  }
  std::u16string unknown(const std::u16string& carrier) { return text(716) + u" " + carrier; }
  void openRows() {
    ASSERT_TRUE(server_->rootQuery(
        "INSERT INTO vyr4mdb.carriercontent (ContentID, CID_int, CID, State) VALUES "
        "('K1', 7, '0007', 0), ('K2', 7, '0007', 0), ('K3', 7, '0007', 10)"));
  }
};

TEST_F(UncertainOutcomeTest, ACommitDeliveredAfterTheTimeOutNeverStoresACheckinTwice) {
  TMainForm& f = station().form();
  parameters();
  scanAll({u"STS7", u"C1", u"C2"});
  relay_->holdNextCommit();
  scan(u"Checkin!");
  ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->commitsHeld() == 1; }));
  EXPECT_EQ(f.Label12.text(), text(717));  // the save waits, and says so
  settle();  // the client's time-out; its session is ended before the table is read
  EXPECT_EQ(f.Label12.text(), TMain::kCheckinFailedText);
  relay_->releaseHeldCommit();  // the late COMMIT
  ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->heldCommitsSettled() == 1; }));
  EXPECT_EQ(rows(), "");
  EXPECT_EQ(messages(), std::vector<std::string>{});
  scanAll({u"Checkin!"});
  EXPECT_EQ(rows(), "C1:7:0,C2:7:0");
  EXPECT_EQ(messages(1), std::vector<std::string>{"content=2;cid=0007;"});
}

TEST_F(UncertainOutcomeTest, AnUnknownCheckinIsLockedUntilResolvedAndStoredOnce) {
  struct Case {
    const char* name;
    std::function<void()> wayOut;  // what the operator tries while the outcome is unknown
  };
  TMainForm& f = station().form();
  const Case cases[] = {
      {"cancel all, scan again, check in",
       [&] {
         f.Button2.click();
         scanAll({u"STS7", u"C1", u"C2", u"Checkin!"});
       }},
      {"cancel last scan twice, scan again, check in",
       [&] {
         f.Button4.click();
         f.Button4.click();
         scanAll({u"C1", u"C2", u"Checkin!"});
       }},
      {"cancel last scan, check in",
       [&] {
         f.Button4.click();
         scanAll({u"Checkin!"});
       }},
      {"another content, check in",
       [&] {
         scanAll({u"C3", u"Checkin!"});
       }},
      {"another carrier",
       [&] {
         scanAll({u"STS8", u"C4", u"Checkin!"});
       }},
  };
  parameters();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
    const std::size_t sent = messages().size();
    scanAll({u"STS7", u"C1", u"C2"});
    relay_->dropNextCommitAnswer(Mode::kCut);  // the answer lost, the table unreadable
    scanAll({u"Checkin!"});
    EXPECT_EQ(rows(), "C1:7:0,C2:7:0");
    EXPECT_EQ(f.Label12.text(), unknown(u"0007"));
    c.wayOut();
    settle();
    EXPECT_EQ(f.Label12.text(), unknown(u"0007"));
    EXPECT_EQ(f.Label8.text(), u"0007");
    EXPECT_EQ(station().contentCount, 2);
    EXPECT_EQ(messages().size(), sent);

    relay_->setMode(Mode::kPass);  // resolved as soon as the table opens again
    EXPECT_TRUE(secondsUntil([&] { return station().contentCount == 0; }));
    EXPECT_EQ(rows(), "C1:7:0,C2:7:0");
    EXPECT_EQ(query("SELECT GROUP_CONCAT(DISTINCT ContentCnt) FROM vyr4mdb.carriercontent"), "2");
    const auto got = messages(sent + 1);
    ASSERT_EQ(got.size(), sent + 1);
    EXPECT_EQ(got.back(), "content=2;cid=0007;");
  }
}

TEST_F(UncertainOutcomeTest, ACheckinUnknownAtCloseIsResolvedAtTheNextStart) {
  parameters();
  scanAll({u"STS7", u"C1", u"C2"});
  relay_->dropNextCommitAnswer(Mode::kCut);
  scan(u"Checkin!");
  station().Close();  // while the save waits: the program ends with its answer
  EXPECT_EQ(quits_, 0);
  settle();
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(rows(), "C1:7:0,C2:7:0");

  Station& s = restarted();
  EXPECT_EQ(s.form().Label8.text(), u"0007");
  EXPECT_EQ(s.form().Label12.text(), unknown(u"0007"));
  EXPECT_EQ(s.contentCount, 2);
  EXPECT_EQ(s.form().AdvStringGrid1.cell(3, 2), u"C2");
  relay_->setMode(Mode::kPass);
  parameters();
  EXPECT_TRUE(secondsUntil([&] { return s.contentCount == 0; }));
  EXPECT_EQ(rows(), "C1:7:0,C2:7:0");
  EXPECT_EQ(messages(1), std::vector<std::string>{"content=2;cid=0007;"});
  restarted();
  EXPECT_EQ(station().contentCount, 0);
}

TEST_F(UncertainOutcomeTest, AStationEndedWhileItsSaveCommitsOnALinkOpenedAgainEndsThatSession) {
  parameters();
  scanAll({u"STS7", u"C1", u"C2"});
  // The table's link is lost: the save opens it again and commits in a new session.
  const DbSession before = station().SQL.session();
  ASSERT_NE(before.id, 0);
  ASSERT_TRUE(server_->rootQuery("KILL " + std::to_string(before.id)));
  relay_->holdNextCommit();  // delivered after the station has ended
  scan(u"Checkin!");
  ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->commitsHeld() == 1; }));

  Station& s = restarted();  // ended without a close, as by a kill
  EXPECT_EQ(s.form().Label12.text(), unknown(u"0007"));
  parameters();
  EXPECT_TRUE(secondsUntil([&] { return s.contentCount == 0; }));
  relay_->releaseHeldCommit();  // the late COMMIT of the session the save used
  ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->heldCommitsSettled() == 1; }));
  EXPECT_EQ(rows(), "C1:7:0,C2:7:0");
  EXPECT_EQ(messages(1), std::vector<std::string>{"content=2;cid=0007;"});
}

TEST_F(UncertainOutcomeTest, ARepeatThatFindsTheCheckinStoredSaysSoWhateverItsOwnCommitDoes) {
  std::vector<std::u16string> said;
  station().setOperatorEcho([&](const std::u16string& line) { said.push_back(line); });
  parameters();
  scanAll({u"STS7", u"C1", u"C2"});
  relay_->dropNextCommitAnswer(Mode::kCut);
  scanAll({u"Checkin!"});
  EXPECT_EQ(station().form().Label12.text(), unknown(u"0007"));
  // The repeat cannot note its session on file, so its own COMMIT would be kept back.
  const std::filesystem::path pending = data_ / "Vyr4ScanApp_pending.ini";
  std::filesystem::remove(pending);
  ASSERT_TRUE(std::filesystem::create_directories(pending / "in-the-way"));
  relay_->setMode(Mode::kPass);
  EXPECT_TRUE(secondsUntil([&] { return station().contentCount == 0; }));
  EXPECT_EQ(rows(), "C1:7:0,C2:7:0");
  EXPECT_EQ(messages(1), std::vector<std::string>{"content=2;cid=0007;"});
  EXPECT_EQ(std::count(said.begin(), said.end(), TMain::kCheckinFailedText), 0);
  std::filesystem::remove_all(pending);
}

TEST_F(UncertainOutcomeTest, ACheckoutHeldAtCloseIsListedAndAppliedAfterTheNextStart) {
  struct Case {
    const char* name;
    std::function<void()> scanK1;  // K1 scanned out, its outcome not known or not applied
    std::u16string shownAtStart;
  };
  const Case cases[] = {
      {"scanned while the table is away",
       [&] {
         relay_->setMode(Mode::kCut);
         scanAll({u"K1"});
         station().Close();
       },
       text(719) + u" K1"},
      {"its marking's answer lost, the table unreadable",
       [&] {
         relay_->dropNextCommitAnswer(Mode::kCut);
         scanAll({u"K1"});
         station().Close();
       },
       text(716)},
      {"closed while its marking's COMMIT is held past the time-out",
       [&] {
         relay_->holdNextCommit();
         scan(u"K1");
         ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->commitsHeld() == 1; }));
         const int quits = quits_;
         station().Close();  // waits for the marking's outcome
         EXPECT_EQ(quits_, quits);
         ASSERT_TRUE(pumpUntil(loop_, [&] { return quits_ > quits; }));
         relay_->releaseHeldCommit();
         ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->heldCommitsSettled() == 1; }));
       },
       text(719) + u" K1"},
  };
  const std::filesystem::path held = data_ / "Vyr4ScanApp_checkout.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
    openRows();
    const std::size_t sent = messages().size();
    parameters();
    tab(TMainForm::kCheckoutTab);
    c.scanK1();
    relay_->setMode(Mode::kPass);
    EXPECT_TRUE(std::filesystem::exists(held));

    Station& s = restarted();
    EXPECT_EQ(s.form().Label13.text(), c.shownAtStart);
    parameters();
    EXPECT_TRUE(secondsUntil([&] { return rows() == "K1:7:2,K2:7:0,K3:7:10"; }));
    EXPECT_TRUE(secondsUntil([&] { return !std::filesystem::exists(held); }));
    EXPECT_EQ(s.form().AdvStringGrid2.cell(3, 1), u"K1");
    const auto got = messages(sent + 1);
    ASSERT_EQ(got.size(), sent + 1);
    EXPECT_EQ(got.back(), "contentout=1;cid=0007;");
    const std::u16string shown = restarted().form().Label13.text();  // nothing held any longer
    EXPECT_FALSE(shown.starts_with(text(716)) || shown.starts_with(text(719))) << uni2utf(shown);
  }
}

TEST_F(UncertainOutcomeTest, ACheckoutStepUnderWayWhenTheStationIsKilledIsRedoneAtTheNextStart) {
  struct Case {
    const char* name;
    int k1, k2;                     // the states of K1 and K2 (K3 is checked out)
    std::function<void()> step;     // its COMMIT held past the station's end
    const char* after;              // the rows once the next start has redone it
    std::vector<std::string> sent;  // and the reports
  };
  const Case cases[] = {
      {"a content scan's marking", 0, 0, [&] { scan(u"K1"); }, "K1:7:2,K2:7:0,K3:7:10",
       {"contentout=1;cid=0007;"}},
      {"confirm all",
       0,
       0,
       [&] {
         scanAll({u"STS7"});
         station().form().Button5.click();
       },
       "K1:7:12,K2:7:12,K3:7:10",
       {"contentout=2;cid=0007;"}},
      {"the completion", 2, 4, [&] { scan(u"STS7"); }, "K1:7:10,K2:7:12,K3:7:10",
       {"contentout=2;cid=0007;"}},
      {"a check-out by hand",
       0,
       0,
       [&] {
         tab(TMainForm::kDataTab);
         station().AdvStringGrid3ButtonClick(3, 1);
       },
       "K1:7:12,K2:7:0,K3:7:10",
       {}},
  };
  const std::filesystem::path held = data_ / "Vyr4ScanApp_checkout.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
    ASSERT_TRUE(server_->rootQuery(
        "INSERT INTO vyr4mdb.carriercontent (ContentID, CID_int, CID, State) VALUES ('K1', 7, "
        "'0007', " +
        std::to_string(c.k1) + "), ('K2', 7, '0007', " + std::to_string(c.k2) +
        "), ('K3', 7, '0007', 10)"));
    const std::size_t sent = messages().size();
    const int commits = relay_->commitsHeld();
    parameters();
    tab(TMainForm::kCheckoutTab);
    relay_->holdNextCommit();
    c.step();
    ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->commitsHeld() == commits + 1; }));

    Station& s = restarted();  // ended while the step waits, as by a kill
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_EQ(s.form().Label13.text(), text(716));
    parameters();
    EXPECT_TRUE(secondsUntil([&] { return !std::filesystem::exists(held); }));
    relay_->releaseHeldCommit();  // the late COMMIT of the ended station's session
    ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->heldCommitsSettled() == commits + 1; }));
    EXPECT_EQ(rows(), c.after);
    std::vector<std::string> expected = received();
    expected.resize(sent);
    expected.insert(expected.end(), c.sent.begin(), c.sent.end());
    EXPECT_EQ(messages(expected.size()), expected);
  }
}

TEST_F(UncertainOutcomeTest, ACheckoutByHandRedoneAfterItsRowLeftTheViewChecksThatRowOut) {
  ASSERT_TRUE(server_->rootQuery(
      "INSERT INTO vyr4mdb.carriercontent (ContentID, CID_int, CID, State) VALUES "
      "('M1', 8, '0008', 0)"));
  parameters();
  tab(TMainForm::kDataTab);
  ASSERT_EQ(station().form().AdvStringGrid3.cell(1, 1), u"M1");
  relay_->holdNextCommit();
  station().AdvStringGrid3ButtonClick(3, 1);
  ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->commitsHeld() == 1; }));
  restarted();  // ended while the check-out waits, as by a kill
  // Newer rows meanwhile: M1 is no longer among those the data view holds.
  std::string insert = "INSERT INTO vyr4mdb.carriercontent (ContentID, CID_int, State) VALUES ";
  for (int n = 1; n <= TSQL::kMaxViewRows; ++n)
    insert += (n == 1 ? "('D" : ", ('D") + std::to_string(n) + "', 1, 0)";
  ASSERT_TRUE(server_->rootQuery(insert)) << server_->error();
  parameters();
  const std::filesystem::path held = data_ / "Vyr4ScanApp_checkout.ini";
  EXPECT_TRUE(secondsUntil([&] { return !std::filesystem::exists(held); }));
  // Done by the start that redid it, not by the late COMMIT of the ended station.
  EXPECT_EQ(query("SELECT State FROM vyr4mdb.carriercontent WHERE ContentID = 'M1'"), "12");
  relay_->releaseHeldCommit();
  ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->heldCommitsSettled() == 1; }));
  EXPECT_EQ(query("SELECT State FROM vyr4mdb.carriercontent WHERE ContentID = 'M1'"), "12");
}

TEST_F(UncertainOutcomeTest, EachTabKeepsItsOwnCarrierAndSubCarrier) {
  openRows();
  parameters();
  scanAll({u"STS1", u"BAG1", u"C1"});
  tab(TMainForm::kCheckoutTab);
  scanAll({u"STS7", u"BAG9"});
  tab(TMainForm::kCheckinTab);
  EXPECT_EQ(station().form().Label8.text(), u"0001");
  scanAll({u"C2", u"Checkin!"});
  EXPECT_EQ(query("SELECT GROUP_CONCAT(ContentID, ':', CID_int, ':', SubCarrierID ORDER BY cnt) "
                  "FROM vyr4mdb.carriercontent WHERE CID_int <> 7"),
            "C1:1:BAG1,C2:1:BAG1");
  EXPECT_EQ(messages(1), std::vector<std::string>{"content=2;cid=0001;"});
}

TEST_F(UncertainOutcomeTest, ACheckoutScanThatMatchesNoOpenRowSaysSo) {
  const char16_t* const scans[] = {
      u"NOPE",  // an unknown code
      u"k1",    // a code stored otherwise
      u"STS9",  // a carrier without rows
      u"K3",    // a content already complete
      u"BAG5",  // a sub-carrier without rows
  };
  openRows();
  parameters();
  tab(TMainForm::kCheckoutTab);
  for (const char16_t* code : scans) {
    SCOPED_TRACE(uni2utf(code));
    scanAll({code});
    EXPECT_EQ(station().form().Label13.text(), text(718));
    EXPECT_EQ(station().form().AdvStringGrid2.rowCount(), 2);
  }
  EXPECT_EQ(rows(), "K1:7:0,K2:7:0,K3:7:10");
  EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(UncertainOutcomeTest, ACodeTooLongIsRefusedByAServerThatWouldCutIt) {
  ASSERT_TRUE(server_->rootQuery("SET GLOBAL sql_mode = ''"));
  const std::u16string tooLong(65, u'c');
  relay_->setMode(Mode::kCut);  // the widths are not known when the code is scanned
  parameters();
  scanAll({u"STS4", u"C0", tooLong});
  relay_->setMode(Mode::kPass);
  scanAll({u"Checkin!"});
  EXPECT_EQ(station().form().Label12.text(), text(715) + u" 64: " + tooLong);
  EXPECT_EQ(rows(), "");
  scanAll({u"Checkin!"});
  EXPECT_EQ(rows(), "C0:4:0");
}

TEST_F(UncertainOutcomeTest, AnUnknownCheckoutIsResolvedShownAndReported) {
  TMainForm& f = station().form();
  openRows();
  parameters();
  tab(TMainForm::kCheckoutTab);
  relay_->dropNextCommitAnswer(Mode::kCut);
  scanAll({u"K1"});
  EXPECT_EQ(rows(), "K1:7:2,K2:7:0,K3:7:10");
  EXPECT_EQ(f.Label13.text(), unknown(u"0007"));
  scanAll({u"K2"});  // waits for the outcome
  relay_->setMode(Mode::kPass);
  EXPECT_TRUE(secondsUntil([&] { return rows() == "K1:7:10,K2:7:10,K3:7:10"; }));
  // What settled stays said, with its carrier, in front of what followed it.
  EXPECT_EQ(f.Label13.text(), text(731) + u" 0007" + TMain::kSettledSeparator + text(689));
  EXPECT_EQ(messages(2),
            (std::vector<std::string>{"contentout=1;cid=0007;", "contentout=2;cid=0007;"}));

  // A manual check-out on the data tab, resolved alike.
  ASSERT_TRUE(server_->rootQuery(
      "INSERT INTO vyr4mdb.carriercontent (ContentID, CID_int, CID, State) VALUES "
      "('M1', 8, '0008', 0)"));
  tab(TMainForm::kDataTab);
  forms::Grid& data = f.AdvStringGrid3;
  ASSERT_EQ(data.cell(1, 4), u"M1");
  relay_->dropNextCommitAnswer(Mode::kCut);
  station().AdvStringGrid3ButtonClick(3, 4);
  settle();
  EXPECT_EQ(f.Label14.text(), text(716));
  relay_->setMode(Mode::kPass);
  EXPECT_TRUE(secondsUntil([&] { return data.cell(2, 4) == station().StateText(12); }));
  EXPECT_EQ(f.Label14.text(), text(731) + u" 0008");
  EXPECT_EQ(rows(), "K1:7:10,K2:7:10,K3:7:10,M1:8:12");
}

TEST_F(UncertainOutcomeTest, CheckoutScansMadeWhileTheDatabaseIsAwayAreKeptUntilApplied) {
  TMainForm& f = station().form();
  openRows();
  parameters();
  tab(TMainForm::kCheckoutTab);
  relay_->setMode(Mode::kCut);
  scanAll({u"K1", u"K2", u"K1"});
  EXPECT_EQ(f.Label13.text(), text(719) + u" K1 K2");
  EXPECT_EQ(rows(), "K1:7:0,K2:7:0,K3:7:10");
  relay_->setMode(Mode::kPass);
  EXPECT_TRUE(secondsUntil([&] { return rows() == "K1:7:10,K2:7:10,K3:7:10"; }));
  EXPECT_EQ(f.Label13.text(), text(689));
  EXPECT_EQ(messages(2),
            (std::vector<std::string>{"contentout=1;cid=0007;", "contentout=2;cid=0007;"}));
}

TEST_F(UncertainOutcomeTest, ACheckoutScanWhoseMarkingWasNotStoredIsKeptUntilApplied) {
  TMainForm& f = station().form();
  openRows();
  parameters();
  tab(TMainForm::kCheckoutTab);
  relay_->holdNextCommit();  // the marking's COMMIT comes late: its session is ended first
  scanAll({u"K1"});
  EXPECT_EQ(rows(), "K1:7:0,K2:7:0,K3:7:10");
  EXPECT_EQ(f.Label13.text(), text(719) + u" K1");
  relay_->releaseHeldCommit();
  ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->heldCommitsSettled() == 1; }));
  scanAll({u"K2"});  // a later scan does not push the first out of the list
  EXPECT_TRUE(secondsUntil([&] { return rows() == "K1:7:10,K2:7:10,K3:7:10"; }));
  EXPECT_EQ(f.Label13.text(), text(689));
  EXPECT_EQ(messages(2),
            (std::vector<std::string>{"contentout=1;cid=0007;", "contentout=2;cid=0007;"}));
}

}  // namespace
}  // namespace vyr4::test
