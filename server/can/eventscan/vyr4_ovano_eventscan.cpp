#include "server/can/eventscan/vyr4_ovano_eventscan.h"

#include "lib/text/convert.h"

namespace vyr4 {

TVyr4OvanoEventScan::TVyr4OvanoEventScan(PropertiesSource properties, const Clock& clock,
                                         LogSink log)
    : IdleServiceThread("EventScan", std::chrono::milliseconds(15)),
      properties_(std::move(properties)),
      log_(std::move(log)),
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
  const auto keepGoing = [this] { return running_.load() && !terminateRequested(); };
  EventScanEngine::Turn turn;
  do {
    turn = engine_.ScanEvents(restartRequested_.exchange(false), customerDir(), keepGoing);
    noteHeld(turn.held);
    if (turnObserver_) turnObserver_(turn);
  } while (turn.capped && keepGoing());
}

// A run of turns held at an event that cannot be written is logged once, when it begins.
void TVyr4OvanoEventScan::noteHeld(bool held) {
  if (held == holding_) return;
  holding_ = held;
  if (!held) return;
  const std::u16string line = u"Event-Scan: the transport history cannot be written in " +
                              utf2uni(customerDir()) + u", waiting at event " +
                              utf2uni(std::to_string(engine_.scanPosition()));
  if (log_) {
    log_(line);
  } else {
    fahrtDB_.logfile(u"Kelvo4_Ovano", line);
  }
}

}  // namespace vyr4
