/*
 * Tests TMain's start-up state machine, its shutdown and its window handlers against the recording
 * fakes. Each test builds a MainWindowRig, fires the Startup timer by hand to move through the
 * steps, and checks the order of calls in the shared log, the memo lines and the host log. A step
 * advances only when it completes: a hub that has not begun, an open message box or an exception
 * keeps the step number where it is.
 */
#include <gtest/gtest.h>

#include "fakes.h"

namespace vyr4::test {
namespace {

using Strings = std::vector<std::string>;

// Returns the lines from the first `first` through the next `last`, inclusive; if `last` is
// missing the range runs to the end, and if `first` is missing the result is empty.
std::vector<std::u16string> linesBetween(const std::vector<std::u16string>& lines, const std::u16string& first,
                                         const std::u16string& last) {
  auto begin = std::find(lines.begin(), lines.end(), first);
  auto end = std::find(begin, lines.end(), last);
  if (end != lines.end()) ++end;
  return {begin, end};
}

TEST(StartupSequence, StepsCallTheServicesInOrder) {
  MainWindowRig rig;
  // The start line is already there after construction, before any tick.
  EXPECT_EQ(rig.host.logLines, Strings{"Kelvo4_Ovano: Ovano - Start"});
  EXPECT_TRUE(rig.main->form().Startup.enabled());
  rig.runStartup();
  // ASSERT ends the test here if start-up stalled, since every later check assumes step 8.
  ASSERT_EQ(rig.main->step(), 8);
  EXPECT_TRUE(rig.main->running());
  EXPECT_FALSE(rig.main->form().Startup.enabled());
  EXPECT_TRUE(rig.main->form().WakeUp.enabled());
  EXPECT_TRUE(rig.main->form().Timer1.enabled());
  EXPECT_TRUE(rig.main->form().Button2.enabled());
  EXPECT_EQ(rig.main->form().Edit1.text(), u"Acme");

  // Steps 1 to 6, service calls only (host programs and the customer routine follow).
  const Strings expected = {"Settings.ReloadSettings",
                            "CS.Init",
                            "CS.Start",
                            "Settings.StartSettingsLink",
                            "CANScan.Start",
                            "ProgSrv.Init(6162)",
                            "ProgSrv.Start",
                            "Sorel.Start",
                            "VyrServer.Init",
                            "VyrServer.Start",
                            "Email.Init",
                            "DevState.Init",
                            "DevState.Start",
                            "EventScan.Start",
                            "DeskApp.Init",
                            "DeskApp.Start",
                            "SLCSrv.Init",
                            "SLCSrv.Start",
                            "UserSrv.Init",
                            "UserSrv.Start",
                            "AlMaSrv.Init",
                            "AlMaSrv.Start"};
  ASSERT_GE(rig.log.calls.size(), expected.size());
  // The cast gives the iterator offset a signed type.
  EXPECT_EQ(Strings(rig.log.calls.begin(), rig.log.calls.begin() + static_cast<long>(expected.size())), expected);

  const auto memo = rig.memo1();
  const std::vector<std::u16string> step6 = {
      u"ProgSrv->Start",  u"Sorel->Start",    u"VyrServer->Init", u"VyrServer->Start", u"EmailClient->Init",
      u"DevState->Start", u"EventScan->Start", u"DeskApp->Start", u"SLCSrv->Start",    u"UserSrv->Start",
      u"AlMaSrv->Start",  u"QuvSrv->Start",   u"HistorySrv->Start", u"CAN-View-Srv->Start",
      u"GraphX-Srv->Start", u"BarCodeScan-Srv->Start", u"Scheduler-Srv->Start", u"Common-Data-Srv->Start"};
  EXPECT_EQ(linesBetween(memo, u"ProgSrv->Start", u"Common-Data-Srv->Start"), step6);
  // The hub's init is numbered in the memo, starting at 1.
  EXPECT_NE(std::find(memo.begin(), memo.end(), u"CS-init #1"), memo.end());
  // The scheduler host's arguments include the hub address, the port from settings and the
  // customer folder.
  EXPECT_EQ(rig.processes.lastArgs["Vyr4SchedulerHost.exe"],
            (Strings{"127.0.0.1", "6162", "0", "0", "/nonexistent/Acme/", "0"}));
}

// Steps 0 to 3 take one fire each, so four fires reach step 4. With the hub not begun, twelve more
// fires stay there and restart the hub twice, and the next fire after begun is set moves to step 5
// and turns Timer1 on.
TEST(StartupSequence, Step4RepeatsUntilTheHubRunsAndAsksAgainAfterTenTicks) {
  MainWindowRig rig;
  for (int i = 0; i < 4; ++i) rig.main->form().Startup.fire();
  ASSERT_EQ(rig.main->step(), 4);
  for (int i = 0; i < 12; ++i) rig.main->form().Startup.fire();
  EXPECT_EQ(rig.main->step(), 4);
  EXPECT_FALSE(rig.main->form().Timer1.enabled());
  EXPECT_EQ(rig.log.count("CS.Start"), 1 + 2);  // step 3, then the 11th and 12th wait
  rig.hub->begun = true;
  rig.main->form().Startup.fire();
  EXPECT_EQ(rig.main->step(), 5);
  EXPECT_TRUE(rig.main->form().Timer1.enabled());
}

// At step 0 the argument becomes a message box and the Startup timer is disabled; only the box's
// close callback moves to step 1 and re-enables it.
TEST(StartupSequence, ArgumentIsShownAndTheMachineWaitsForTheBox) {
  MainWindowRig rig({u"Hello operator"});
  rig.main->form().Startup.fire();
  EXPECT_EQ(rig.host.messages, std::vector<std::u16string>{u"Hello operator"});
  EXPECT_EQ(rig.main->step(), 0);
  EXPECT_FALSE(rig.main->form().Startup.enabled());
  rig.host.pendingClose();
  EXPECT_EQ(rig.main->step(), 1);
  EXPECT_TRUE(rig.main->form().Startup.enabled());
}

// When ShowMessage returns false the text goes to Memo1 and the host log instead, and the machine
// moves to step 1 without waiting.
TEST(StartupSequence, WithoutADisplayTheArgumentBecomesAMemoAndLogLine) {
  MainWindowRig rig({u"Hello operator"});
  rig.host.display = false;
  rig.main->form().Startup.fire();
  EXPECT_EQ(rig.main->form().Memo1.lastLine(), u"Hello operator");
  EXPECT_EQ(rig.host.logLines.back(), "Kelvo4_Ovano: Ovano - Message: Hello operator");
  EXPECT_EQ(rig.main->step(), 1);
  EXPECT_TRUE(rig.main->form().Startup.enabled());
}

TEST(StartupSequence, AFailingStepIsReportedAndTriedAgain) {
  MainWindowRig rig;
  class ThrowingSettings : public FakeSettings {
   public:
    using FakeSettings::FakeSettings;
    void ReloadSettings() override {
      if (failures-- > 0) throw std::runtime_error("disk gone");
    }
    // Counts down: the first ReloadSettings throws and every later one returns normally.
    int failures = 1;
  } throwing(rig.log);
  // Rebuild the window on the throwing settings service.
  rig.main = std::make_unique<TMain>(MainWindowDeps{rig.host, throwing, rig.email, rig.processes, rig.clock,
                                                    [&] { return ServiceSet{}; }, {}, {}});
  rig.main->FormCreate();
  rig.main->form().Startup.fire();  // step 0
  rig.main->form().Startup.fire();  // step 1 throws
  EXPECT_EQ(rig.main->step(), 1);
  EXPECT_TRUE(rig.main->form().Startup.enabled());
  // The memo line names the step number and carries the exception's text.
  EXPECT_EQ(rig.main->form().Memo1.lastLine(), u"Exception in start-up step 1: disk gone");
  rig.main->form().Startup.fire();
  EXPECT_EQ(rig.main->step(), 2);
}

// Closing after a single tick still asks every thread to terminate, saves the form between the hub
// and the gateway, and quits last.
TEST(Shutdown, StopsEveryThreadInOrderEvenMidStartup) {
  MainWindowRig rig;
  rig.main->form().Startup.fire();
  rig.main->form().requestClose();
  const Strings expected = {"ProgSrv.RequestTerminate", "Settings.StopSettingsLink", "CS.RequestTerminate",
                            "Host.SaveForm",            "Sorel.RequestTerminate",    "VyrServer.RequestTerminate",
                            "DevState.RequestTerminate", "CANScan.RequestTerminate", "EventScan.RequestTerminate",
                            "DeskApp.RequestTerminate", "SLCSrv.RequestTerminate",   "UserSrv.RequestTerminate",
                            "AlMaSrv.RequestTerminate", "Host.Quit"};
  // Only the tail of the log is compared, because the first start-up tick logged calls before the
  // close.
  const Strings calls(rig.log.calls.end() - static_cast<long>(expected.size()), rig.log.calls.end());
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(rig.host.logLines,
            (Strings{"Kelvo4_Ovano: Ovano - Start", "Kelvo4_Ovano: Ovano - CloseQuery", "Kelvo4_Ovano: Ovano - Stop"}));
  EXPECT_TRUE(rig.main->closed());
  EXPECT_TRUE(rig.main->threadsEnded());
  EXPECT_FALSE(rig.main->form().Startup.enabled());
}

// A thread whose WaitForEnd reports a timeout is named in the host log before the final Stop line,
// and threadsEnded turns false.
TEST(Shutdown, AThreadThatDoesNotEndInTimeIsLoggedAndReported) {
  MainWindowRig rig;
  rig.devState->endsInTime = false;
  rig.main->form().requestClose();
  EXPECT_FALSE(rig.main->threadsEnded());
  EXPECT_EQ(std::vector<std::string>(rig.host.logLines.end() - 2, rig.host.logLines.end()),
            (Strings{"Kelvo4_Ovano: Ovano - DevState did not end in time",
                     "Kelvo4_Ovano: Ovano - Stop"}));
}

// The second FormActivate neither resets the changed caption nor restores the placement again; a
// fresh rig shows the caption built from the host's version.
TEST(MainWindow, FirstActivationSetsCaptionAndPlacementOnce) {
  MainWindowRig rig;
  rig.main->FormActivate();
  rig.main->form().setCaption(u"changed");
  rig.main->FormActivate();
  EXPECT_EQ(rig.main->form().caption(), u"changed");
  EXPECT_EQ(rig.log.count("Host.RestoreForm"), 1);

  MainWindowRig fresh;
  fresh.main->FormActivate();
  EXPECT_EQ(fresh.main->form().caption(), u"Kelvo IV - Communicator   V 4.0.0.0 Rel12/2/17/417");
}

// The first call finds the hub not waiting and wakes nothing; only the second wakes it, so the
// count is 1.
TEST(MainWindow, WakeUpWakesOnlyAWaitingHub) {
  MainWindowRig rig;
  rig.main->WakeUpTimer();
  rig.hub->waiting = true;
  rig.main->WakeUpTimer();
  EXPECT_EQ(rig.hub->wakeUps, 1);
}

}  // namespace
}  // namespace vyr4::test
