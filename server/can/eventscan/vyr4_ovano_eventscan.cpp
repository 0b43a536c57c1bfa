/*
 * The event scanner's service thread: Init takes the properties and asks for a restart, and each
 * Cycle runs the scan engine over the selected customer's directory, again at once while a turn
 * comes back capped. After each turn the state of the engine, tracker and history store becomes
 * report lines: a held history write and its recovery, closing copies waiting for room, a full
 * transport table, the engine's notices, and event files stepped over. The tracker and the engine
 * both work on the one history store, fahrtDB_. When running_ is off, a Cycle closes and shuts
 * down the store and marks the thread idle.
 */
#include "server/can/eventscan/vyr4_ovano_eventscan.h"

#include "lib/basic/time_texts.h"
#include "lib/history/history_time.h"
#include "lib/text/convert.h"

namespace vyr4 {

TVyr4OvanoEventScan::TVyr4OvanoEventScan(PropertiesSource properties, const Clock& clock,
                                         LogSink log, LogSink operatorLine,
                                         std::size_t maxActive)
    : IdleServiceThread("EventScan", std::chrono::milliseconds(15)),
      properties_(std::move(properties)),
      report_(ReportSinks{log ? std::move(log) : LogSink([this](const std::u16string& line) {
                            fahrtDB_.logfile(u"Kelvo4_Ovano", line);
                          }),
                          std::move(operatorLine)}),
      fahrtDB_(clock),
      tracker_(fahrtDB_, maxActive),
      engine_(fahrtDB_, tracker_) {
  // The store names each event file it steps over; noteStep turns that into one line per path.
  fahrtDB_.setEventStepObserver(
      [this](const std::string& path, std::int64_t size) { noteStep(path, size); });
}

TVyr4OvanoEventScan::~TVyr4OvanoEventScan() {
  // The thread is stopped before the members it uses in Cycle are destroyed.
  stopAndJoin();
}

std::int32_t TVyr4OvanoEventScan::Init() {
  // The scan stands while the properties are read; on the early return it stays stopped, so the
  // next Cycle closes the store and goes idle.
  running_.store(false);
  const OvanoProperties fresh = properties_();
  {
    std::lock_guard guard(propsMutex_);
    props_ = fresh;
  }
  // No customer selected: 5, and nothing is scanned.
  if (fresh.CustomerSel == 0) return 5;
  // Taken under stateMutex_, so Cycle's idle check sees these stores either all before or all
  // after.
  std::lock_guard guard(stateMutex_);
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
    if (idleObserver_) idleObserver_();
    // An Init since the check above has started the scan again: this turn does not make it
    // stopped.
    std::lock_guard guard(stateMutex_);
    // Checked again under the lock: an Init since the first check keeps idle_ off.
    if (!running_.load()) idle_.store(true);
    return;
  }
  // A turn ends early when Init stops the scan or the thread is asked to end.
  const auto keepGoing = [this] { return running_.load() && !terminateRequested(); };
  EventScanEngine::Turn turn;
  do {
    // exchange consumes the restart request: only the first turn after an Init starts over.
    turn = engine_.ScanEvents(restartRequested_.exchange(false), customerDir(), keepGoing);
    noteTurn(turn);
    noteCopies();
    noteTable();
    noteNotices();
    if (turnObserver_) turnObserver_(turn);
  } while (turn.capped && keepGoing());
}

void TVyr4OvanoEventScan::noteTurn(const EventScanEngine::Turn& turn) {
  // heldAt_ keeps the event the scan waits at, so the recovery line can name it.
  if (turn.held) {
    heldAt_ = engine_.scanPosition();
    const std::string& error = fahrtDB_.historyWriteError();
    report_.Failed(u"Event-Scan: the transport history cannot be written: " +
                   utf2uni(error.empty() ? customerDir() + TransportHistory::kHistoryName : error) +
                   u"; waiting at event " + utf2uni(std::to_string(heldAt_)));
  } else if (turn.events > 0 && report_.failing()) {
    report_.Succeeded(u"Event-Scan: the transport history is written again in " +
                      utf2uni(customerDir()) + u"; the scan goes on from event " +
                      utf2uni(std::to_string(heldAt_)));
  }
}

void TVyr4OvanoEventScan::noteCopies() {
  const std::size_t waiting = fahrtDB_.waitingCopies();
  // One line when copies start to wait; copiesWait_ keeps the path they wait for.
  if (waiting != 0 && copiesWait_.empty()) {
    const std::string& error = fahrtDB_.historyWriteError();
    copiesWait_ = customerDir() + TransportHistory::kHistoryName;
    report_.Say(u"Event-Scan: a closing copy of the carrier check cannot be written: " +
                utf2uni(error.empty() ? copiesWait_ : error) +
                u"; it and the records after it are appended in order once there is room");
  } else if (waiting == 0 && !copiesWait_.empty()) {
    // Another customer's history takes no copy of this one's.
    const bool written = copiesWait_ == customerDir() + TransportHistory::kHistoryName;
    report_.Say(u"Event-Scan: the closing copies that waited are " +
                std::u16string(written ? u"written to " : u"dropped with the change of customer: ") +
                utf2uni(copiesWait_));
    copiesWait_.clear();
  }
}

void TVyr4OvanoEventScan::noteTable() {
  const std::uint64_t missed = tracker_.notFollowed();
  // Nothing to say until a transport is missed or the table was reported full.
  if (!tableFull_ && missed == 0) return;
  const std::u16string count = utf2uni(std::to_string(missed));
  if (!tableFull_) {
    tableFull_ = true;
    report_.Say(u"Event-Scan: the table of transports under way is full (" +
                utf2uni(std::to_string(tracker_.maxActive())) + u"): " + count +
                u" transports are not followed, their arrivals and ends do not reach them");
  } else if (tracker_.activeCount() < tracker_.maxActive()) {
    tableFull_ = false;
    tracker_.forgetNotFollowed();
    report_.Say(u"Event-Scan: the table of transports under way has room again; " + count +
                u" transports were not followed");
  }
}

void TVyr4OvanoEventScan::noteNotices() {
  using Kind = EventScanEngine::Notice::Kind;
  for (const EventScanEngine::Notice& n : engine_.takeNotices()) {
    const std::u16string file = utf2uni(fahrtDB_.eventFilePath(n.file));
    const std::u16string index = utf2uni(std::to_string(n.index));
    switch (n.kind) {
      case Kind::LeftOver:
        // Ties the wording of the line to the two constants it names.
        static_assert(EventScanEngine::kLeftOverDays == 2 && kHistoryGapCap == 1.0 / 24,
                      "the line names both");
        report_.Say(u"Event-Scan: " + utf2uni(std::to_string(n.count)) +
                    u" transports left open while the history went on more than 2 days (its"
                    u" gaps over an hour counted as an hour) are closed without arrival");
        break;
      case Kind::EventLost:
        report_.Say(u"Event-Scan: the event the transport history stopped at (" +
                    logTimeText(n.time) + u") is on no event file; the scan goes on " +
                    (n.fromFile ? u"from the first event of " + file
                                : u"after event " + index + u" of " + file) +
                    u", and events derived again add no transport twice");
        break;
      case Kind::EventFound:
        report_.Say(u"Event-Scan: the event the transport history stopped at (" +
                    logTimeText(n.time) + u") is derived again as event " + index + u" of " + file);
        break;
    }
  }
}

void TVyr4OvanoEventScan::noteStep(const std::string& path, std::int64_t size) {
  // A path already reported adds no line.
  if (!steppedOver_.insert(path).second) return;
  report_.Say(u"Event-Scan: " + utf2uni(path) +
              (size == 0
                   ? std::u16string(u" holds no event")
                   : u" ends in a torn record (" + utf2uni(std::to_string(size)) + u" bytes)") +
              u"; a later event file exists, the scan goes on there");
}

}  // namespace vyr4
