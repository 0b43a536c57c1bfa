// Recording fakes of everything the main window drives: service threads, the hub, the
// settings service, the host processes and the program around the window.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "server/core/main/tmain.h"

namespace vyr4::test {

// Every call of every fake, in order, as "Name.Operation".
struct CallLog {
  // Append-only; tests clear it to ignore calls made before the part they check.
  std::vector<std::string> calls;
  void add(const std::string& name, const std::string& op) { calls.push_back(name + "." + op); }
  // The calls that begin with `prefix`, in order.
  std::vector<std::string> only(const std::string& suffix) const;
  // Number of entries equal to `call`; for example "CS.Start" counts 3 after three hub starts.
  int count(const std::string& call) const;
};

// Base of every service fake: it records Start and RequestTerminate under its name and answers the
// begin, end and shutdown-timing questions from public flags that tests set directly.
class FakeThread : public virtual ServiceThreadControl {
 public:
  FakeThread(CallLog& log, std::string name) : log_(log), name_(std::move(name)) {}
  // The comma operator sets started first, then logs the call.
  void Start() override { started = true, log_.add(name_, "Start"); }
  void RequestTerminate() override { log_.add(name_, "RequestTerminate"); }
  bool HasBegun() const override { return begun; }
  bool HasEnded() const override { return ended; }
  // The timeout is ignored and the answer comes at once from endsInTime, so shutdown tests never
  // wait.
  bool WaitForEnd(std::chrono::milliseconds) override { return endsInTime; }
  bool endsInTime = true;
  bool started = false;
  bool begun = false;
  bool ended = false;

 protected:
  // Lets subclasses log their own operations, such as Init or Stop, under the same name.
  void call(const std::string& op) { log_.add(name_, op); }

 private:
  CallLog& log_;
  std::string name_;
};

class FakeGateway : public FakeThread, public GatewayService {
 public:
  using FakeThread::FakeThread;
  std::uint8_t Init() override { return call("Init"), initResult; }
  void Stop() override { call("Stop"); }
  bool IsStopped() override { return stopped; }
  std::int32_t GetFrameRate(std::uint8_t cc, std::uint8_t line) override { return cc * 10 + line; }
  std::uint8_t GetCCOfNode(std::uint8_t node) override { return node; }
  std::uint8_t GetNodeFlags(std::uint8_t) override { return 3; }
  std::uint32_t GetMasterCCAddress() override { return 0x0A000001; }
  // Returns 100 plus the slot, so a statistics cell shows which service and slot it came from;
  // slot 9 gives 109.
  std::int32_t TakeStatistic(int slot) override { return 100 + slot; }
  std::uint8_t initResult = 0;
  // Starts out reporting stopped.
  bool stopped = true;
};

class FakeHub : public FakeThread, public HubService {
 public:
  using FakeThread::FakeThread;
  void Init() override { call("Init"); }
  bool IsWaiting() const override { return waiting; }
  void WakeUp() override { ++wakeUps; }
  // Listener 0 counts the entries of types; any other listener answers canConnections.
  int GetConnectionCount(int listener) const override { return listener == 0 ? static_cast<int>(types.size()) : canConnections; }
  // An id missing from types answers 0.
  std::uint8_t GetConnectionType(int id) const override {
    auto it = types.find(id);
    return it == types.end() ? 0 : it->second;
  }
  std::string GetRemoteHost(int) const override { return "127.0.0.1"; }
  // Port is 40000 plus the id, so connection 3 shows 40003 in the grid.
  int GetRemotePort(int id) const override { return 40000 + id; }
  // Only slot 1 carries the heartbeat; every other slot answers -1.
  std::int32_t TakeStatistic(int slot) override { return slot == 1 ? heartbeat : -1; }
  std::uint64_t CycleCount() const override { return cycles; }
  // Accepts at most 16 bytes, so a 17-byte frame is refused.
  bool QueueTransmit(int, std::span<const std::uint8_t> bytes) override { return bytes.size() <= 16; }
  bool waiting = false;
  int wakeUps = 0;
  int canConnections = 0;
  std::int32_t heartbeat = 0;
  // Stays at whatever a test sets; it never advances on its own.
  std::uint64_t cycles = 0;
  // Connection id to connection type; GetConnectionCount and GetConnectionType both read it.
  std::map<int, std::uint8_t> types;
};

class FakeCanScan : public FakeThread, public CanScanService {
 public:
  using FakeThread::FakeThread;
  std::int32_t Init() override { return call("Init"), 0; }
  void Stop() override { call("Stop"); }
  void RequestFileHealth() override { call("RequestFileHealth"); }
  // Hands out the queued steps front first, one per call, and 0 once the queue is empty.
  std::int32_t GetFileHealthStep() override {
    if (steps.empty()) return 0;
    const std::int32_t step = steps.front();
    steps.erase(steps.begin());
    return step;
  }
  std::vector<std::int32_t> steps;  // values the next reads return; 0 after
};

class FakeEventScan : public FakeThread, public EventScanService {
 public:
  using FakeThread::FakeThread;
  std::int32_t Init() override { return call("Init"), 0; }
  void Stop() override { call("Stop"); }
  bool IsStopped() override { return stopped; }
  bool stopped = true;
};

class FakeDevState : public FakeThread, public DevStateService {
 public:
  using FakeThread::FakeThread;
  std::int32_t Init() override { return call("Init"), 0; }
  std::int32_t TakeStatistic(int slot) override { return 200 + slot; }
  // Every request is kept in order, so a later one never replaces an earlier one.
  void QueueRequest(const std::string& request) override { pending.push_back(request); }
  std::vector<std::string> pending;
};

class FakeProg : public FakeThread, public ProgService {
 public:
  using FakeThread::FakeThread;
  // The port becomes part of the logged name, such as "ProgSrv.Init(6162)", so tests see which
  // port TMain passed.
  void Init(std::int32_t hubPort) override { call("Init(" + std::to_string(hubPort) + ")"); }
  std::int32_t TakeStatistic(int slot) override { return 300 + slot; }
};

class FakeVyr : public FakeThread, public VyrService {
 public:
  using FakeThread::FakeThread;
  std::int32_t Init() override { return call("Init"), 0; }
  std::string GetClientList() override { return "clients"; }
};

class FakePlain : public FakeThread, public PlainService {
 public:
  using FakeThread::FakeThread;
  std::int32_t Init() override { return call("Init"), 0; }
};

class FakeAlarm : public FakeThread, public AlarmService {
 public:
  using FakeThread::FakeThread;
  std::int32_t Init() override { return call("Init"), 0; }
  // Always fills `list` with "popups" and returns true.
  bool TakePopupList(std::string& list) override { return list = "popups", true; }
  // Wraps the id as "popupIDidx=<id>;".
  std::string GetPopupIndex(const std::string& id) override { return "popupIDidx=" + id + ";"; }
  bool TakePopupDefinitionsChanged() override { return false; }
  std::int32_t TakeStatistic(int slot) override { return 400 + slot; }
};

class FakeSettings : public SettingsControl {
 public:
  explicit FakeSettings(CallLog& log) : log_(log) {}
  void ReloadSettings() override { log_.add("Settings", "ReloadSettings"); }
  // Returns a copy of live, so a test's changes to live show up at the next read.
  OvanoProperties GetProperties() const override { return live; }
  void StartSettingsLink() override { log_.add("Settings", "StartSettingsLink"); }
  void StopSettingsLink() override { log_.add("Settings", "StopSettingsLink"); }
  void ApplySettings() override { log_.add("Settings", "ApplySettings"); }
  OvanoProperties live;

 private:
  CallLog& log_;
};

class FakeEmail : public EmailService {
 public:
  explicit FakeEmail(CallLog& log) : log_(log) {}
  void Init() override { log_.add("Email", "Init"); }

 private:
  CallLog& log_;
};

class FakeProcesses : public HostProcessControl {
 public:
  explicit FakeProcesses(CallLog& log) : log_(log) {}
  bool Start(const std::string& exe, const std::vector<std::string>& args) override;
  // operator[] inserts a zero entry for an unknown exe, so a never-started program counts 0.
  int Count(const std::string& exe) override { return running[exe]; }
  void Kill(const std::string& exe) override;
  std::string LastStartFailure() const override { return startFailure; }
  std::map<std::string, int> running;
  std::map<std::string, std::vector<std::string>> lastArgs;
  bool killEndsAtOnce = true;
  bool startFails = false;
  std::string startFailure;  // what LastStartFailure says

 private:
  CallLog& log_;
};

class FakeHost : public MainWindowHost {
 public:
  explicit FakeHost(CallLog& log) : log_(log) {}
  // Without a display the text is refused with false and not recorded; otherwise the close
  // callback is kept so a test can call pendingClose to close the box.
  bool ShowMessage(const std::u16string& text, std::function<void()> closed) override {
    if (!display) return false;
    messages.push_back(text);
    pendingClose = std::move(closed);
    return true;
  }
  void Log(const std::string& name, const std::u16string& text) override {
    // Each UTF-16 unit is narrowed to one char, so only plain ASCII text reads back as written.
    logLines.push_back(name + ": " + std::string(text.begin(), text.end()));
  }
  void RestoreForm(forms::Form&) override { log_.add("Host", "RestoreForm"); }
  void SaveForm(forms::Form&) override { log_.add("Host", "SaveForm"); }
  std::u16string Version() override { return u"V 4.0.0.0 Rel12/2/17/417"; }
  void WriteHeartbeat(std::int32_t tick) override { heartbeats.push_back(tick); }
  void Quit() override { log_.add("Host", "Quit"); }
  bool display = true;
  std::vector<std::u16string> messages;
  std::function<void()> pendingClose;
  std::vector<std::string> logLines;
  std::vector<std::int32_t> heartbeats;

 private:
  CallLog& log_;
};

// A main window wired to fakes, with the pointers to the fakes it created.
struct MainWindowRig {
  // `args` are passed to TMain unchanged; the constructor also calls FormCreate.
  explicit MainWindowRig(std::vector<std::u16string> args = {});
  // Declared before the fakes that hold references to it, so it is built first and destroyed after
  // them.
  CallLog log;
  ManualClock clock;
  FakeHost host{log};
  FakeSettings settings{log};
  FakeEmail email{log};
  FakeProcesses processes{log};
  // Null until TMain runs the factory; afterwards they point into the service set TMain holds.
  FakeGateway* sorel = nullptr;
  FakeHub* hub = nullptr;
  FakeCanScan* canScan = nullptr;
  FakeEventScan* eventScan = nullptr;
  FakeDevState* devState = nullptr;
  // Declared last, so TMain is destroyed before the fakes and log it refers to.
  std::unique_ptr<TMain> main;

  // Runs start-up ticks until the machine has passed step 7 (at most `maxTicks`).
  void runStartup(int maxTicks = 30);
  // Fires the customer timer until the routine is idle, moving the clock 10 ms per tick.
  void finishCustomerRoutine(int maxTicks = 10000);
  std::vector<std::u16string> memo1() const { return main->form().Memo1.lines(); }
};

}  // namespace vyr4::test
