/*
 * Drives the scheduler window end to end through TMain, using a fake process list, a host that
 * counts restore, save, hide and quit calls, a manual clock and a real event loop. start builds
 * TMain from six arguments and runs FormCreate and FormActivate. The tests then fire the form's
 * timers by hand: Boot four times, then Timer1 and SendMa. Between firings they pump the loop so
 * that socket traffic with a TestHub or a bare TcpServer can happen. Editor objects connect to the
 * same hub as clients of TMain's client type and collect the texts they receive, so whole reply
 * sequences can be checked from the far end.
 */
#include "scheduler/main/tmain.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>

#include "lib/hubclient/hub_client_link.h"
#include "lib/text/convert.h"
#include "lib/time/datetime.h"
#include "platform/net/tcp_server.h"
#include "tests/fixtures/hang_deadline.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/fixtures/test_hub.h"
#include "tests/lib/basic/basic_env.h"

namespace vyr4::scheduler {
namespace {

using namespace std::chrono_literals;

// Stands in for the system process table; tests edit entries between ticks to make the watched
// process appear, move or vanish.
class ListedProcesses final : public ProcessList {
 public:
  std::vector<ProcessEntry> entries;
  std::vector<ProcessEntry> snapshot() const override { return entries; }
};

// Counts each call the window makes on its host, so tests can check that boot restores the form
// once, that evaluation hides the window and that the close delay saves and quits.
class RecordingHost : public WindowHost {
 public:
  void RestoreForm(forms::Form&) override { ++restored; }
  void SaveForm(forms::Form&) override { ++saved; }
  std::u16string Version() override { return u"V 4.0.0.0"; }
  void HideWindow() override { ++hidden; }
  void Quit() override { ++quits; }
  int restored = 0, saved = 0, hidden = 0, quits = 0;
};

// A remote editor: a hub client of type 29 that keeps every text it receives.
class Editor {
 public:
  // Connects at construction and stays linked while the Editor lives; client_ is declared before
  // link_, so it is already built when link_ receives it.
  Editor(plat::EventLoop& loop, std::uint16_t port) : link_(loop, client_) {
    client_.ClTyp = TMain::kClientType;
    client_.OnDataAvailable = [this](TVyr4xOvConnect& c) {
      vyr4csdatamsg msg;
      // Drains every message queued on the connection; only type 3 frames are kept as texts,
      // others are read and dropped.
      while (c.getdata(msg) >= 0) {
        if (msg.msgtype == 3) texts.push_back(msg.data);
      }
    };
    link_.connect("127.0.0.1", port);
  }
  // The tests take state 3 as the point where the hub has identified this client and will route
  // its texts.
  bool identified() const { return client_.Connected() == 3; }
  bool send(const std::string& text) { return link_.send(client_.dataout(text)); }

  std::vector<std::string> texts;

 private:
  TVyr4xOvConnect client_;
  HubClientLink link_;
};

class SchedulerWindow : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Pid 77 under the expected program name keeps the presence check satisfied, so the window
    // does not start closing unless a test edits the list.
    processes_.entries.push_back({77, "/opt/kelvo/Vyr4Ovano", "Vyr4Ovano"});
  }
  // Replaces any earlier TMain; the returned reference stays valid until the next start or the
  // fixture's end.
  TMain& start(std::vector<std::u16string> args) {
    main_ = std::make_unique<TMain>(MainDeps{loop_, host_, clock_, processes_, std::move(args)});
    main_->FormCreate();
    main_->FormActivate();
    return *main_;
  }
  std::vector<std::u16string> argsFor(std::uint16_t port) {
    // Six arguments: host, port, two zeros, the temporary data folder and a zero; an empty data
    // folder makes the window arm its own close instead of booting.
    return {u"127.0.0.1", utf2uni(std::to_string(port)), u"0", u"0", utf2uni(dir_.string()), u"0"};
  }
  // Runs the loop until `done` holds or a deadline only a hang misses has passed.
  bool pumpUntil(const std::function<bool()>& done) {
    // A wall-clock deadline rather than a tick count, so slow machines still pass while a stuck
    // exchange fails instead of hanging the suite.
    const auto deadline = std::chrono::steady_clock::now() + test::kHangDeadline;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop_.runFor(2ms);
    }
    return true;
  }
  // Boots and ticks Timer1 until the link is identified.
  void bootAndConnect() {
    // Four Boot ticks walk init, host connect, loading and end; as the reconnect test shows, the
    // second of the following Timer1 ticks is the one that starts the first connect attempt.
    for (int i = 0; i < 4; ++i) main_->form().Boot.fire();
    main_->form().Timer1.fire();
    main_->form().Timer1.fire();
    ASSERT_TRUE(pumpUntil([&] { return main_->ovcon().OvConnect.Connected() == 3; }));
    // One more tick after identification is needed before SendMa is enabled, which the assertion
    // checks.
    main_->form().Timer1.fire();
    ASSERT_TRUE(main_->form().SendMa.enabled());
  }
  // Runs the reply machine and the loop until `done` holds.
  bool serveUntil(const std::function<bool()>& done) {
    return pumpUntil([&] {
      // SendMa is fired on every pump so the reply machine gets a turn between loop slices;
      // without it, queued replies would never leave.
      main_->form().SendMa.fire();
      return done();
    });
  }
  std::vector<std::u16string> memo() const { return main_->form().Memo1.lines(); }
  bool logged(const std::u16string& line) const {
    const auto lines = memo();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  plat::EventLoop loop_;
  // Wednesday 10 December 2025 at 10:07 is minute 607, or five-minute step 121, which is slot 15
  // bit 1; that is the bit deciding every evaluation in these tests.
  ManualClock clock_{*encodeDateTime({2025, 12, 10, 10, 7, 0, 0}), 1};
  ListedProcesses processes_;
  RecordingHost host_;
  std::unique_ptr<TMain> main_;
};

TEST_F(SchedulerWindow, BootsInFourStepsAndEvaluatesFromTheNextTick) {
  // An empty host and a non-numeric port do not stop the boot sequence; the folder argument comes
  // back with a slash appended.
  TMain& main = start({u"", u"x", u"0", u"0", utf2uni(dir_.string()), u"0"});
  EXPECT_EQ(main.form().caption(), u"Lumora4 Scheduler Host   V 4.0.0.0");
  EXPECT_EQ(main.dataFolder(), utf2uni(dir_.string()) + u"/");
  EXPECT_EQ(host_.restored, 1);
  EXPECT_EQ(main.form().StringGrid1.cell(0, 0), u"Schedule#");
  EXPECT_FALSE(main.ovcon().LoginRefresh.enabled());
  // The holiday files are written after FormCreate but before the third Boot tick, which is the
  // step that loads them.
  testing::TempFolderTest::write(dir_ / kRecurringFile, "10.12\r\n");
  testing::TempFolderTest::write(dir_ / kVariableFile, "");
  const std::vector<std::u16string> boot = {u"Boot... init", u"Boot... start host-connect",
                                            u"Boot... load schedules and holidays", u"Boot... end"};
  for (std::size_t i = 0; i < boot.size(); ++i) {
    main.form().Boot.fire();
    EXPECT_EQ(main.form().Memo1.lastLine(), boot[i]);
    // Timer1 is on from the second boot step onwards, together with the host connect step.
    EXPECT_EQ(main.form().Timer1.enabled(), i >= 1);
    if (i == 2) {
      EXPECT_EQ(main.store()->recurring().size(), 1u);
    }
  }
  EXPECT_FALSE(main.form().Boot.enabled());
  EXPECT_TRUE(main.evaluationOn());
  EXPECT_FALSE(std::filesystem::exists(dir_ / kActiveFile));
  // Byte 120 is slot 15 in column 0, the holiday column, and bit 1 is step 121. Today, 10.12, is
  // in the recurring list, so the holiday column decides and schedule 4 turns on.
  main.store()->schedule(4)[120] = 0x02;  // holiday column, 10:07
  main.form().Timer1.fire();
  // The active file holds one byte per schedule, 512 in all; boot does not create it, the first
  // Timer1 evaluation does.
  std::string expected(512, '\0');
  expected[4] = 1;
  EXPECT_EQ(read(dir_ / kActiveFile), expected);
  // Grid rows are one-based: schedule 4 is shown on row 5, schedule 511 on row 512.
  EXPECT_EQ(main.form().StringGrid1.cell(0, 5), u"5");
  EXPECT_EQ(main.form().StringGrid1.cell(1, 5), u"On");
  EXPECT_EQ(main.form().StringGrid1.cell(1, 512), u"Off");
  EXPECT_EQ(host_.hidden, 1);
  EXPECT_TRUE(main.form().Timer1.enabled());
}

TEST_F(SchedulerWindow, AMissingDataFolderClosesAfterFiveSeconds) {
  TMain& main = start({u"127.0.0.1", u"6162", u"0", u"0", u"", u"0"});
  EXPECT_EQ(memo(),
            (std::vector<std::u16string>{u"Start...", u"Par5= ", u"Wrong Parameter3! -> Close"}));
  EXPECT_FALSE(main.form().Boot.enabled());
  // A bad folder leaves three memo lines, skips Boot and arms a five-second close; quitting waits
  // for that timer, which also saves the form.
  ASSERT_TRUE(main.form().CloseDelay.enabled());
  EXPECT_EQ(main.form().CloseDelay.interval(), 5000);
  EXPECT_EQ(host_.quits, 0);
  main.form().CloseDelay.fire();
  EXPECT_EQ(host_.quits, 1);
  EXPECT_EQ(host_.saved, 1);
}

TEST_F(SchedulerWindow, WithoutTheCentralServerItClosesAfterOneSecond) {
  TMain& main = start(argsFor(1));
  for (int i = 0; i < 4; ++i) main.form().Boot.fire();
  main.form().Timer1.fire();
  EXPECT_EQ(host_.hidden, 1);
  // A process with the same name in another folder still counts as present.
  processes_.entries = {{78, "/srv/elsewhere/Vyr4Ovano", "Vyr4Ovano"}};  // any folder will do
  main.form().Timer1.fire();
  EXPECT_TRUE(main.form().Timer1.enabled());
  EXPECT_FALSE(main.form().CloseDelay.enabled());
  // With no matching process, Timer1 stops and a one-second close is armed; closing also closes
  // the active file.
  processes_.entries.clear();
  main.form().Timer1.fire();
  EXPECT_EQ(main.form().Memo1.lastLine(), u"Ovano not present! -> Close");
  EXPECT_FALSE(main.form().Timer1.enabled());
  EXPECT_EQ(main.form().CloseDelay.interval(), 1000);
  main.form().CloseDelay.fire();
  EXPECT_EQ(host_.quits, 1);
  EXPECT_FALSE(main.store()->activeFileOpen());
}

TEST_F(SchedulerWindow, ALinkThatNeverIdentifiesIsDroppedAtTheEleventhTickAndRetried) {
  // Accepts but never speaks, so the window's link connects but is never identified.
  plat::TcpServer silent(loop_);
  int accepted = 0;
  int closed = 0;
  plat::TcpServerHandlers handlers;
  handlers.onConnected = [&](plat::ConnectionId) { ++accepted; };
  handlers.onDisconnected = [&](plat::ConnectionId, int, const std::string&) { ++closed; };
  silent.setHandlers(std::move(handlers));
  ASSERT_TRUE(silent.listen(0, "127.0.0.1"));
  TMain& main = start(argsFor(silent.localPort()));
  main.form().Boot.fire();
  main.form().Boot.fire();
  const auto reconnects = [&] {
    const std::vector<std::u16string> lines = memo();
    return std::count(lines.begin(), lines.end(), u"Reconnect - 1...");
  };
  // The first Timer1 tick after boot does not connect; the second logs the first reconnect
  // attempt.
  main.form().Timer1.fire();
  EXPECT_EQ(reconnects(), 0);
  main.form().Timer1.fire();
  EXPECT_EQ(reconnects(), 1);
  ASSERT_TRUE(pumpUntil([&] { return accepted == 1 && main.ovcon().OvConnect.Connected() != 0; }));
  // Ticks 3 to 12 leave the unidentified link alone; the short run lets any close reach the server
  // before checking.
  for (int tick = 3; tick <= 12; ++tick) main.form().Timer1.fire();
  loop_.runFor(20ms);
  EXPECT_EQ(closed, 0);
  // Tick 13 drops the link, and the server sees the close.
  main.form().Timer1.fire();  // the eleventh tick after the connect
  ASSERT_TRUE(pumpUntil([&] { return closed == 1 && main.ovcon().OvConnect.Connected() == 0; }));
  EXPECT_TRUE(logged(u"Connection1-Disconnected"));
  // Eleven more ticks, 14 to 24, pass before the second attempt is logged and accepted.
  for (int tick = 14; tick <= 24; ++tick) main.form().Timer1.fire();
  EXPECT_EQ(reconnects(), 2);
  EXPECT_TRUE(pumpUntil([&] { return accepted == 2; }));
}

TEST_F(SchedulerWindow, AnEditorGetsTheWholeDataSetThroughTheHub) {
  test::TestHub hub(systemClock());
  ASSERT_NE(hub.port(), 0);
  start(argsFor(hub.port()));
  testing::TempFolderTest::write(dir_ / kRecurringFile, "25.12\r\n26.12\r\n");
  bootAndConnect();
  EXPECT_TRUE(main_->form().CheckBox1.checked());
  EXPECT_TRUE(logged(u"Connection-Available"));
  // A ';' at the start of schedule 511 checks that the frame carries the 288 raw bytes as they
  // are, even when they contain the field separator.
  main_->store()->schedule(511)[0] = ';';
  Editor first(loop_, hub.port());
  Editor second(loop_, hub.port());
  ASSERT_TRUE(pumpUntil([&] { return first.identified() && second.identified(); }));
  first.send("ScheduleReq=1;");
  second.send("ScheduleReq=1;");
  // Each editor expects 515 texts. These are clear recurring, one text with both recurring
  // holidays, clear variable (no set text, since that list is empty), then 512 schedules numbered
  // 0000 to 0511.
  ASSERT_TRUE(serveUntil([&] { return first.texts.size() >= 515 && second.texts.size() >= 515; }));
  for (const Editor* editor : {&first, &second}) {
    const std::vector<std::string>& t = editor->texts;
    ASSERT_EQ(t.size(), 515u);
    EXPECT_EQ(t[0], "ClearRepHoliday=1;");
    EXPECT_EQ(t[1], "SetRepHoliday=25.12;SetRepHoliday=26.12;");
    EXPECT_EQ(t[2], "ClearVarHoliday=1;");
    EXPECT_EQ(t[3], "SetSchedule=0000;Data=" + std::string(288, '\0') + ";");
    std::string last(288, '\0');
    last[0] = ';';
    EXPECT_EQ(t[514], "SetSchedule=0511;Data=" + last + ";");
  }
}

// The hub link goes while an editor's sequence is under way: the sequence ends with it, for
// the editor's number may be another's when the link is back. An editor that asks on the new
// link gets its whole sequence, and the first gets nothing more than what was on its way.
TEST_F(SchedulerWindow, ALostLinkEndsTheSequencesUnderWay) {
  test::TestHub hub(systemClock());
  ASSERT_NE(hub.port(), 0);
  start(argsFor(hub.port()));
  bootAndConnect();
  Editor first(loop_, hub.port());
  ASSERT_TRUE(pumpUntil([&] { return first.identified(); }));
  first.send("ScheduleReq=1;");
  ASSERT_TRUE(serveUntil([&] { return first.texts.size() >= 10; }));
  // Drops the host link mid-sequence, about ten texts into the 515.
  main_->ovcon().Disconnect();
  ASSERT_TRUE(pumpUntil([&] { return main_->ovcon().OvConnect.Connected() == 0; }));
  EXPECT_TRUE(logged(u"Connection1-Disconnected"));
  const std::size_t before = first.texts.size();
  // Ticks at most 11 times and stops as soon as the link is no longer in state 0; the wait below
  // then covers identification.
  for (int i = 0; i < 11 && main_->ovcon().OvConnect.Connected() == 0; ++i)
    main_->form().Timer1.fire();
  ASSERT_TRUE(pumpUntil([&] { return main_->ovcon().OvConnect.Connected() == 3; }));
  main_->form().Timer1.fire();
  Editor second(loop_, hub.port());
  ASSERT_TRUE(pumpUntil([&] { return second.identified(); }));
  second.send("ScheduleReq=1;");
  ASSERT_TRUE(serveUntil([&] { return second.texts.size() >= 514; }));
  EXPECT_EQ(second.texts.front(), "ClearRepHoliday=1;");
  // At most one text that was already on its way may still reach the first editor.
  EXPECT_LE(first.texts.size(), before + 1) << "the first editor's sequence went on";
}

// One peer asks for the data set 1,200 times and closes at once, each time (more askers than
// the hub has numbers). The hub tells the host of each end, the host ends that sequence and
// lets go of the number, so the numbers are free again: an editor whose first frame is no
// request gets nothing it did not ask while another editor loads everything, then its own
// whole data set, in order.
TEST_F(SchedulerWindow, AskersThatCloseAtOnceLeaveNothingForTheNextEditors) {
  test::TestHub hub(systemClock());
  ASSERT_NE(hub.port(), 0);
  testing::TempFolderTest::write(dir_ / kRecurringFile, "25.12\r\n");
  start(argsFor(hub.port()));
  bootAndConnect();
  // Each raw connection sends a valid identification plus one request in a single write and closes
  // before any answer can come.
  const HubSender editor{TMain::kClientType, false, 0};
  const std::string ask = identify_answer(editor) + hub_frame(editor, 3, "ScheduleReq=1;");
  // 1200 cycles exceed the 999 connection numbers the protocol accepts. If an ended asker's
  // sequence were left over, it would reach a later editor that gets the same number.
  for (int i = 0; i < 1200; ++i) {
    const int fd = hubtest::ConnectLoopback(hub.port());
    ASSERT_GE(fd, 0) << "cycle " << i;
    ASSERT_EQ(::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
    ::close(fd);
    loop_.runFor(1ms);
    // Gives the reply machine a turn after each asker, while that asker's request may still be
    // queued.
    main_->form().SendMa.fire();
  }
  Editor quiet(loop_, hub.port());
  Editor loading(loop_, hub.port());
  ASSERT_TRUE(pumpUntil([&] { return quiet.identified() && loading.identified(); }));
  // ScheduleReq=0 reaches the host but starts no sequence, so quiet must still receive nothing.
  quiet.send("ScheduleReq=0;");  // a text to the host, but no request
  loading.send("ScheduleReq=1;");
  ASSERT_TRUE(serveUntil([&] { return loading.texts.size() >= 515; }));
  EXPECT_TRUE(quiet.texts.empty()) << quiet.texts.size() << " texts it did not ask for";
  quiet.send("ScheduleReq=1;");
  ASSERT_TRUE(serveUntil([&] { return quiet.texts.size() >= 515; }));
  for (const Editor* e : {&loading, &quiet}) {
    ASSERT_EQ(e->texts.size(), 515u);
    EXPECT_EQ(e->texts[0], "ClearRepHoliday=1;");
    EXPECT_EQ(e->texts[1], "SetRepHoliday=25.12;");
    EXPECT_EQ(e->texts[2], "ClearVarHoliday=1;");
    for (int n = 0; n < 512; ++n)
      ASSERT_EQ(e->texts[3 + n].substr(0, 16), "SetSchedule=" + padded_decimal(n, 4));
  }
}

TEST_F(SchedulerWindow, EditsThroughTheHubChangeMemoryAndTheFileOnlyOnSave) {
  test::TestHub hub(systemClock());
  start(argsFor(hub.port()));
  bootAndConnect();
  Editor editor(loop_, hub.port());
  ASSERT_TRUE(pumpUntil([&] { return editor.identified(); }));
  std::string data(288, '\0');
  // Byte 124 bit 1 is the Wednesday column at 10:07, the fixture's time, so schedule 7 becomes
  // active at the next evaluation.
  data[124] = 0x02;
  editor.send("SetSchedule=0007;Data=" + data + ";");
  editor.send("SetRepHoliday=25.12;SetRepHoliday=26.12;ClearVarHoliday=1;");
  // A two-digit number is refused and logged; the test waits for that log line to know that all
  // three texts were handled.
  editor.send("SetSchedule=07;Data=" + data + ";");
  ASSERT_TRUE(pumpUntil([&] {
    return main_->store()->recurring().size() == 2 &&
           memo().back().find(u"refused") != std::u16string::npos;
  }));
  EXPECT_EQ(main_->store()->schedule(7)[124], 0x02);
  main_->form().Timer1.fire();
  EXPECT_EQ(main_->store()->activeFlags()[7], 1);
  // Edits live in memory only; the schedule file appears on SaveSchedule=1, which also rewrites
  // the recurring holiday file.
  EXPECT_FALSE(std::filesystem::exists(dir_ / kScheduleFile));
  editor.send("SaveSchedule=1;");
  ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(dir_ / kScheduleFile); }));
  EXPECT_EQ(read(dir_ / kRecurringFile), "25.12\r\n26.12\r\n");
}

TEST_F(SchedulerWindow, TheWindowShowsBothHolidayListsAfterBootAndEveryRemoteChange) {
  test::TestHub hub(systemClock());
  start(argsFor(hub.port()));
  testing::TempFolderTest::write(dir_ / kRecurringFile, "25.12\r\n26.12\r\n");
  testing::TempFolderTest::write(dir_ / kVariableFile, "24.12.2025\r\n");
  const SchedulerForm& f = main_->form();
  EXPECT_EQ(f.Label1.text(), u"Annually recurring holidays");
  EXPECT_EQ(f.Label2.text(), u"Variable Holidays");
  // The list boxes stay empty until the boot step that loads the holiday files.
  EXPECT_TRUE(f.ListBox1.items().empty());
  bootAndConnect();
  using Items = std::vector<std::u16string>;
  EXPECT_EQ(f.ListBox1.items(), (Items{u"25.12", u"26.12"}));
  EXPECT_EQ(f.ListBox2.items(), (Items{u"24.12.2025"}));

  Editor editor(loop_, hub.port());
  ASSERT_TRUE(pumpUntil([&] { return editor.identified(); }));
  struct Step {
    std::string command;
    Items recurring, variable;
  };
  // Each step is one remote text and the expected contents of both boxes afterwards. The last step
  // sends single-byte code page characters and expects them in the box as UTF-16.
  const Step steps[] = {
      {"ClearRepHoliday=1;", {}, {u"24.12.2025"}},
      {"SetRepHoliday=01.05;SetRepHoliday=03.10;", {u"01.05", u"03.10"}, {u"24.12.2025"}},
      {"ClearVarHoliday=1;", {u"01.05", u"03.10"}, {}},
      {"SetVarHoliday=14.04.2026;SetVarHoliday=\xE9t\xE9;",
       {u"01.05", u"03.10"},
       {u"14.04.2026", u"\u00e9t\u00e9"}},
  };
  for (const Step& step : steps) {
    editor.send(step.command);
    EXPECT_TRUE(pumpUntil([&] {
      return f.ListBox1.items() == step.recurring && f.ListBox2.items() == step.variable;
    })) << step.command;
  }
}

}  // namespace
}  // namespace vyr4::scheduler
