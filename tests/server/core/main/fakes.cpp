/*
 * Implements the out-of-line parts of the recording fakes and the rig: the call-log queries, the
 * process fake's start and kill, and the rig that builds a TMain on fakes and drives its timers.
 * The rig's constructor fills the fake settings, then hands TMain a factory that creates the
 * service fakes and copies raw pointers to some of them. Those pointers stay null until TMain
 * calls the factory, and afterwards point into objects owned by the set the factory returns.
 */
#include "fakes.h"

#include <algorithm>

namespace vyr4::test {

// Keeps the calls whose text ends with `suffix`, in log order; for example ".Kill" keeps
// "Vyr4ScanHost.exe.Kill". The size check comes first so the start position of compare cannot wrap
// below zero for a call shorter than the suffix.
std::vector<std::string> CallLog::only(const std::string& suffix) const {
  std::vector<std::string> out;
  for (const auto& call : calls) {
    if (call.size() >= suffix.size() && call.compare(call.size() - suffix.size(), suffix.size(), suffix) == 0) {
      out.push_back(call);
    }
  }
  return out;
}

// Counts exact matches only, so "CS.Start" does not count a longer call that merely begins with
// it.
int CallLog::count(const std::string& call) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// The attempt is logged even when it fails, so tests also see refused starts. A successful start
// adds one instance, so a second start of a running exe makes its count 2, and it replaces the
// arguments kept from the previous start.
bool FakeProcesses::Start(const std::string& exe, const std::vector<std::string>& args) {
  log_.add(exe, "Start");
  if (startFails) return false;
  ++running[exe];
  lastArgs[exe] = args;
  return true;
}

// With killEndsAtOnce false the count is left as it was, which lets a test model a process that is
// still running after the kill.
void FakeProcesses::Kill(const std::string& exe) {
  log_.add(exe, "Kill");
  if (killEndsAtOnce) running[exe] = 0;
}

MainWindowRig::MainWindowRig(std::vector<std::u16string> args) {
  settings.live.vyr4port = 6162;
  settings.live.Customer = u"Acme";
  settings.live.CustomerDir = u"/nonexistent/Acme/";
  settings.live.CustomerSel = 1;
  // The factory runs when TMain asks for its services, not here; it fills the rig's fake pointers
  // so tests can steer fakes that TMain owns.
  ServiceFactory factory = [this] {
    ServiceSet set;
    auto sorelFake = std::make_unique<FakeGateway>(log, "Sorel");
    sorel = sorelFake.get();
    set.Sorel = std::move(sorelFake);
    auto hubFake = std::make_unique<FakeHub>(log, "CS");
    hub = hubFake.get();
    set.CS = std::move(hubFake);
    set.VyrServer = std::make_unique<FakeVyr>(log, "VyrServer");
    set.ProgSrv = std::make_unique<FakeProg>(log, "ProgSrv");
    auto devFake = std::make_unique<FakeDevState>(log, "DevState");
    devState = devFake.get();
    set.DevState = std::move(devFake);
    auto scanFake = std::make_unique<FakeCanScan>(log, "CANScan");
    canScan = scanFake.get();
    set.CANScan = std::move(scanFake);
    auto eventFake = std::make_unique<FakeEventScan>(log, "EventScan");
    eventScan = eventFake.get();
    set.EventScan = std::move(eventFake);
    set.DeskApp = std::make_unique<FakePlain>(log, "DeskApp");
    set.SLCSrv = std::make_unique<FakePlain>(log, "SLCSrv");
    set.UserSrv = std::make_unique<FakePlain>(log, "UserSrv");
    set.AlMaSrv = std::make_unique<FakeAlarm>(log, "AlMaSrv");
    return set;
  };
  main = std::make_unique<TMain>(MainWindowDeps{host, settings, email, processes, clock, std::move(factory),
                                                DefaultDataFolders{"/nonexistent/home", "/nonexistent/ini", {}},
                                                std::move(args)});
  // Every rig therefore begins with the window already created, before any Startup tick.
  main->FormCreate();
}

void MainWindowRig::runStartup(int maxTicks) {
  // Stops once step() passes 7 or after maxTicks fires. At step 4 the hub is marked begun before
  // the fire, because that step repeats until the hub reports HasBegun.
  for (int i = 0; i < maxTicks && main->step() <= 7; ++i) {
    if (main->step() == 4) hub->begun = true;
    main->form().Startup.fire();
  }
}

void MainWindowRig::finishCustomerRoutine(int maxTicks) {
  // The clock moves 10 ms before each fire so the routine's timed waits can elapse; maxTicks ends
  // the loop if the routine never goes idle.
  for (int i = 0; i < maxTicks && main->customerRoutineBusy(); ++i) {
    clock.advanceMs(10);
    main->customerTimer().fire();
  }
}

}  // namespace vyr4::test
