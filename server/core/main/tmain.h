// TMain: the central server's main window. It creates the eleven service threads, brings the
// server up one step per second, shows the hub's connections and the threads' statistics,
// runs the customer routine and the host watchdog, and shuts the services down in order.
//
// Owns: the form model with its timers, the service threads (through their interfaces), the
// window's copy of the settings. Uses: the settings service and the e-mail client, which the
// program entry creates beside it, and the host for messages, logs and window placement.
// Thread: every method runs on the main loop's thread, except the accessors marked
// "any thread" (see main_accessors.cpp).
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <chrono>
#include <span>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/text/ipv4.h"
#include "lib/time/clock.h"
#include "server/core/main/host_programs.h"
#include "server/core/main/default_data.h"
#include "server/core/main/main_form.h"
#include "server/core/main/main_forwarders.h"
#include "server/core/main/main_window_host.h"
#include "server/core/main/service_ports.h"
#include "server/core/settings/ovano_properties.h"

namespace vyr4 {

// The eleven service threads of the main window, created in this order.
struct ServiceSet {
  std::unique_ptr<GatewayService> Sorel;
  std::unique_ptr<HubService> CS;
  std::unique_ptr<VyrService> VyrServer;
  std::unique_ptr<ProgService> ProgSrv;
  std::unique_ptr<DevStateService> DevState;
  std::unique_ptr<CanScanService> CANScan;
  std::unique_ptr<EventScanService> EventScan;
  std::unique_ptr<PlainService> DeskApp;
  std::unique_ptr<PlainService> SLCSrv;
  std::unique_ptr<PlainService> UserSrv;
  std::unique_ptr<AlarmService> AlMaSrv;
};

// Builds the eleven threads, each created idle, in the order of ServiceSet.
using ServiceFactory = std::function<ServiceSet()>;

// What the program entry hands the main window.
struct MainWindowDeps {
  MainWindowHost& host;
  SettingsControl& settings;
  EmailService& email;
  HostProcessControl& processes;
  const Clock& clock;
  ServiceFactory factory;
  DefaultDataFolders folders;  // where start-up step 2 finds and puts the default data
  std::vector<std::u16string> args;  // command line after the program name
};

class TMain final : public MainForwarders {
 public:
  static constexpr const char* kLogName = "Kelvo4_Ovano";
  // How long the shutdown waits for each thread to end before it logs and goes on.
  static constexpr std::chrono::milliseconds kThreadEndDeadline{5000};

  // How long the customer routine waits for the file-health run, and a restart for the old
  // instance of a host program to end.
  static constexpr std::uint32_t kFileHealthDeadlineMs = 10 * 60 * 1000;
  // How long the customer routine waits for the gateway and the event scanner to report
  // stopped; without the stop it skips the file-health run.
  static constexpr std::uint32_t kStopDeadlineMs = 5000;
  static constexpr std::uint32_t kHostEndDeadlineMs = 5000;
  static constexpr std::uint32_t kHostPauseMs = 200;

  explicit TMain(MainWindowDeps deps);
  ~TMain();
  TMain(const TMain&) = delete;
  TMain& operator=(const TMain&) = delete;

  MainForm& form() { return form_; }

  // Window events.
  void FormCreate();
  void FormActivate();
  // The close request: stops every service in order and lets the window close.
  void FormCloseQuery();

  // Timer events.
  void StartupTimer();
  void WakeUpTimer();
  void Timer1Timer();

  // One step of the start-up machine (0..7); the step number afterwards.
  void StartupStep();
  int step() const { return step_; }
  bool running() const { return running_; }
  bool closed() const { return closed_; }
  // After the close: every thread ended within its deadline. When one did not, the program
  // must end without waiting for it again (its destructor would wait without a deadline).
  bool threadsEnded() const { return threadsEnded_; }

  ServiceSet& services() { return services_; }
  OvanoProperties properties() const;

  // The customer routine: flag 0 closes the server; flag 1 re-initialises the services for
  // the selected customer and restarts the host programs. It runs in steps on the
  // `Customer` timer, so the window keeps working meanwhile.
  void CustomerSelected(int flag);
  bool customerRoutineBusy() const { return customer_.phase != CustomerPhase::kIdle; }
  // The timer that drives the routine's waits (10 ms).
  forms::Timer& customerTimer() { return customerTimer_; }
  void StartHost(const HostProgram& host);
  // The line after "Start of ... failed": the path tried and the system's reason (returned,
  // "" when not known).
  std::u16string ReportStartFailure();
  void Button1Click();
  void Button2Click();

  // Status display and host watchdog (Timer1).
  void UpdateStatus();
  void HostWatchdog();

  // Accessors for the service threads. Any thread.
  std::uint8_t GetCCListEntry(int cc) const override;
  std::uint8_t GetCCOfNode(int node) override;
  std::uint8_t GetNodeFlags(int node) override;
  std::int32_t GetFrameRate(int cc, int line) override;
  vyrip_stuct GetMasterCCAddress() override;
  void QueueDevStateRequest(const std::string& request) override;
  bool QueueHubTransmit(int id, std::span<const std::uint8_t> bytes) override;
  std::string GetHubRemoteHost(int id) override;
  std::string GetClientList() override;
  bool TakePopupList(std::string& list) override;
  std::string GetPopupIndex(const std::string& clientId) override;
  bool TakePopupDefinitionsChanged() override;
  void ShowFrameRate(std::int32_t rate) override;
  void ShowMemoLine(const std::u16string& line) override;

 private:
  void Step0ShowArgument();
  void Step1LoadSettings();
  void Step2DefaultData();
  void Step3InitHub();
  void Step4WaitForHub();
  void Step5StartSettingsLink();
  void Step6StartServices();
  void Step7Run();

  void CheckDefaultFiles();
  void StartAllHosts();

  enum class CustomerPhase { kIdle, kWaitStopped, kFileHealth, kHostKill, kHostPause };
  struct CustomerRun {
    CustomerPhase phase = CustomerPhase::kIdle;
    std::int32_t lastStep = 0;
    std::uint32_t since = 0;  // tick when the current wait began
    std::size_t host = 0;     // index into kHostPrograms
    bool killed = false;      // the host's old instances were asked to end
    bool rerun = false;       // another run was asked for while this one ran
  };
  void CustomerTimer();
  void BeginCustomerRoutine();
  void PollStopped();
  void PollFileHealth();
  // After the file-health run (or without it): the services armed again, the hosts restarted.
  void EndFileHealth();
  // Arms the event scanner that the customer routine left waiting for a file-health run which
  // outlasted its deadline, once that run has ended (Timer1).
  void ArmWaitingEventScan();
  void ReinitServices();
  void BeginHost(std::size_t index);
  void RestartHost();
  void NextHostAfterPause();
  void EndCustomerRoutine();
  std::uint32_t elapsedMs(std::uint32_t since) const { return clock_.tick() - since; }

  void FillConnectionGrid(int connections);
  std::int32_t FillStatistics();
  void WriteHeartbeat(std::int32_t tick);
  bool HostConnected(std::uint8_t hostType) const;
  void CheckHubStall();

  void StopAllServices();
  bool WaitForServicesToEnd();
  void AddMemo1(const std::u16string& line) { form_.Memo1.add(line); }
  void Log(const std::u16string& line) { host_.Log(kLogName, line); }

  MainWindowHost& host_;
  SettingsControl& settings_;
  EmailService& email_;
  HostProcessControl& processes_;
  const Clock& clock_;
  ServiceFactory factory_;
  const DefaultDataFolders folders_;
  const std::vector<std::u16string> args_;

  MainForm form_;
  forms::Timer customerTimer_{"Customer", 10};
  CustomerRun customer_;
  std::array<bool, kHostPrograms.size()> startFailureLogged_{};

  int heartbeatTicks_ = 0;
  int watchdogTicks_ = 0;
  int historyPasses_ = 0;
  std::uint64_t lastCycleCount_ = 0;
  int stalledPasses_ = 0;
  ServiceSet services_;
  // The rate for Edit2 that a service handed over, until the status display shows it.
  static constexpr std::int64_t kNoRate = INT64_MIN;
  std::atomic<std::int64_t> shownRate_{kNoRate};
  // Lines for Memo1 that services handed over, until the status display adds them.
  std::mutex memoLinesMutex_;
  std::vector<std::u16string> memoLines_;

  mutable std::mutex propertiesMutex_;  // `Properties` is read from other threads
  OvanoProperties Properties;

  int step_ = 0;
  int hubInitCount_ = 0;
  int hubWaitCount_ = 0;
  bool running_ = false;
  bool activated_ = false;
  bool closed_ = false;
  bool threadsEnded_ = true;
  bool waitingForMessage_ = false;
  bool eventScanWaits_ = false;
};

}  // namespace vyr4
