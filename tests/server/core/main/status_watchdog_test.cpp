/*
 * Tests TMain's periodic work once start-up is done: the status update, which applies values
 * handed over from other threads, fills the connection and statistics grids, trims the memos and
 * writes the heartbeat, and the host watchdog, which keeps one connected instance of each host
 * program. RunningServer brings a rig to a steady state with every host running once and an empty
 * call log, so each test sees only the calls its own ticks cause. The watchdog acts only on every
 * eleventh call, which watchdogPass supplies.
 */
#include <gtest/gtest.h>

#include <thread>

#include "fakes.h"
#include "lib/protocol/hub_frame.h"

namespace vyr4::test {
namespace {

using Lines = std::vector<std::u16string>;

// A running server whose seven hosts each run once; the watchdog's tick counter at 0.
struct RunningServer : MainWindowRig {
  RunningServer() {
    runStartup();
    finishCustomerRoutine();
    // One running instance of every host, so the watchdog starts from a state with nothing to
    // start.
    for (const auto& host : kHostPrograms) processes.running[host.executable] = 1;
    // Clearing last drops the start-up and customer-routine calls.
    log.calls.clear();
  }
  // Gives every host except index `except` one connection of its host type, with ids from 1; an
  // index out of range, such as 99, connects them all.
  void connectAllHostsBut(std::size_t except) {
    hub->types.clear();
    int id = 1;
    for (std::size_t i = 0; i < kHostPrograms.size(); ++i) {
      if (i != except) hub->types[id++] = kHostPrograms[i].hostType;
    }
  }
  // Eleven calls make exactly one watchdog pass when the tick counter starts at 0.
  void watchdogPass() {
    for (int i = 0; i < 11; ++i) main->HostWatchdog();
  }
};

// ShowFrameRate only hands the value over; Edit2 keeps its initial text until UpdateStatus runs on
// the test thread.
TEST(StatusDisplay, ShowsALinkRateHandedOverFromAnyThreadAtItsNextUpdate) {
  MainWindowRig rig;
  rig.runStartup();
  std::thread([&] { rig.main->ShowFrameRate(-2); }).join();
  EXPECT_EQ(rig.main->form().Edit2.text(), u"Edit2");
  rig.main->UpdateStatus();
  EXPECT_EQ(rig.main->form().Edit2.text(), u"-2");
}

TEST(StatusDisplay, AddsMemoLinesHandedOverFromAnyThreadAtItsNextUpdate) {
  MainWindowRig rig;
  rig.runStartup();
  std::thread([&] { rig.main->ShowMemoLine(u"from a service"); }).join();
  EXPECT_NE(rig.main->form().Memo1.lastLine(), u"from a service");
  rig.main->UpdateStatus();
  EXPECT_EQ(rig.main->form().Memo1.lastLine(), u"from a service");
}

// Two hub connections give LabeledEdit2 "2" and a grid of a header row plus two rows, while
// canConnections 1 fills LabeledEdit1.
TEST(StatusDisplay, CountsConnectionGridStatisticsAndHeartbeat) {
  MainWindowRig rig;
  rig.runStartup();
  rig.hub->types = {{3, 254}, {7, 134}};
  rig.hub->canConnections = 1;
  rig.hub->heartbeat = 4242;
  rig.main->UpdateStatus();
  MainForm& form = rig.main->form();
  EXPECT_EQ(form.LabeledEdit1.text(), u"1");
  EXPECT_EQ(form.LabeledEdit2.text(), u"2");
  EXPECT_EQ(form.AdvStringGrid1.rowCount(), 3);
  EXPECT_EQ(form.AdvStringGrid1.cell(0, 0), u"Connection-ID");
  EXPECT_EQ(form.AdvStringGrid1.cell(0, 1), u"3");
  EXPECT_EQ(form.AdvStringGrid1.cell(2, 1), u"40003");
  EXPECT_EQ(form.AdvStringGrid1.cell(3, 1), clienttypstring(254));
  EXPECT_EQ(form.AdvStringGrid1.cell(0, 2), u"7");
  EXPECT_EQ(form.AdvStringGrid1.cell(3, 2), clienttypstring(134));

  struct Row {
    int row;
    const char16_t* slot;
    const char16_t* value;
  };
  // Rows 0 to 9 hold gateway slots, rows 10 to 29 device-state slots 0 to 19, rows from 30 the
  // hub's slots (-1 except the heartbeat in slot 1), rows 50 to 54 program-service slots 0 to 4,
  // and row 55 alarm slot 0; row 56 stays empty.
  for (const Row& r : {Row{0, u"0", u"100"}, Row{9, u"9", u"109"}, Row{10, u"10", u"210"},
                       Row{29, u"29", u"229"}, Row{30, u"0", u"-1"}, Row{31, u"1", u"4242"},
                       Row{50, u"0", u"300"}, Row{54, u"4", u"304"}, Row{55, u"0", u"400"}}) {
    EXPECT_EQ(form.AdvStringGrid3.cell(0, r.row), r.slot) << r.row;
    EXPECT_EQ(form.AdvStringGrid3.cell(1, r.row), r.value) << r.row;
  }
  EXPECT_EQ(form.AdvStringGrid3.cell(0, 56), u"");

  // Seventeen updates in all produce a single heartbeat write.
  for (int i = 1; i < 17; ++i) rig.main->UpdateStatus();
  EXPECT_EQ(rig.host.heartbeats, std::vector<std::int32_t>{4242});
}

// 2001 lines are above Memo1's limit, so one update empties it; an ended hub then leaves its line
// first in the memo, closes the server and is logged under its own name.
TEST(StatusDisplay, MemosAreClearedAboveTheirLimitsAndAnEndedHubClosesTheServer) {
  MainWindowRig rig;
  rig.runStartup();
  MainForm& form = rig.main->form();
  form.Memo1.clear();
  for (int i = 0; i < 2001; ++i) form.Memo1.add(u"x");
  rig.main->UpdateStatus();
  EXPECT_EQ(form.Memo1.lineCount(), 0u);

  rig.hub->ended = true;
  rig.main->UpdateStatus();
  EXPECT_EQ(form.Memo1.lines().front(), u"CS-Thread finished!");
  EXPECT_TRUE(rig.main->closed());
  EXPECT_NE(std::find(rig.host.logLines.begin(), rig.host.logLines.end(),
                      "Kelvo4_Ovano_CS_Thread: CS-Thread finished! - Close Ovano..."),
            rig.host.logLines.end());
}

// Each case runs on a fresh server, sets the scan host's instance count and whether it is linked,
// makes one pass, and checks the kill, the start and Memo2.
TEST(HostWatchdog, DecisionTable) {
  struct Case {
    const char* what;
    int instances;
    bool connected;
    bool killed;
    bool started;
    const char16_t* memo2;
  };
  const Case cases[] = {
      {"absent is started", 0, false, false, true, nullptr},
      {"one connected is left alone", 1, true, false, false, nullptr},
      {"one not connected is killed", 1, false, true, false, u"Vyr4Scan-Host is not connected! Restart"},
      {"two instances are killed", 2, true, true, false, u"Multiple Vyr4Scan-Hosts detected...2"},
  };
  for (const Case& c : cases) {
    RunningServer server;
    const std::size_t scan = 4;
    // Index 4 is the scan host; passing 99 links every host instead.
    server.connectAllHostsBut(c.connected ? 99 : scan);
    server.processes.running["Vyr4ScanHost.exe"] = c.instances;
    server.main->form().Memo2.clear();
    server.watchdogPass();
    EXPECT_EQ(server.log.count("Vyr4ScanHost.exe.Kill"), c.killed ? 1 : 0) << c.what;
    EXPECT_EQ(server.log.count("Vyr4ScanHost.exe.Start"), c.started ? 1 : 0) << c.what;
    const Lines memo2 = server.main->form().Memo2.lines();
    if (c.memo2 != nullptr) {
      EXPECT_EQ(memo2, Lines{c.memo2}) << c.what;
    } else {
      EXPECT_TRUE(memo2.empty()) << c.what;
    }
    // Only the scan host is touched; the Quv host, linked and running once, is not killed.
    EXPECT_EQ(server.log.count("Vyr4QuvHost.exe.Kill"), 0) << c.what;  // the others stay
  }
}

// Ten calls stay silent and the eleventh makes the first pass. An unlinked history host only gets
// the waiting line on the first two passes and is killed on the third, giving three waiting lines
// and one restart line.
TEST(HostWatchdog, PassesOnlyEveryEleventhTickAndTheHistoryHostGetsGrace) {
  RunningServer server;
  server.connectAllHostsBut(kHistoryHostIndex);
  server.main->form().Memo2.clear();
  for (int i = 0; i < 10; ++i) server.main->HostWatchdog();
  EXPECT_TRUE(server.main->form().Memo2.lines().empty());

  server.main->form().Memo2.clear();
  server.main->HostWatchdog();  // first pass
  server.watchdogPass();        // second
  EXPECT_EQ(server.log.count("Vyr4HistoryHost.exe.Kill"), 0);
  server.watchdogPass();  // third: killed
  EXPECT_EQ(server.log.count("Vyr4HistoryHost.exe.Kill"), 1);
  EXPECT_EQ(server.main->form().Memo2.lines(),
            (Lines{kHistoryHostWaiting, kHistoryHostWaiting, kHistoryHostWaiting,
                   u"History-Host is not connected! Restart"}));
}

// While the customer routine runs, watchdog passes neither start the ended Quv host nor kill the
// unlinked hosts. The loop then stands in for processes that end on kill: any exe killed more
// often than started is set to 0 before each tick, and every host must end with exactly one
// instance.
TEST(HostWatchdog, LeavesTheHostsAloneWhileTheCustomerRoutineRestartsThem) {
  RunningServer server;
  server.connectAllHostsBut(99);
  server.processes.killEndsAtOnce = false;
  server.main->CustomerSelected(1);
  ASSERT_TRUE(server.main->customerRoutineBusy());  // waits for the old Quv host to end
  server.processes.running["Vyr4QuvHost.exe"] = 0;  // it has ended, the routine not yet looked
  server.hub->types.clear();                        // and the other hosts dropped their links
  server.watchdogPass();
  server.watchdogPass();
  EXPECT_EQ(server.log.count("Vyr4QuvHost.exe.Start"), 0);
  EXPECT_EQ(server.log.count("Vyr4ScanHost.exe.Kill"), 0);
  // The routine goes on as if the watchdog had not run, one new instance per host.
  for (int i = 0; i < 10000 && server.main->customerRoutineBusy(); ++i) {
    for (auto& [exe, count] : server.processes.running) {
      if (server.log.count(exe + ".Kill") > server.log.count(exe + ".Start")) count = 0;
    }
    server.clock.advanceMs(10);
    server.main->customerTimer().fire();
  }
  ASSERT_FALSE(server.main->customerRoutineBusy());
  for (const auto& host : kHostPrograms)
    EXPECT_EQ(server.processes.running[host.executable], 1) << host.executable;
}

// The cycle count is held at 5; eleven passes leave the server open and the twelfth closes it.
TEST(HostWatchdog, AHubWhoseCycleCountStaysStillIsReportedAndClosed) {
  RunningServer server;
  server.connectAllHostsBut(99);
  server.hub->cycles = 5;
  for (int pass = 0; pass < 11; ++pass) {
    server.watchdogPass();
    ASSERT_FALSE(server.main->closed()) << pass;
  }
  server.watchdogPass();
  EXPECT_TRUE(server.main->closed());
}

TEST(Accessors, ForwardCutNumbersAndReadTheWindowsCopy) {
  RunningServer server;
  TMain& main = *server.main;
  // An argument of 256 plus 7 still answers 0.
  EXPECT_EQ(main.GetCCListEntry(256 + 7), 0);
  EXPECT_EQ(main.GetFrameRate(3, 0), 30);
  // Gives 31 although the fake alone would answer 35 for these arguments, so TMain changes the
  // line before passing it on.
  EXPECT_EQ(main.GetFrameRate(3, 5), 31);
  // The fake echoes the node, so node 0x105 arrives as 5, its low byte.
  EXPECT_EQ(main.GetCCOfNode(0x105), 5);
  EXPECT_EQ(main.GetMasterCCAddress(), vyrip_stuct{0x0A000001});
  std::vector<std::uint8_t> bytes(17);
  // Seventeen bytes exceed the fake's 16-byte limit, so the transmit is refused.
  EXPECT_FALSE(main.QueueHubTransmit(3, bytes));
  main.QueueDevStateRequest("cmdref all ");
  main.QueueDevStateRequest("cmdref dev 0305");
  EXPECT_EQ(server.devState->pending, (std::vector<std::string>{"cmdref all ", "cmdref dev 0305"}))
      << "a second request does not replace the first";
  std::string list;
  EXPECT_TRUE(main.TakePopupList(list));
  EXPECT_EQ(list, "popups");
}

}  // namespace
}  // namespace vyr4::test
