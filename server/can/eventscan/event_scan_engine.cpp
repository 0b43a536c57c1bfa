#include "server/can/eventscan/event_scan_engine.h"

namespace vyr4 {

EventScanEngine::EventScanEngine(TVyr4xFahrtDB& store, TransportTracker& tracker)
    : store_(store), tracker_(tracker) {}

EventScanEngine::Turn EventScanEngine::ScanEvents(bool restart, const std::string& customerDir) {
  if (restart) scanState_ = 0;
  switch (scanState_) {
    case 0:
      return begin(customerDir);
    case 1:
      return fromFirst();
    case 2:
      return resume();
    case 3:
      return follow();
    default:
      scanState_ = 0;
      return {};
  }
}

EventScanEngine::Turn EventScanEngine::begin(const std::string& customerDir) {
  eventCodeEnabled_.fill(1);
  if (customerDir != directory_) {
    // Another customer: nothing under way there is known.
    tracker_.clear();
    directory_ = customerDir;
  }
  tracker_.clearTags();
  store_.fahrtdbinit(customerDir);
  store_.initTANindex();
  xtransport40 newest;
  if (!findResumePoint(newest)) {
    scanState_ = 1;
    return {};
  }
  resumeTime_ = newest.eventTime;
  resumePos_ = newest.eventPos;
  if ((newest.flags & trflag::kActive) != 0 && !tracker_.holdsRecord(newest.recNo)) {
    tracker_.AddActive(newest);
  }
  scanState_ = 2;
  return {};
}

bool EventScanEngine::findResumePoint(xtransport40& newest) {
  xtransport40 r;
  if (store_.readfahrt(r, trread::kLast, 0) != 0) return false;
  newest = r;
  for (std::uint32_t n = 1; n < kResumeWindow && r.recNo > 0; ++n) {
    if (store_.readfahrt(r, trread::kPrevious, 0) != 0) break;
    if (r.eventTime > newest.eventTime ||
        (r.eventTime == newest.eventTime && r.eventPos > newest.eventPos)) {
      newest = r;
    }
  }
  return true;
}

EventScanEngine::Turn EventScanEngine::fromFirst() {
  vyr4xevent_struct e;
  if (store_.readevent(e, evread::kFirst, scanPosition_, 0, "") != 0) return {};
  scanState_ = 3;
  apply(e);
  return {1, false};
}

EventScanEngine::Turn EventScanEngine::resume() {
  vyr4xevent_struct e;
  scanPosition_ = resumePos_;
  // The event of the resume point was applied before: the scan goes on after it.
  scanState_ = store_.readevent(e, evread::kAt, scanPosition_, resumeTime_, "") == 0 ? 3 : 1;
  return {};
}

EventScanEngine::Turn EventScanEngine::follow() {
  Turn turn;
  vyr4xevent_struct e;
  while (turn.events < kMaxEvents) {
    if (store_.readevent(e, evread::kNext, scanPosition_, 0, "") != 0) return turn;
    apply(e);
    ++turn.events;
  }
  turn.capped = true;
  return turn;
}

void EventScanEngine::apply(const vyr4xevent_struct& event) {
  std::uint8_t& enabled = eventCodeEnabled_[event.code];
  if (enabled == 0) return;
  enabled = static_cast<std::uint8_t>(tracker_.ApplyEvent(event, scanPosition_));
}

}  // namespace vyr4
