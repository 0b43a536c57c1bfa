#include "server/can/eventscan/event_scan_engine.h"

namespace vyr4 {

EventScanEngine::EventScanEngine(TVyr4xFahrtDB& store, TransportTracker& tracker)
    : store_(store), tracker_(tracker) {}

EventScanEngine::Turn EventScanEngine::ScanEvents(bool restart, const std::string& customerDir,
                                                  const std::function<bool()>& keepGoing) {
  if (restart) scanState_ = 0;
  switch (scanState_) {
    case 0:
      return begin(customerDir);
    case 1:
      return fromFirst();
    case 2:
      return resume();
    case 3:
      return follow(keepGoing);
    default:
      scanState_ = 0;
      return {};
  }
}

EventScanEngine::Turn EventScanEngine::begin(const std::string& customerDir) {
  eventCodeEnabled_.fill(1);
  held_.reset();
  appliedUpTo_.reset();
  if (customerDir != directory_) {
    // Another customer: nothing under way there is known.
    tracker_.clear();
    directory_ = customerDir;
  }
  tracker_.clearTags();
  store_.fahrtdbinit(customerDir);
  tracker_.dropEntriesNotOnFile();
  // The transports under way when the scan stood are followed again: the events after the
  // resume point, their arrivals and ends among them, are applied to them.
  xtransport40 newest;
  const double notBefore =
      store_.readfahrt(newest, trread::kLast, 0) == 0 ? newest.lastTime - kUnderWayDays : 0;
  store_.initTANindex([&](const xtransport40& r) { return tracker_.FollowAgain(r, notBefore); });
  if (!findResumePoint()) {
    scanState_ = 1;
    return {};
  }
  appliedUpTo_ = resumeAt_;
  scanState_ = 2;
  return {};
}

bool EventScanEngine::findResumePoint() {
  xtransport40 r;
  if (store_.readfahrt(r, trread::kLast, 0) != 0) return false;
  resumeAt_ = positionOf(r.eventTime, r.eventPos);
  for (std::uint32_t n = 1; n < kResumeWindow && r.recNo > 0; ++n) {
    if (store_.readfahrt(r, trread::kPrevious, 0) != 0) break;
    const Position at = positionOf(r.eventTime, r.eventPos);
    if (resumeAt_ < at) resumeAt_ = at;
  }
  return true;
}

EventScanEngine::Turn EventScanEngine::fromFirst() {
  vyr4xevent_struct e;
  if (store_.readevent(e, evread::kFirst, scanPosition_, 0, "") != 0) return {};
  scanState_ = 3;
  if (!offer(e)) return {0, false, true};
  return {1, false};
}

EventScanEngine::Turn EventScanEngine::resume() {
  vyr4xevent_struct e;
  scanPosition_ = resumeAt_.index;
  // The event of the resume point was applied before: the scan goes on after it. When it
  // cannot be read, the scan starts at the first event and skips up to it.
  const std::string file = store_.eventFilePath(resumeAt_.file);
  scanState_ = store_.readevent(e, evread::kAt, scanPosition_, 0, file) == 0 ? 3 : 1;
  if (scanState_ == 3) appliedUpTo_.reset();
  return {};
}

EventScanEngine::Turn EventScanEngine::follow(const std::function<bool()>& keepGoing) {
  Turn turn;
  if (held_) {
    const auto [event, position] = *held_;
    held_.reset();
    scanPosition_ = position;
    if (!apply(event)) return {0, false, true};
    ++turn.events;
  }
  vyr4xevent_struct e;
  while (turn.events < kMaxEvents) {
    if (keepGoing && !keepGoing()) return turn;
    if (store_.readevent(e, evread::kNext, scanPosition_, 0, "") != 0) return turn;
    if (!offer(e)) {
      turn.held = true;
      return turn;
    }
    ++turn.events;
  }
  turn.capped = true;
  return turn;
}

bool EventScanEngine::offer(const vyr4xevent_struct& event) {
  if (appliedUpTo_) {
    if (!(*appliedUpTo_ < Position{store_.lastEventFile(), scanPosition_})) return true;
    appliedUpTo_.reset();
  }
  return apply(event);
}

bool EventScanEngine::apply(const vyr4xevent_struct& event) {
  std::uint8_t& enabled = eventCodeEnabled_[event.code];
  if (enabled == 0) return true;
  const int handled = tracker_.ApplyEvent(event, scanPosition_);
  if (tracker_.writeFailed()) {
    held_.emplace(event, scanPosition_);
    return false;
  }
  enabled = static_cast<std::uint8_t>(handled);
  return true;
}

}  // namespace vyr4
