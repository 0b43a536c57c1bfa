/*
 * Drives the scan engine and the file-health run from the service thread's Cycle. While running,
 * Cycle steps the engine; otherwise it runs any requested health run and then closes every file.
 * Init and RequestFileHealth only set atomics that Cycle reads on the scanner's thread. Init, and
 * each health run before it starts, refresh the settings copy under propsMutex_.
 */
#include "server/can/canscan/vyr4_ovano_canscan.h"

#include <exception>

#include "lib/text/convert.h"
#include "server/can/canscan/file_health_run.h"

namespace vyr4 {

TVyr4OvanoCANscan::TVyr4OvanoCANscan(PropertiesSource properties, const Clock& clock, LogSink log,
                                     LogSink operatorLine)
    : IdleServiceThread("CANScan", std::chrono::milliseconds(5)),
      properties_(std::move(properties)),
      sinks_{log ? std::move(log) : LogSink([this](const std::u16string& line) {
               // Without a log sink, lines go to the history store's logfile; the lambda runs only
               // when a line is said, after construction.
               fahrtDB_.logfile(u"Kelvo4_Ovano", line);
             }),
             std::move(operatorLine)},
      can_(clock),
      fahrtDB_(clock),
      engine_(can_, fahrtDB_, sinks_) {
  // Repairs that the reader and the store make during their checks are said like any other scanner
  // line.
  const auto repairs = [this](const std::string& line) { this->log(utf2uni(line)); };
  can_.setHealthReport(repairs);
  fahrtDB_.setHealthReport(repairs);
}

TVyr4OvanoCANscan::~TVyr4OvanoCANscan() {
  stopAndJoin();
}

std::int32_t TVyr4OvanoCANscan::Init() {
  running_.store(false);
  const OvanoProperties fresh = properties_();
  const bool selected = fresh.CustomerSel != 0;
  {
    std::lock_guard guard(propsMutex_);
    props_ = fresh;
  }
  if (!selected) return 5;
  // restartRequested_ is set before running_, so the first Scan after Init already sees the
  // restart and puts the engine back to its begin state.
  restartRequested_.store(true);
  running_.store(true);
  return 0;
}

void TVyr4OvanoCANscan::RequestFileHealth() {
  // The step reads 1 until the scanner's thread takes the request and moves it to 2.
  healthStep_.store(1);
  healthRequested_.store(true);
}

void TVyr4OvanoCANscan::Cycle() {
  if (running_.load()) {
    Scan();
    return;
  }
  // Clearing the pause lets a later restart scan on its first cycle.
  resumeAt_ = {};
  if (healthRequested_.exchange(false)) {
    RunFileHealthLogged();
    healthStep_.store(0);
  }
  // Reached on every stopped cycle, so files the health run opened are closed right after it.
  CloseFiles();
}

void TVyr4OvanoCANscan::Scan() {
  // A restart (Init) does not wait for the pause of the step before.
  if (!restartRequested_.load() && std::chrono::steady_clock::now() < resumeAt_) return;
  ScanEngine::Step step;
  do {
    step = engine_.ScanStep(restartRequested_.exchange(false), customerDir());
    failedWrites_.store(engine_.failedWrites());
    if (scanObserver_) scanObserver_(step);
  } while (step.capped && running_.load() && !terminateRequested());
  resumeAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.pauseMs);
}

void TVyr4OvanoCANscan::CloseFiles() {
  can_.shutdown();
  fahrtDB_.shutdown();
  fahrtDB_.closeall();
}

std::string TVyr4OvanoCANscan::customerDir() const {
  std::lock_guard guard(propsMutex_);
  return uni2utf(props_.CustomerDir);
}

void TVyr4OvanoCANscan::RunFileHealthLogged() {
  try {
    RunFileHealth();
  } catch (const std::exception& e) {
    // The step stored last tells where the run broke off; for example, an exception in the
    // event-file checks is logged at step 6.
    log(u"CAN-Scan Filehealth: exception at step " + utf2uni(std::to_string(healthStep_.load())) +
        u": " + utf2uni(e.what()));
  } catch (...) {
    log(u"CAN-Scan Filehealth: exception at step " + utf2uni(std::to_string(healthStep_.load())));
  }
}

void TVyr4OvanoCANscan::RunFileHealth() {
  setStep(2);
  {
    // The settings are fetched outside the lock, so only the copy is made under it.
    const OvanoProperties fresh = properties_();
    std::lock_guard guard(propsMutex_);
    props_ = fresh;
  }
  // customerDir() is read after the refresh, so the run works on the newly selected directory.
  vyr4::RunFileHealth(can_, fahrtDB_, customerDir(), [this](std::int32_t step) { setStep(step); },
                      [this](const std::u16string& line) { log(line); });
}

void TVyr4OvanoCANscan::setStep(std::int32_t step) {
  healthStep_.store(step);
  if (stepObserver_) stepObserver_(step);
}

}  // namespace vyr4
