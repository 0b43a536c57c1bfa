// TVyr4OvanoCANscan: the CAN scanner thread of the central server. It follows the hourly
// recordings and appends device events to the monthly event files (scan_engine.h, the
// derivation in event_derivation.h); on the main window's
// request, while it is stopped, it runs the file-health run over the newest recording, the
// newest event file and the transport history, reporting its progress as a step number
// (1 requested, 2 to 8 running, 0 idle or done).
//
// Owns its recording reader, its history-store instance and its settings copy. A stopped
// scanner holds no file open. What it says (a failure to store events and its end, each
// repair of the file-health run and what it dropped, a failed run) goes to the log and to the
// operator lines.
// Thread: `Init`, `Stop`, `RequestTerminate`, `RequestFileHealth` and `GetFileHealthStep` on
// any thread (flags and the step are atomics, the settings copy is under a lock); everything
// else on the scanner's own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "lib/can/vyr4x_can.h"
#include "lib/history/vyr4x_fahrt_db.h"
#include "server/can/canscan/scan_engine.h"
#include "server/core/main/idle_service.h"
#include "server/core/settings/ovano_properties.h"

namespace vyr4 {

class TVyr4OvanoCANscan final : public IdleServiceThread, public CanScanService {
 public:
  using PropertiesSource = std::function<OvanoProperties()>;
  using LogSink = std::function<void(const std::u16string& line)>;

  // `properties` hands out a fresh settings copy (TSettingsServer::GetProperties); `log`
  // writes a line of the server's main log (the history store's logfile when empty);
  // `operatorLine` shows a line to the operator (the main window's Memo1).
  explicit TVyr4OvanoCANscan(PropertiesSource properties, const Clock& clock = systemClock(),
                             LogSink log = {}, LogSink operatorLine = {});
  ~TVyr4OvanoCANscan() override;

  // 5 when no customer is selected (the scanner stays stopped), else 0 and the scan starts
  // from scratch.
  std::int32_t Init() override;
  void Stop() override { running_.store(false); }
  void RequestFileHealth() override;
  std::int32_t GetFileHealthStep() override { return healthStep_.load(); }

  bool running() const { return running_.load(); }
  // Sees every step value the file-health run sets, on the scanner's thread (tests).
  void setStepObserver(std::function<void(std::int32_t)> observer) {
    stepObserver_ = std::move(observer);
  }
  // Sees every scan step as it returns, on the scanner's thread (tests); set before Start.
  void setScanObserver(std::function<void(const ScanEngine::Step&)> observer) {
    scanObserver_ = std::move(observer);
  }
  // Attempts to store events that failed (any thread).
  std::uint64_t failedWrites() const { return failedWrites_.load(); }

 private:
  void Cycle() override;
  // Scan steps while the scan runs: one, or more at once while each stops at its record cap;
  // a step's pause is waited on the thread's own loop.
  void Scan();
  // The file-health run; an exception ends it with a log line.
  void RunFileHealthLogged();
  void RunFileHealth();
  void CloseFiles();
  std::string customerDir() const;
  // A line in the log and on the operator lines: all the scanner says is for the operator.
  void log(const std::u16string& line) const { sinks_.Say(line); }
  void setStep(std::int32_t step);

  const PropertiesSource properties_;
  const ReportSinks sinks_;
  mutable std::mutex propsMutex_;
  OvanoProperties props_;
  std::atomic<bool> running_{false};
  std::atomic<bool> restartRequested_{false};
  std::atomic<bool> healthRequested_{false};
  std::atomic<std::int32_t> healthStep_{0};
  TVyr4xCAN can_;
  TVyr4xFahrtDB fahrtDB_;
  ScanEngine engine_;
  std::chrono::steady_clock::time_point resumeAt_{};
  std::atomic<std::uint64_t> failedWrites_{0};
  std::function<void(std::int32_t)> stepObserver_;
  std::function<void(const ScanEngine::Step&)> scanObserver_;
};

}  // namespace vyr4
