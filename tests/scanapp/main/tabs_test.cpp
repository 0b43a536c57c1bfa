// The check-in, check-out and data tabs against a real MariaDB server, with their messages
// reaching a fake scan host through the real hub. Scans are typed into the form as keys.
#include <atomic>
#include <functional>
#include <thread>

#include "connection_killer.h"
#include "database_station_env.h"
#include "lib/ini/ini_values.h"
#include "scanapp/db/content_row.h"

namespace vyr4::test {
namespace {

class TabsTest : public DatabaseStationTest {
 protected:
  void SetUp() override {
    DatabaseStationTest::SetUp();
    ASSERT_TRUE(server_->rootQuery("DROP TRIGGER IF EXISTS vyr4mdb.guard"));
    parameters(server_->port());
    ASSERT_TRUE(station().SQL.IsConnected());
  }

  void scan(const std::u16string& code) {
    typeScan(station(), code);
    settle();
  }
  void scanAll(const std::vector<std::u16string>& codes) {
    for (const auto& code : codes) scan(code);
  }
  void tab(int sheet) {
    station().form().PageControl1.selectTab(sheet);
    settle();
  }
  // The messages the scan host got after the station's "newcon=", once `count` have come.
  std::vector<std::string> messages(std::size_t count) {
    pumpUntil(loop_, [&] { return scanHost_.texts(3).size() >= count + 1; });
    loop_.runFor(std::chrono::milliseconds(20));
    auto all = scanHost_.texts(3);
    all.erase(all.begin());
    return all;
  }
  // One column of every row, in `cnt` order.
  std::vector<std::string> column(const std::string& name) {
    std::vector<std::string> values;
    std::string count;
    EXPECT_TRUE(server_->rootQuery("SELECT COUNT(*) FROM vyr4mdb.carriercontent", &count))
        << server_->error();
    for (int i = 0; i < std::stoi(count); ++i) {
      std::string value;
      EXPECT_TRUE(server_->rootQuery("SELECT " + name +
                                         " FROM vyr4mdb.carriercontent ORDER BY cnt LIMIT 1 "
                                         "OFFSET " +
                                         std::to_string(i),
                                     &value))
          << server_->error();
      values.push_back(value);
    }
    return values;
  }
};

TEST_F(TabsTest, CheckinScanSequences) {
  struct Case {
    std::u16string carrierPrefix, contentPrefix;
    std::vector<std::u16string> scans;
    std::u16string carrierLabel;
    std::vector<std::string> contents;  // rows written, in order
    std::string message;                // start of the check-in message, "" for none
  };
  const Case cases[] = {
      {u"STS",
       u"",
       {u"STS00A1", u"BAG1", u"C1", u"C1", u"BAG2", u"C2", u"Checkin!"},
       u"---",
       {"C1", "C2"},
       "content=2;cid=00A1;chktime="},
      {u"STS", u"", {u"STSZZ", u"C1", u"Checkin!"}, u"FFFFFFFF", {}, ""},
      {u"STS", u"", {u"STS123456789", u"C1"}, u"FFFFFFFF", {}, ""},  // more than eight digits
      {u"STS",
       u"",
       {u"STS1", u"C1", u"STS2", u"C2", u"Checkin!"},
       u"---",
       {"C2"},
       "content=1;cid=0002;"},
      {u"STS", u"", {u"STS3", u"Checkin!"}, u"0003", {}, ""},
      {u"STS",
       u"CNT",
       {u"STS4", u"X1", u"CNT1", u"sts5", u"Checkin!"},
       u"---",
       {"CNT1"},
       "content=1;cid=0004;"},
      {u"", u"", {u"STS6", u"C1", u"Checkin!"}, u"---", {}, ""},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
    station().ResetCheckin();
    station().carrierPrefix = c.carrierPrefix;
    station().contentPrefix = c.contentPrefix;
    scanAll(c.scans);
    const std::string name = uni2utf(c.scans.front());
    EXPECT_EQ(station().form().Label8.text(), c.carrierLabel) << name;
    EXPECT_EQ(column("ContentID"), c.contents) << name;
    if (!c.message.empty()) ++sent;
    const auto got = messages(sent);
    ASSERT_EQ(got.size(), sent) << name;
    if (!c.message.empty()) {
      EXPECT_EQ(got.back().rfind(c.message, 0), 0u) << got.back();
    }
  }
  // The first case's rows in every column.
  ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
  station().carrierPrefix = u"STS";
  station().contentPrefix = u"";
  scanAll({u"STS00A1", u"BAG1", u"C1", u"BAG2", u"C2"});
  EXPECT_EQ(station().form().AdvStringGrid1.cell(2, 1), u"BAG1");
  EXPECT_EQ(station().form().AdvStringGrid1.cell(3, 2), u"C2");
  station().form().Button1.click();
  settle();
  EXPECT_EQ(column("CID"), (std::vector<std::string>{"00A1", "00A1"}));
  EXPECT_EQ(column("CID_int"), (std::vector<std::string>{"161", "161"}));
  EXPECT_EQ(column("TAN"), (std::vector<std::string>{"00000000", "00000000"}));
  EXPECT_EQ(column("ContentCnt"), (std::vector<std::string>{"2", "2"}));
  EXPECT_EQ(column("SubCarrierID"), (std::vector<std::string>{"BAG1", "BAG2"}));
  EXPECT_EQ(column("CheckinLocation"), (std::vector<std::string>{"Lab", "Lab"}));
  EXPECT_EQ(column("CheckinName"), (std::vector<std::string>{"Anna", "Anna"}));
  EXPECT_EQ(column("CheckoutName"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(column("Checkout"),
            (std::vector<std::string>{"1899-12-30 00:00:00", "1899-12-30 00:00:00"}));
  EXPECT_EQ(column("Checkin")[0], uni2utf(station().basic().ZeitString_log(clock_.now())));
  EXPECT_EQ(column("State"), (std::vector<std::string>{"0", "0"}));
}

TEST_F(TabsTest, CancelLastAndTwentyContents) {
  scanAll({u"STS7", u"A"});
  station().Button4Click();
  EXPECT_EQ(station().contentCount, 0);
  EXPECT_EQ(station().form().AdvStringGrid1.cell(3, 1), u"");
  scanAll({u"A", u"B", u"C"});
  station().Button4Click();
  EXPECT_EQ(station().contentCount, 2);
  EXPECT_EQ(station().form().AdvStringGrid1.rowCount(), 3);
  for (int i = 0; i < 20; ++i) scan(u"K" + utf2uni(std::to_string(i)));
  station().Button4Click();
  scan(u"K19");
  scan(u"Checkin!");
  EXPECT_EQ(column("ContentCnt"), std::vector<std::string>(22, "22"));
  station().ResetCheckin();
  ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
  scan(u"STS8");
  for (int i = 0; i < 20; ++i) scan(u"K" + utf2uni(std::to_string(i)));
  scan(u"Checkin!");
  EXPECT_EQ(column("ContentCnt"), std::vector<std::string>(20, "20"));
  const auto got = messages(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].rfind("content=20;cid=0008;", 0), 0u);
}

TEST_F(TabsTest, AFailedCheckinWritesNothingKeepsTheListAndSucceedsLater) {
  ASSERT_TRUE(server_->rootQuery(
      "CREATE TRIGGER vyr4mdb.guard BEFORE INSERT ON vyr4mdb.carriercontent FOR EACH ROW "
      "IF NEW.ContentID = 'Cbad' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no'; END IF"));
  scanAll({u"STS9", u"A", u"B", u"Cbad"});
  scan(u"Checkin!");
  EXPECT_TRUE(column("ContentID").empty());
  EXPECT_EQ(station().contentCount, 3);
  EXPECT_EQ(station().form().Label12.text(), TMain::kCheckinFailedText);
  EXPECT_TRUE(messages(0).empty());
  station().Button4Click();  // the bad code goes; the next scan clears the failure text
  scan(u"A");
  EXPECT_NE(station().form().Label12.text(), TMain::kCheckinFailedText);

  server_->stop();
  station().Button1Click();
  settle();
  EXPECT_EQ(station().contentCount, 2);
  ASSERT_TRUE(server_->start());
  station().Button1Click();
  settle();
  EXPECT_EQ(column("ContentID"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(station().contentCount, 0);
  EXPECT_EQ(messages(1).size(), 1u);
}

TEST_F(TabsTest, CheckoutMarksReportsAndCompletes) {
  scanAll({u"STS5", u"C1", u"C2", u"C'3", u"Checkin!", u"STS6", u"D1", u"Checkin!"});
  tab(TMainForm::kCheckoutTab);
  TMainForm& f = station().form();
  clock_.advanceMs(60000);
  scan(u"C1");
  EXPECT_EQ(f.Label13.text(), u"3");
  EXPECT_EQ(f.AdvStringGrid2.rowCount(), 4);
  EXPECT_FALSE(f.AdvStringGrid2.cellButton(6, 1).has_value());  // C1 scanned out
  EXPECT_TRUE(f.AdvStringGrid2.cellButton(6, 2).has_value());
  EXPECT_EQ(f.AdvStringGrid2.cell(7, 1), station().StateText(2));
  scan(u"C1");  // the same count again: nothing more
  scan(u"c1");  // case counts: finds nothing
  EXPECT_EQ(f.AdvStringGrid2.rowCount(), 2);
  scan(u"C1 ");
  EXPECT_EQ(f.AdvStringGrid2.rowCount(), 2);

  // Another program sets bits 0 and 4 meanwhile; confirming keeps them.
  scan(u"STS5");
  ASSERT_TRUE(server_->rootQuery(
      "UPDATE vyr4mdb.carriercontent SET State = State | 17 WHERE ContentID = 'C2'"));
  station().AdvStringGrid2ButtonClick(6, 2);
  settle();
  scan(u"C'3");  // a quote inside the code
  EXPECT_EQ(f.Label13.text(), station().basic().gettext(689, false));
  // C2 is no longer open (bit 4): it stays out of the completion, with its bits.
  EXPECT_EQ(column("State"), (std::vector<std::string>{"10", "21", "10", "0"}));
  EXPECT_EQ(column("CheckoutLocation")[1], "Lab");

  scan(u"D1");  // another carrier at count 1 is reported too
  auto got = messages(5);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[2],
            "contentout=1;cid=0005;chktime=" + generalFloatText(46000.5 + 60.0 / 86400) + ";");
  for (auto& message : got) message = message.substr(0, message.find("chktime="));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "content=3;cid=0005;", "content=1;cid=0006;", "contentout=1;cid=0005;",
                     "contentout=2;cid=0005;",  // completion at the same count: once
                     "contentout=1;cid=0006;"}));
}

TEST_F(TabsTest, CheckoutEdgeCases) {
  scanAll({u"STS10", u"X", u"Y", u"Z", u"W", u"Checkin!", u"STS11", u"X", u"Checkin!", u"STS12",
           u"A", u"B", u"Checkin!"});
  ASSERT_TRUE(
      server_->rootQuery("UPDATE vyr4mdb.carriercontent SET State = 4 WHERE ContentID = 'Y'"));
  ASSERT_TRUE(
      server_->rootQuery("UPDATE vyr4mdb.carriercontent SET State = 8 WHERE ContentID = 'Z'"));
  tab(TMainForm::kCheckoutTab);
  TMainForm& f = station().form();
  forms::Grid& grid = f.AdvStringGrid2;
  scan(u"X");                     // in two carriers: the lower cnt's carrier
  ASSERT_EQ(grid.rowCount(), 4);  // X, Y, W; Z is complete and never listed
  EXPECT_EQ(grid.cell(1, 1), u"0010");
  EXPECT_EQ(grid.cell(3, 2), u"Y");
  EXPECT_FALSE(grid.cellButton(6, 2).has_value());  // State 4: no button here
  EXPECT_NE(grid.cell(5, 1), u"---");               // checked out just now
  clock_.advanceMs(8u * 86400u * 1000u);
  scan(u"STS10");
  EXPECT_EQ(grid.cell(5, 1), u"---");  // eight days ago
  scan(u"STS0");                       // carrier 0 is no carrier: nothing found
  EXPECT_EQ(grid.rowCount(), 2);
  EXPECT_EQ(f.Label13.text(), station().basic().gettext(TMain::kTextNoMatch, false));

  // A report due while the link was down goes out as soon as the link is back, once.
  // newcon, three check-ins, one report ("contentout=2", X and Y dealt with)
  ASSERT_TRUE(pumpUntil(loop_, [&] { return scanHost_.texts(3).size() == 5; }));
  const std::size_t before = 5;
  station().closing = true;  // no reconnect for now
  station().OvCon.Disconnect();
  ASSERT_TRUE(pumpUntil(loop_, [&] { return station().OvCon.OvConnect.Connected() == 0; }));
  scan(u"A");
  station().closing = false;
  station().OvCon.Connect();
  ASSERT_TRUE(pumpUntil(loop_, [&] { return scanHost_.texts(3).size() >= before + 2; }))
      << scanHost_.texts(3).back();
  EXPECT_EQ(scanHost_.texts(3)[before].rfind("newcon=", 0), 0u);
  EXPECT_EQ(scanHost_.texts(3).back().rfind("contentout=1;cid=0012;", 0), 0u);
  scan(u"A");  // the same count: not reported again
  loop_.runFor(std::chrono::milliseconds(50));
  EXPECT_EQ(scanHost_.texts(3).size(), before + 2);

  tab(TMainForm::kDataTab);
  forms::Grid& data = f.AdvStringGrid3;
  ASSERT_EQ(data.rowCount(), 8);
  EXPECT_TRUE(data.cellButton(3, 2).has_value());   // Y, State 4
  EXPECT_FALSE(data.cellButton(3, 3).has_value());  // Z, State 8

  server_->stop();  // the table cannot be opened: the tab lists the scan and reports nothing
  tab(TMainForm::kCheckoutTab);
  scan(u"X");
  EXPECT_EQ(f.Label13.text(), station().basic().gettext(TMain::kTextUnapplied, false) + u" X");
  loop_.runFor(std::chrono::milliseconds(20));
  EXPECT_EQ(scanHost_.texts(3).size(), before + 2);
  ASSERT_TRUE(server_->start());

  station().location = u"Ward 2";  // confirm all, once the table is back
  scan(u"STS12");
  f.Button5.click();
  settle();
  std::string locations;
  server_->rootQuery(
      "SELECT GROUP_CONCAT(CheckoutLocation, ':', State ORDER BY cnt) FROM vyr4mdb.carriercontent "
      "WHERE CID_int = 18",
      &locations);
  // A was scanned out before (its State stays, its checker is written again), B is confirmed.
  EXPECT_EQ(locations, "Ward 2:10,Ward 2:12");
}

// Four open rows of carrier 7 (K1 to K4 with the given states) and a trigger on updates.
void fourRows(MariaDbServer& server, const std::string& states, const std::string& trigger) {
  std::string insert = "INSERT INTO vyr4mdb.carriercontent (ContentID, CID_int, CID, State) VALUES";
  for (int k = 1; k <= 4; ++k) {
    insert += std::string(k == 1 ? " " : ", ") + "('K" + std::to_string(k) + "', 7, '0007', " +
              states[static_cast<std::size_t>(k - 1)] + ")";
  }
  ASSERT_TRUE(server.rootQuery(insert)) << server.error();
  // Counts the updates of K3 outside every transaction: a sequence is never rolled back.
  ASSERT_TRUE(server.rootQuery("CREATE OR REPLACE SEQUENCE vyr4mdb.k3updates"));
  ASSERT_TRUE(server.rootQuery(
      "CREATE TRIGGER vyr4mdb.guard BEFORE UPDATE ON vyr4mdb.carriercontent FOR EACH ROW " +
      trigger))
      << server.error();
}

// The first update of K3 sleeps (long enough to be killed); later ones run through.
constexpr char kSleepOnK3[] =
    "IF NEW.ContentID = 'K3' AND NEXTVAL(vyr4mdb.k3updates) = 1 THEN "
    "DO GET_LOCK('vyr4_test_sleeping', 0); DO SLEEP(8); END IF";

TEST_F(TabsTest, AChangeOfSeveralRowsIsWholeOrNoneWhenTheLinkDiesInsideIt) {
  struct Case {
    const char* name;
    std::string states;       // of K1..K4 before
    bool confirmAll;          // else the scan of K4 completes the carrier
    bool reconnects;          // else the station cannot connect again
    std::string statesAfter;  // of K1..K4
    bool reported;            // "contentout=4;cid=0007;" reached the scan host
  };
  const Case cases[] = {
      {"completion, run again on a new link", "2220", false, true, "10,10,10,10", true},
      {"completion, no new link", "2220", false, false, "2,2,2,2", false},
      {"confirm all, run again on a new link", "0000", true, true, "12,12,12,12", true},
      {"confirm all, no new link", "0000", true, false, "0,0,0,0", false},
  };
  TMainForm& f = station().form();
  tab(TMainForm::kCheckoutTab);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
    ASSERT_TRUE(server_->rootQuery("DROP TRIGGER IF EXISTS vyr4mdb.guard"));
    station().lastProcessedCount = 0;
    station().SQL.ConnectDatabase(u"", u"127.0.0.1", utf2uni(std::to_string(server_->port())));
    settle();
    ASSERT_TRUE(station().SQL.IsConnected());
    const std::size_t sent = scanHost_.texts(3).size();
    fourRows(*server_, c.states, kSleepOnK3);
    {
      // Without a new link: the password the station reads at every connect is wrong by then.
      ConnectionKiller killer(*server_, [&] {
        if (!c.reconnects) password("wrong");
      });
      if (c.confirmAll) {
        scan(u"STS7");
        f.Button5.click();
        settle();
      } else {
        scan(u"K4");
      }
      EXPECT_TRUE(killer.join());
    }
    password("pw");
    std::string states;
    server_->rootQuery("SELECT GROUP_CONCAT(State ORDER BY cnt) FROM vyr4mdb.carriercontent",
                       &states);
    EXPECT_EQ(states, c.statesAfter);
    EXPECT_EQ(f.Label13.text(), c.reported ? station().basic().gettext(689, false)
                                           : std::u16string(TMain::kCheckoutFailedText));
    loop_.runFor(std::chrono::milliseconds(50));
    std::vector<std::string> reports;
    for (std::size_t i = sent; i < scanHost_.texts(3).size(); ++i) {
      const std::string text = scanHost_.texts(3)[i];
      if (text.rfind("contentout=", 0) == 0) reports.push_back(text.substr(0, text.find("chk")));
    }
    if (c.reported) {
      ASSERT_TRUE(pumpUntil(loop_, [&] {
        return scanHost_.texts(3).size() > sent &&
               scanHost_.texts(3).back().rfind("contentout=4;cid=0007;", 0) == 0;
      }));
    } else {
      EXPECT_TRUE(reports.empty()) << reports.front();
    }
  }
}

TEST_F(TabsTest, ACompletionTheServerRefusesIsShownAndNotReported) {
  fourRows(*server_, "2220",
           "IF NEW.State & 8 AND NEW.ContentID = 'K3' THEN "
           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'not yet'; END IF");
  tab(TMainForm::kCheckoutTab);
  scan(u"K4");
  std::string states;
  server_->rootQuery("SELECT GROUP_CONCAT(State ORDER BY cnt) FROM vyr4mdb.carriercontent",
                     &states);
  EXPECT_EQ(states, "2,2,2,2");  // K4 scanned out; none complete
  TMainForm& f = station().form();
  EXPECT_EQ(f.Label13.text(), TMain::kCheckoutFailedText);
  EXPECT_EQ(f.AdvStringGrid2.rowCount(), 5);  // the rows as stored
  EXPECT_EQ(f.AdvStringGrid2.cell(7, 4), station().StateText(2));
  EXPECT_TRUE(messages(0).empty());
  EXPECT_TRUE(station().SQL.IsConnected());  // a refusal is no lost link

  ASSERT_TRUE(server_->rootQuery("DROP TRIGGER vyr4mdb.guard"));
  scan(u"K4");  // allowed now: complete and reported
  EXPECT_EQ(f.Label13.text(), station().basic().gettext(689, false));
  const auto got = messages(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("contentout=4;cid=0007;", 0), 0u);
}

TEST_F(TabsTest, CharactersBeyondTheBasicPlaneRoundTripThroughTheDatabase) {
  const std::u16string grin = {char16_t(0xD83D), char16_t(0xDE00)};
  station().userName = u"A" + grin;
  station().location = std::u16string(u"L") + char16_t(0xDC00);  // a lone surrogate
  scanAll({u"STS9", u"X" + grin, u"Checkin!"});
  std::string hex;
  server_->rootQuery(
      "SELECT CONCAT_WS(',', HEX(ContentID), HEX(CheckinName), "
      "HEX(CheckinLocation)) FROM vyr4mdb.carriercontent",
      &hex);
  EXPECT_EQ(hex, "58F09F9880,41F09F9880,4CEFBFBD");
  std::string valid;
  server_->rootQuery("SELECT CHAR_LENGTH(ContentID) FROM vyr4mdb.carriercontent", &valid);
  EXPECT_EQ(valid, "2");  // one character beyond the basic plane, as the server sees it

  tab(TMainForm::kCheckoutTab);
  scan(u"X" + grin);  // found by its code, byte for byte
  EXPECT_EQ(station().form().AdvStringGrid2.cell(3, 1), u"X" + grin);
  tab(TMainForm::kDataTab);
  EXPECT_EQ(station().form().AdvStringGrid3.cell(8, 1), u"A" + grin);
  EXPECT_EQ(station().form().AdvStringGrid3.cell(7, 1), u"L\uFFFD");
}

TEST_F(TabsTest, DataViewsAndManualCheckout) {
  std::string insert = "INSERT INTO vyr4mdb.carriercontent (ContentID, CID_int, State) VALUES ";
  for (int n = 1; n <= 2500; ++n) {
    insert += (n == 1 ? "('D" : ", ('D") + std::to_string(n) + "', 1, " +
              (n == 2500  ? "16"
               : n > 2400 ? "8"
                          : "0") +
              ")";
  }
  ASSERT_TRUE(server_->rootQuery(insert)) << server_->error();
  tab(TMainForm::kDataTab);
  forms::Grid& grid = station().form().AdvStringGrid3;
  ASSERT_EQ(grid.rowCount(), 2001);
  EXPECT_EQ(grid.cell(0, 1), u"501");
  EXPECT_EQ(grid.cell(0, 2000), u"2500");
  EXPECT_EQ(grid.scrollTarget(), 2000);
  EXPECT_FALSE(grid.cellButton(3, 2000).has_value());  // State 16
  station().form().Button7.click();
  settle();
  EXPECT_EQ(grid.rowCount(), 2001);
  EXPECT_EQ(grid.cell(0, 2000), u"2400");
  station().form().Button8.click();
  settle();
  EXPECT_EQ(grid.rowCount(), 2);
  EXPECT_EQ(grid.cell(1, 1), u"D2500");

  station().form().Button6.click();
  settle();
  station().rights = 0;
  station().AdvStringGrid3ButtonClick(3, 1990);
  EXPECT_EQ(station().form().Label14.text(), station().basic().gettext(703, false));
  station().rights = TMain::kRightScan;
  station().AdvStringGrid3ButtonClick(3, 1990);
  settle();
  std::string state;
  std::string complete;
  server_->rootQuery("SELECT State FROM vyr4mdb.carriercontent WHERE cnt = 2490", &state);
  server_->rootQuery(
      "SELECT CheckoutComplete = Checkout FROM vyr4mdb.carriercontent WHERE cnt = 2490", &complete);
  EXPECT_EQ(state, "12");
  EXPECT_EQ(complete, "1");
  EXPECT_FALSE(grid.cellButton(3, 1990).has_value());
}

}  // namespace
}  // namespace vyr4::test
