// The customer routine, the host program starts and the two buttons of the main window.
#include <string>

#include "lib/text/convert.h"
#include "lib/text/ipv4.h"
#include "server/core/main/tmain.h"

namespace vyr4 {

namespace {

const std::u16string kEquals(46, u'=');
const std::u16string kHyphens(46, u'-');

}  // namespace

void TMain::CustomerSelected(int flag) {
  const OvanoProperties fresh = settings_.GetProperties();
  {
    std::lock_guard guard(propertiesMutex_);
    Properties = fresh;
  }
  if (flag == 0) {
    FormCloseQuery();
    return;
  }
  if (fresh.CustomerSel == 0) return;
  // Before start-up step 7 no CAN scanner runs a file-health check: step 7 runs the routine.
  if (!running_) return;
  if (customerRoutineBusy()) {
    customer_.rerun = true;
    return;
  }
  BeginCustomerRoutine();
}

void TMain::BeginCustomerRoutine() {
  const OvanoProperties p = properties();
  AddMemo1(kEquals);
  AddMemo1(u"(New) Customer selected");
  AddMemo1(kHyphens);
  AddMemo1(u"Sorel stop");
  services_.Sorel->Stop();
  AddMemo1(u"CAN-Scan stop");
  services_.CANScan->Stop();
  AddMemo1(u"Event-Scan stop");
  services_.EventScan->Stop();

  AddMemo1(u"Customer Properties:");
  AddMemo1(u"\t Vyr-Port:      " + inttostr_def(p.vyr4port, 0));
  AddMemo1(u"\t CC-Port:      " + inttostr_def(p.canport, 0));
  AddMemo1(u"\t UDP-Port:     " + inttostr_def(p.udpport, 0));
  AddMemo1(u"\t UDP-SubNet:   " + VyrIPToUniP(vyrip_stuct{p.udpmask0}));
  AddMemo1(u"\t UDP-Mask:     " + VyrIPToUniP(vyrip_stuct{p.udpmask1}));
  AddMemo1(u"\t Technician:   " + inttostr_def(p.technician, 0));
  AddMemo1(u"\t AutoConnect:  " + inttostr_def(p.autoconnect, 0));
  AddMemo1(u"\t Vyr-Nr.:       " + inttostr_def(p.Vyrnr, 0));
  AddMemo1(u"\t CustomerSel:  " + inttostr_def(p.CustomerSel, 0));
  AddMemo1(u"\t DB-Dir:       " + p.DBDir);
  AddMemo1(u"\t Customer-Dir: " + p.CustomerDir);
  AddMemo1(u"\t Customer:     " + p.Customer);

  eventScanWaits_ = false;
  customer_.phase = CustomerPhase::kWaitStopped;
  customer_.since = clock_.tick();
  PollStopped();
  if (customerRoutineBusy()) customerTimer_.setEnabled(true);
}

// The file-health run repairs the newest recording, event file and history: only once the
// gateway and the event scanner no longer write to them (the CAN scanner runs it itself, once
// stopped). Without the stop the run is skipped: a repair under a writer loses data.
void TMain::PollStopped() {
  if (!services_.Sorel->IsStopped() || !services_.EventScan->IsStopped()) {
    if (elapsedMs(customer_.since) <= kStopDeadlineMs) return;
    const std::u16string line = u"Sorel or Event-Scan not stopped in time, Filehealth skipped";
    AddMemo1(line);
    Log(u"Ovano - " + line);
    EndFileHealth();
    return;
  }
  AddMemo1(u"Start Filehealth()");
  services_.CANScan->RequestFileHealth();
  customer_.phase = CustomerPhase::kFileHealth;
  customer_.lastStep = 0;
  customer_.since = clock_.tick();
  PollFileHealth();
}

void TMain::CustomerTimer() {
  switch (customer_.phase) {
    case CustomerPhase::kWaitStopped:
      PollStopped();
      break;
    case CustomerPhase::kFileHealth:
      PollFileHealth();
      break;
    case CustomerPhase::kHostKill:
      RestartHost();
      break;
    case CustomerPhase::kHostPause:
      NextHostAfterPause();
      break;
    case CustomerPhase::kIdle:
      customerTimer_.setEnabled(false);
      break;
  }
}

void TMain::PollFileHealth() {
  const std::int32_t value = services_.CANScan->GetFileHealthStep();
  if (value != customer_.lastStep) {
    AddMemo1(u"Filehealth-Step:     " + inttostr_def(value, 0));
    customer_.lastStep = value;
  }
  if (value != 0) {
    if (elapsedMs(customer_.since) <= kFileHealthDeadlineMs) return;
    Log(u"Ovano - Filehealth did not end in time, going on; Event-Scan waits for its end");
  }
  EndFileHealth();
}

void TMain::ArmWaitingEventScan() {
  if (!eventScanWaits_ || services_.CANScan->GetFileHealthStep() != 0) return;
  eventScanWaits_ = false;
  AddMemo1(u"Event-Scan (re)init");
  services_.EventScan->Init();
}

void TMain::EndFileHealth() {
  ReinitServices();
  AddMemo1(u"Restart External Hosts...");
  BeginHost(0);
  customerTimer_.setEnabled(customerRoutineBusy());
}

void TMain::ReinitServices() {
  ServiceSet& s = services_;
  AddMemo1(u"Sorel (re)init");
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (s.Sorel->Init() == 0) break;
    AddMemo1(u"Sorel (re)init: #" + inttostr_def(attempt, 0) + u" failed!");
    Log(u"Ovano - Sorel Init failed!");
  }
  AddMemo1(u"CAN-Scan (re)init");
  s.CANScan->Init();
  AddMemo1(u"Event-Scan (re)init");
  // A file-health run that has not ended may still repair the history: the event scanner is
  // armed once it has (ArmWaitingEventScan).
  eventScanWaits_ = s.CANScan->GetFileHealthStep() != 0;
  if (!eventScanWaits_) s.EventScan->Init();
  AddMemo1(u"VyrServer->(re)init");
  s.VyrServer->Init();
  AddMemo1(u"AlMaSrv->(re)init");
  s.AlMaSrv->Init();
  AddMemo1(u"SLCSrv->(re)init");
  s.SLCSrv->Init();
  AddMemo1(u"UserSrv->(re)init");
  s.UserSrv->Init();
  AddMemo1(u"EmailClient->(re)init");
  email_.Init();
  AddMemo1(u"DevState->(re)init");
  s.DevState->Init();
}

// Asks the running instances of host `index` to end; the new one starts once they are gone.
void TMain::BeginHost(std::size_t index) {
  const std::string exe = kHostPrograms[index].executable;
  customer_.host = index;
  customer_.killed = processes_.Count(exe) > 0;
  if (customer_.killed) processes_.Kill(exe);
  customer_.phase = CustomerPhase::kHostKill;
  customer_.since = clock_.tick();
  RestartHost();
}

// Phase kHostKill: start the new instance once the old ones are gone (or the deadline
// passed), then pause before the next host.
void TMain::RestartHost() {
  const HostProgram& host = kHostPrograms[customer_.host];
  if (customer_.killed && processes_.Count(host.executable) > 0) {
    if (elapsedMs(customer_.since) <= kHostEndDeadlineMs) return;
    Log(u"Ovano - " + utf2uni(host.executable) + u" did not end in time");
  }
  if (customer_.killed) AddMemo1(host.restartLine);
  StartHost(host);
  if (customer_.host + 1 == kHostPrograms.size()) {
    EndCustomerRoutine();
    return;
  }
  customer_.phase = CustomerPhase::kHostPause;
  customer_.since = clock_.tick();
}

void TMain::NextHostAfterPause() {
  if (elapsedMs(customer_.since) < kHostPauseMs) return;
  BeginHost(customer_.host + 1);
}

void TMain::EndCustomerRoutine() {
  AddMemo1(kHyphens);
  AddMemo1(u"Customer selected   END");
  AddMemo1(kEquals);
  customer_.phase = CustomerPhase::kIdle;
  customerTimer_.setEnabled(false);
  if (customer_.rerun) {
    customer_.rerun = false;
    BeginCustomerRoutine();
  }
}

void TMain::StartHost(const HostProgram& host) {
  const std::size_t index = static_cast<std::size_t>(&host - kHostPrograms.data());
  if (processes_.Start(host.executable, HostArguments(properties()))) {
    startFailureLogged_[index] = false;
    return;
  }
  if (startFailureLogged_[index]) return;  // the watchdog retries quietly
  startFailureLogged_[index] = true;
  const std::u16string line = u"Start of " + utf2uni(host.executable) + u" failed";
  AddMemo1(line);
  const std::u16string reason = ReportStartFailure();
  Log(u"Ovano - " + line + (reason.empty() ? u"" : u" (" + reason + u")"));
}

std::u16string TMain::ReportStartFailure() {
  const std::u16string failure = utf2uni(processes_.LastStartFailure());
  if (!failure.empty()) AddMemo1(u"  tried " + failure);
  return failure;
}

void TMain::StartAllHosts() {
  for (const HostProgram& host : kHostPrograms) {
    AddMemo1(host.startLine);
    StartHost(host);
  }
}

void TMain::Button1Click() {
  if (!processes_.Start(kHostConfigProgram, {})) {
    AddMemo1(u"Start of " + utf2uni(kHostConfigProgram) + u" failed");
    ReportStartFailure();
  }
}

void TMain::Button2Click() {
  settings_.ApplySettings();
}

}  // namespace vyr4
