/*
 * Runs the main window's customer routine in MainWindowRig, which fakes the services, host
 * processes, clock, memo and host log. From the recorded calls and lines it checks the routine's
 * order: stop Sorel and the scanners, request file health once they report stopped, init the
 * services again and restart every host program. The routine advances on the customer timer, so
 * tests move the rig's clock and fire that timer, or let finishCustomerRoutine run it to the end.
 * Further cases cover a customer flag of zero, a request before start-up step seven, file health
 * past its deadline, a failed host start, and stops that never come.
 */
#include <gtest/gtest.h>

#include "fakes.h"

namespace vyr4::test {
namespace {

using Strings = std::vector<std::string>;
using Lines = std::vector<std::u16string>;

// Matches whole lines only, not substrings.
bool contains(const Lines& lines, const std::u16string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(CustomerRoutine, StopsPollsFileHealthReinitsAndRestartsHosts) {
  MainWindowRig rig;
  rig.canScan->steps = {1, 1, 3, 4, 8};  // then 0
  rig.sorel->initResult = 5;             // auto-connect off: ten failed tries
  rig.runStartup();
  ASSERT_TRUE(rig.main->customerRoutineBusy());  // waits on its timer, the loop runs on
  rig.finishCustomerRoutine();
  ASSERT_FALSE(rig.main->customerRoutineBusy());

  const Lines memo = rig.memo1();
  // The steps 1,1,3,4,8 followed by 0 give one line each for 1, 3, 4, 8 and 0: a step equal to the
  // previous one is not logged again.
  const Lines expectedSteps = {u"Filehealth-Step:     1", u"Filehealth-Step:     3",
                               u"Filehealth-Step:     4", u"Filehealth-Step:     8",
                               u"Filehealth-Step:     0"};
  Lines steps;
  for (const auto& line : memo) {
    if (line.rfind(u"Filehealth-Step:", 0) == 0) steps.push_back(line);
  }
  EXPECT_EQ(steps, expectedSteps);
  // Each of the ten failed Sorel inits is numbered from #0 to #9 in the memo, and each also
  // reaches the host log.
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_TRUE(
        contains(memo, u"Sorel (re)init: #" + std::u16string(n.begin(), n.end()) + u" failed!"));
  }
  EXPECT_EQ(std::count(rig.host.logLines.begin(), rig.host.logLines.end(),
                       "Kelvo4_Ovano: Ovano - Sorel Init failed!"),
            10);
  EXPECT_TRUE(contains(memo, u"\t Vyr-Port:      6162"));
  EXPECT_TRUE(contains(memo, u"\t Customer:     Acme"));
  // The routine closes the memo with a rule of 46 equals signs.
  EXPECT_EQ(memo.back(), std::u16string(46, u'='));

  // Order of the routine's service calls: stops, file health, inits.
  Strings routine;
  for (const auto& call : rig.log.calls) {
    // Init calls that carry parentheses are left out, so only the routine's plain inits are kept.
    if (call.find(".Stop") != std::string::npos ||
        call.find("RequestFileHealth") != std::string::npos ||
        (call.find(".Init") != std::string::npos && call.find("(") == std::string::npos)) {
      routine.push_back(call);
    }
  }
  // The three stops and the file-health request must appear back to back; the search finds the
  // first such run.
  const Strings tail = {"Sorel.Stop", "CANScan.Stop", "EventScan.Stop",
                        "CANScan.RequestFileHealth"};
  auto at = std::search(routine.begin(), routine.end(), tail.begin(), tail.end());
  ASSERT_NE(at, routine.end());
  const Strings afterHealth(at + 4, routine.end());
  // Ten Sorel init attempts, then one init for each other service in this order.
  Strings expectedInits(10, "Sorel.Init");
  for (const char* s : {"CANScan.Init", "EventScan.Init", "VyrServer.Init", "AlMaSrv.Init",
                        "SLCSrv.Init", "UserSrv.Init", "Email.Init", "DevState.Init"}) {
    expectedInits.push_back(s);
  }
  EXPECT_EQ(afterHealth, expectedInits);

  // Every host was running (started in step 6): each is killed, then started again.
  for (const auto& host : kHostPrograms) {
    EXPECT_EQ(rig.log.count(std::string(host.executable) + ".Kill"), 1) << host.executable;
    EXPECT_EQ(rig.processes.running[host.executable], 1) << host.executable;
    EXPECT_TRUE(contains(memo, host.restartLine));
  }
}

TEST(CustomerRoutine, WaitsForTheOldHostToEndBeforeStartingTheNewOne) {
  MainWindowRig rig;
  rig.runStartup();
  rig.finishCustomerRoutine();
  // Only the Quv host runs, and it does not end at once.
  rig.processes.killEndsAtOnce = false;
  // Marks every host as ended except the Quv host, so only it has to be waited for.
  for (auto& [exe, n] : rig.processes.running) n = 0;
  rig.processes.running["Vyr4QuvHost.exe"] = 1;
  const int startsBefore = rig.log.count("Vyr4QuvHost.exe.Start");
  rig.main->CustomerSelected(1);
  ASSERT_TRUE(rig.main->customerRoutineBusy());
  // One kill from the routine in start-up, one from this request.
  EXPECT_EQ(rig.log.count("Vyr4QuvHost.exe.Kill"), 2);
  rig.clock.advanceMs(100);
  rig.main->customerTimer().fire();
  EXPECT_EQ(rig.log.count("Vyr4QuvHost.exe.Start"),
            startsBefore);                       // still running: no second instance
  rig.processes.running["Vyr4QuvHost.exe"] = 0;  // the old one has ended
  rig.clock.advanceMs(10);
  rig.main->customerTimer().fire();
  EXPECT_EQ(rig.log.count("Vyr4QuvHost.exe.Start"), startsBefore + 1);
  rig.finishCustomerRoutine();
  EXPECT_FALSE(rig.main->customerRoutineBusy());
}

// With CustomerSel at 0, start-up starts no routine and logs no Sorel stop. After start-up,
// selecting customer 0 closes the window, and quitting the host is the last call.
TEST(CustomerRoutine, FlagZeroClosesAndNoCustomerDoesNothing) {
  {
    MainWindowRig rig;
    rig.settings.live.CustomerSel = 0;
    rig.runStartup();
    EXPECT_FALSE(rig.main->customerRoutineBusy());
    EXPECT_FALSE(contains(rig.memo1(), u"Sorel stop"));
  }
  {
    MainWindowRig rig;
    rig.runStartup();
    rig.finishCustomerRoutine();
    rig.main->CustomerSelected(0);
    EXPECT_TRUE(rig.main->closed());
    EXPECT_EQ(rig.log.calls.back(), "Host.Quit");
  }
}

TEST(CustomerRoutine, ARequestBeforeStartupStepSevenWaitsForIt) {
  // No runStartup is called here, so the request neither starts the routine nor asks for file
  // health.
  MainWindowRig rig;
  rig.main->CustomerSelected(1);
  EXPECT_FALSE(rig.main->customerRoutineBusy());
  EXPECT_EQ(rig.log.count("CANScan.RequestFileHealth"), 0);
}

TEST(CustomerRoutine, FileHealthPastItsDeadlineIsLoggedAndTheEventScannerWaitsForIt) {
  MainWindowRig rig;
  // File health keeps reporting step 4 and never ends on its own.
  rig.canScan->steps.assign(1000000, 4);
  rig.runStartup();
  // Each fire advances a fiftieth of the deadline, so 100 fires pass twice the deadline; the loop
  // stops early once the routine is done.
  for (int i = 0; i < 100 && rig.main->customerRoutineBusy(); ++i) {
    rig.clock.advanceMs(TMain::kFileHealthDeadlineMs / 50);
    rig.main->customerTimer().fire();
  }
  rig.finishCustomerRoutine();
  EXPECT_FALSE(rig.main->customerRoutineBusy());
  EXPECT_NE(std::find(rig.host.logLines.begin(), rig.host.logLines.end(),
                      "Kelvo4_Ovano: Ovano - Filehealth did not end in time, going on; "
                      "Event-Scan waits for its end"),
            rig.host.logLines.end());
  // The run may still repair the history: the event scanner is armed only once it has ended.
  EXPECT_EQ(rig.log.count("EventScan.Init"), 0);
  EXPECT_EQ(rig.log.count("CANScan.Init"), 1);
  // While file health still reports steps, Timer1 leaves the event scanner unarmed. Once the steps
  // run out it inits the scanner once, and later fires do not init it again.
  rig.main->form().Timer1.fire();
  EXPECT_EQ(rig.log.count("EventScan.Init"), 0);
  rig.canScan->steps.clear();
  rig.main->form().Timer1.fire();
  EXPECT_EQ(rig.log.count("EventScan.Init"), 1);
  rig.main->form().Timer1.fire();
  EXPECT_EQ(rig.log.count("EventScan.Init"), 1);
}

TEST(HostStart, AFailedStartIsReportedOncePerProgram) {
  MainWindowRig rig;
  rig.processes.startFails = true;
  rig.processes.startFailure = "/opt/vyr4/Vyr4QuvHost: No such file or directory";
  // The second start of the same program adds no second report; a different program gets its own
  // report.
  rig.main->StartHost(kHostPrograms[0]);
  rig.main->StartHost(kHostPrograms[0]);
  rig.main->StartHost(kHostPrograms[1]);
  const Lines memo = rig.memo1();
  EXPECT_EQ(std::count(memo.begin(), memo.end(), u"Start of Vyr4QuvHost.exe failed"), 1);
  EXPECT_EQ(std::count(memo.begin(), memo.end(), u"Start of Vyr4HistoryHost.exe failed"), 1);
  // The product's line is followed by the path tried and the system's reason.
  const auto at = std::find(memo.begin(), memo.end(), u"Start of Vyr4QuvHost.exe failed");
  ASSERT_NE(at + 1, memo.end());
  EXPECT_EQ(at[1], u"  tried /opt/vyr4/Vyr4QuvHost: No such file or directory");
  EXPECT_NE(std::find(rig.host.logLines.begin(), rig.host.logLines.end(),
                      "Kelvo4_Ovano: Ovano - Start of Vyr4QuvHost.exe failed (/opt/vyr4/"
                      "Vyr4QuvHost: No such file or directory)"),
            rig.host.logLines.end());
}

}  // namespace
}  // namespace vyr4::test

namespace vyr4::test {
namespace {

// The file-health run repairs the newest recording, event file and history: it is asked for
// only once the gateway and the event scanner report stopped; after 5 s without the stop it is
// skipped with a log line, and the services are armed again all the same.
TEST(CustomerRoutine, FileHealthWaitsUntilGatewayAndEventScannerAreStopped) {
  MainWindowRig rig;
  rig.sorel->stopped = false;
  rig.eventScan->stopped = false;
  rig.runStartup();
  // 100 ms with neither service stopped brings no file-health request; both must report stopped.
  for (int i = 0; i < 10; ++i) {
    rig.clock.advanceMs(10);
    rig.main->customerTimer().fire();
  }
  EXPECT_EQ(rig.log.count("CANScan.RequestFileHealth"), 0);
  rig.sorel->stopped = true;
  rig.main->customerTimer().fire();
  EXPECT_EQ(rig.log.count("CANScan.RequestFileHealth"), 0);
  rig.eventScan->stopped = true;
  rig.main->customerTimer().fire();
  EXPECT_EQ(rig.log.count("CANScan.RequestFileHealth"), 1);
  rig.finishCustomerRoutine();

  // This time the event scanner never stops, so file health is skipped (its count stays 1), yet
  // EventScan is still inited once more and the skip is logged once.
  rig.eventScan->stopped = false;  // never reports stopped
  const int initsBefore = rig.log.count("EventScan.Init");
  rig.main->CustomerSelected(1);
  rig.finishCustomerRoutine();
  EXPECT_EQ(rig.log.count("CANScan.RequestFileHealth"), 1);
  EXPECT_EQ(rig.log.count("EventScan.Init"), initsBefore + 1);
  EXPECT_EQ(std::count(rig.host.logLines.begin(), rig.host.logLines.end(),
                       "Kelvo4_Ovano: Ovano - Sorel or Event-Scan not stopped in time, "
                       "Filehealth skipped"),
            1);
  EXPECT_TRUE(
      contains(rig.memo1(), u"Sorel or Event-Scan not stopped in time, Filehealth skipped"));
}

}  // namespace
}  // namespace vyr4::test
