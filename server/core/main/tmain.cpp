/*
 * Runs the server's main window. FormCreate fills the grid headers, builds the service threads and
 * enables the Startup timer. Each Startup tick runs one step of a machine over step_ 0..7, and a
 * step that throws leaves step_ as it was, so the same step runs again. Step 7 sets step_ to 8,
 * which ends the machine, and starts the customer routine. FormCloseQuery stops the timers, asks
 * every thread to end, waits for each with a deadline and then quits the host.
 */
#include "server/core/main/tmain.h"

#include <exception>
#include <utility>

#include "lib/text/convert.h"

namespace vyr4 {

TMain::TMain(MainWindowDeps deps)
    : host_(deps.host),
      settings_(deps.settings),
      email_(deps.email),
      processes_(deps.processes),
      clock_(deps.clock),
      factory_(std::move(deps.factory)),
      folders_(std::move(deps.folders)),
      args_(std::move(deps.args)) {
  // The handlers capture this; the form and the customer timer are members, so they are destroyed
  // together with it.
  customerTimer_.setOnTimer([this] { CustomerTimer(); });
  form_.Button1.setOnClick([this] { Button1Click(); });
  form_.Button2.setOnClick([this] { Button2Click(); });
  form_.Startup.setOnTimer([this] { StartupTimer(); });
  form_.WakeUp.setOnTimer([this] { WakeUpTimer(); });
  form_.Timer1.setOnTimer([this] { Timer1Timer(); });
  form_.setOnCloseRequest([this] { FormCloseQuery(); });
}

TMain::~TMain() = default;

OvanoProperties TMain::properties() const {
  // Other threads read Properties, so callers get a copy taken under the lock.
  std::lock_guard guard(propertiesMutex_);
  return Properties;
}

void TMain::FormCreate() {
  form_.AdvStringGrid1.setCell(0, 0, u"Connection-ID");
  form_.AdvStringGrid1.setCell(1, 0, u"IP-Address");
  form_.AdvStringGrid1.setCell(2, 0, u"Port");
  form_.AdvStringGrid1.setCell(3, 0, u"Type");
  form_.AdvStringGrid1.setColWidth(0, 100);
  form_.AdvStringGrid1.setColWidth(3, 120);
  form_.Startup.setEnabled(true);
  // Steps 3 to 6 dereference the services made here, so FormCreate must run before the first step
  // that reaches them.
  services_ = factory_();
  Log(u"Ovano - Start");
}

void TMain::FormActivate() {
  // Only the first activation sets the caption and restores the window placement.
  if (activated_) return;
  activated_ = true;
  form_.setCaption(std::u16string(MainForm::kCaption) + u"   " + host_.Version());
  host_.RestoreForm(form_);
}

void TMain::StartupTimer() {
  // The timer stays off while a step runs, so a step can keep it off, as step 0 does while its
  // message is open.
  form_.Startup.setEnabled(false);
  try {
    StartupStep();
  } catch (const std::exception& e) {
    // A failing step is reported and tried again at the next tick.
    const std::u16string line =
        u"Exception in start-up step " + inttostr_def(step_, 0) + u": " + utf2uni(e.what());
    AddMemo1(line);
    Log(line);
  } catch (...) {
    const std::u16string line = u"Exception in start-up step " + inttostr_def(step_, 0);
    AddMemo1(line);
    Log(line);
  }
  // Re-enabled only while steps remain, the window is open and no message waits; after step 7,
  // step_ is 8, so the machine stops.
  if (step_ <= 7 && !closed_ && !waitingForMessage_) form_.Startup.setEnabled(true);
}

void TMain::StartupStep() {
  switch (step_) {
    case 0:
      Step0ShowArgument();
      break;
    case 1:
      Step1LoadSettings();
      break;
    case 2:
      Step2DefaultData();
      break;
    case 3:
      Step3InitHub();
      break;
    case 4:
      Step4WaitForHub();
      break;
    case 5:
      Step5StartSettingsLink();
      break;
    case 6:
      Step6StartServices();
      break;
    case 7:
      Step7Run();
      break;
    default:
      break;
  }
}

void TMain::Step0ShowArgument() {
  if (args_.empty() || args_[0].empty()) {
    step_ = 1;
    return;
  }
  waitingForMessage_ = true;
  // The callback advances to step 1 and restarts the timer itself, because StartupTimer left it
  // off while waitingForMessage_ was set.
  const bool shown = host_.ShowMessage(args_[0], [this] {
    waitingForMessage_ = false;
    step_ = 1;
    if (!closed_) form_.Startup.setEnabled(true);
  });
  if (shown) return;
  // Without a display the message becomes an operator line and a log line.
  waitingForMessage_ = false;
  AddMemo1(args_[0]);
  Log(u"Ovano - Message: " + args_[0]);
  step_ = 1;
}

void TMain::Step1LoadSettings() {
  settings_.ReloadSettings();
  {
    std::lock_guard guard(propertiesMutex_);
    Properties = settings_.GetProperties();
  }
  // Each settings load restarts the "CS-init #" numbering at 1.
  hubInitCount_ = 0;
  step_ = 2;
}

void TMain::Step2DefaultData() {
  CheckDefaultFiles();
  step_ = 3;
}

void TMain::CheckDefaultFiles() {
  DefaultDataFolders folders = folders_;
  // The default data goes to the folder of the customer just loaded, not to the folder given at
  // construction.
  folders.customer = std::filesystem::path(uni2utf(properties().CustomerDir));
  for (const auto& line : PlaceDefaultData(folders)) AddMemo1(line);
}

void TMain::Step3InitHub() {
  ++hubInitCount_;
  AddMemo1(u"CS-init #" + inttostr_def(hubInitCount_, 0));
  services_.CS->Init();
  services_.CS->Start();
  hubWaitCount_ = 0;
  step_ = 4;
}

void TMain::Step4WaitForHub() {
  // Timer1's status display and watchdog run only once the hub has begun.
  if (services_.CS->HasBegun()) {
    step_ = 5;
    form_.Timer1.setEnabled(true);
  }
  ++hubWaitCount_;
  // From the 11th tick of waiting on, Start is asked again on every tick until HasBegun.
  if (hubWaitCount_ > 10) services_.CS->Start();  // starts no second thread
}

void TMain::Step5StartSettingsLink() {
  settings_.StartSettingsLink();
  step_ = 6;
}

void TMain::Step6StartServices() {
  ServiceSet& s = services_;
  // One locked copy serves the port for the whole step.
  const std::int32_t hubPort = properties().vyr4port;
  // The scanners are started idle: the customer routine of step 7 arms them with their Init
  // once the file-health run has repaired what they read and write.
  s.CANScan->Start();
  form_.Button2.setEnabled(true);
  AddMemo1(u"ProgSrv->Start");
  s.ProgSrv->Init(hubPort);
  s.ProgSrv->Start();
  AddMemo1(u"Sorel->Start");
  s.Sorel->Start();
  AddMemo1(u"VyrServer->Init");
  s.VyrServer->Init();
  AddMemo1(u"VyrServer->Start");
  s.VyrServer->Start();
  AddMemo1(u"EmailClient->Init");
  email_.Init();
  s.DevState->Init();
  AddMemo1(u"DevState->Start");
  s.DevState->Start();
  AddMemo1(u"EventScan->Start");
  s.EventScan->Start();
  AddMemo1(u"DeskApp->Start");
  s.DeskApp->Init();
  s.DeskApp->Start();
  AddMemo1(u"SLCSrv->Start");
  s.SLCSrv->Init();
  s.SLCSrv->Start();
  AddMemo1(u"UserSrv->Start");
  s.UserSrv->Init();
  s.UserSrv->Start();
  AddMemo1(u"AlMaSrv->Start");
  s.AlMaSrv->Init();
  s.AlMaSrv->Start();
  // The host programs start only after every service above has been started.
  StartAllHosts();
  step_ = 7;
}

void TMain::Step7Run() {
  running_ = true;
  step_ = 8;  // the machine has ended; the Startup timer stays off
  form_.WakeUp.setEnabled(true);
  form_.Edit1.setText(properties().Customer);
  // Flag 1 re-initialises the services for the customer shown in Edit1.
  CustomerSelected(1);
}

void TMain::WakeUpTimer() {
  if (services_.CS && services_.CS->IsWaiting()) services_.CS->WakeUp();
}

void TMain::Timer1Timer() {
  ArmWaitingEventScan();
  UpdateStatus();
  HostWatchdog();
}

void TMain::FormCloseQuery() {
  // A second close request does nothing.
  if (closed_) return;
  Log(u"Ovano - CloseQuery");
  form_.Startup.setEnabled(false);
  form_.Timer1.setEnabled(false);
  form_.WakeUp.setEnabled(false);
  bool ok = true;
  try {
    // A stop that throws is still followed by the wait; only the final log line differs.
    StopAllServices();
  } catch (...) {
    ok = false;
  }
  threadsEnded_ = WaitForServicesToEnd();
  Log(ok ? u"Ovano - Stop" : u"Ovano - Error while shutdown");
  // closed_ is set before Quit so that a later Startup tick or message callback does not enable
  // the timer again.
  closed_ = true;
  host_.Quit();
}

void TMain::StopAllServices() {
  ServiceSet& s = services_;
  if (s.ProgSrv) s.ProgSrv->RequestTerminate();
  settings_.StopSettingsLink();
  if (s.CS) s.CS->RequestTerminate();
  host_.SaveForm(form_);
  // Null checks let the close run even when FormCreate never built the services.
  for (ServiceThreadControl* thread : std::initializer_list<ServiceThreadControl*>{
           s.Sorel.get(), s.VyrServer.get(), s.DevState.get(), s.CANScan.get(), s.EventScan.get(),
           s.DeskApp.get(), s.SLCSrv.get(), s.UserSrv.get(), s.AlMaSrv.get()}) {
    if (thread != nullptr) thread->RequestTerminate();
  }
}

bool TMain::WaitForServicesToEnd() {
  ServiceSet& s = services_;
  const std::pair<ServiceThreadControl*, const char16_t*> threads[] = {
      {s.ProgSrv.get(), u"ProgSrv"},     {s.CS.get(), u"CS"},
      {s.Sorel.get(), u"Sorel"},         {s.VyrServer.get(), u"VyrServer"},
      {s.DevState.get(), u"DevState"},   {s.CANScan.get(), u"CANScan"},
      {s.EventScan.get(), u"EventScan"}, {s.DeskApp.get(), u"DeskApp"},
      {s.SLCSrv.get(), u"SLCSrv"},       {s.UserSrv.get(), u"UserSrv"},
      {s.AlMaSrv.get(), u"AlMaSrv"}};
  bool allEnded = true;
  for (const auto& [thread, name] : threads) {
    // The waits run one after another, so eleven stuck threads can hold the close for 11 × 5 s =
    // 55 s.
    if (thread != nullptr && !thread->WaitForEnd(kThreadEndDeadline)) {
      Log(u"Ovano - " + std::u16string(name) + u" did not end in time");
      allEnded = false;
    }
  }
  return allEnded;
}

}  // namespace vyr4
