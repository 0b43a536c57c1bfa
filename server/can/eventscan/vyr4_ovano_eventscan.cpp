#include "server/can/eventscan/vyr4_ovano_eventscan.h"

#include "lib/text/convert.h"

namespace vyr4 {

TVyr4OvanoEventScan::TVyr4OvanoEventScan(PropertiesSource properties, const Clock& clock)
    : IdleServiceThread("EventScan", std::chrono::milliseconds(15)),
      properties_(std::move(properties)),
      fahrtDB_(clock),
      tracker_(fahrtDB_),
      engine_(fahrtDB_, tracker_) {}

TVyr4OvanoEventScan::~TVyr4OvanoEventScan() {
  stopAndJoin();
}

std::int32_t TVyr4OvanoEventScan::Init() {
  running_.store(false);
  const OvanoProperties fresh = properties_();
  {
    std::lock_guard guard(propsMutex_);
    props_ = fresh;
  }
  if (fresh.CustomerSel == 0) return 5;
  idle_.store(false);
  restartRequested_.store(true);
  running_.store(true);
  return 0;
}

std::string TVyr4OvanoEventScan::customerDir() const {
  std::lock_guard guard(propsMutex_);
  return uni2utf(props_.CustomerDir);
}

void TVyr4OvanoEventScan::Cycle() {
  if (!running_.load()) {
    fahrtDB_.closeall();
    fahrtDB_.shutdown();
    idle_.store(true);
    return;
  }
  EventScanEngine::Turn turn;
  do {
    turn = engine_.ScanEvents(restartRequested_.exchange(false), customerDir());
    if (turnObserver_) turnObserver_(turn);
  } while (turn.capped && running_.load() && !terminateRequested());
}

}  // namespace vyr4
