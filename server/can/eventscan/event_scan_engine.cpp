#include "server/can/eventscan/event_scan_engine.h"

#include <filesystem>

namespace vyr4 {

EventScanEngine::EventScanEngine(TVyr4xFahrtDB& store, TransportTracker& tracker)
    : store_(store), tracker_(tracker) {}

EventScanEngine::Turn EventScanEngine::ScanEvents(bool restart, const std::string& customerDir,
                                                  const std::function<bool()>& keepGoing) {
  if (restart) scanState_ = 0;
  const Turn turn = step(customerDir, keepGoing);
  // Frames looked for in later recordings come from one listing of the folder per turn; the
  // files looked into are let go between turns.
  store_.newRecordingPass();
  return turn;
}

EventScanEngine::Turn EventScanEngine::step(const std::string& customerDir,
                                            const std::function<bool()>& keepGoing) {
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
  confirmed_.reset();
  unconfirmed_.reset();
  confirmWaits_ = 0;
  xtransport40 r;
  if (store_.readfahrt(r, trread::kLast, 0) != 0) return false;
  for (std::uint32_t n = 0; n < kResumeWindow; ++n) {
    if (n > 0 && (r.recNo == 0 || store_.readfahrt(r, trread::kPrevious, 0) != 0)) break;
    Position at{store_.locateEvent(r.eventTime, r.eventPos), r.eventPos};
    if (!at.file.empty()) {
      if (!confirmed_ || *confirmed_ < at) confirmed_ = at;
      continue;
    }
    at.file = store_.eventdbname(r.eventTime);  // on no file: its month's, to be confirmed
    if (!unconfirmed_ || unconfirmed_->first < at) unconfirmed_.emplace(at, r.eventTime);
  }
  if (unconfirmed_ && confirmed_ && !(*confirmed_ < unconfirmed_->first)) unconfirmed_.reset();
  if (unconfirmed_) {
    resumeAt_ = unconfirmed_->first;
  } else if (confirmed_) {
    resumeAt_ = *confirmed_;
  }
  return unconfirmed_ || confirmed_;
}

EventScanEngine::Check EventScanEngine::checkUnconfirmed() {
  const auto& [at, time] = *unconfirmed_;
  vyr4xevent_struct e;
  std::uint32_t index = at.index;
  if (store_.readevent(e, evread::kAt, index, 0, store_.eventFilePath(at.file)) == 0) {
    return e.time == time ? Check::Same : Check::Other;
  }
  // Not there (yet): while no later file exists, the file may still be derived up to it.
  std::string newest;
  if (store_.findevent(0, evfind::kLast, newest) != 0) return Check::Absent;
  return std::filesystem::path(newest).filename().string() <= at.file ? Check::Absent
                                                                      : Check::Other;
}

EventScanEngine::Turn EventScanEngine::fromFirst() {
  vyr4xevent_struct e;
  if (store_.readevent(e, evread::kFirst, scanPosition_, 0, "") != 0) return {};
  scanState_ = 3;
  if (!offer(e)) return {0, false, true};
  return {1, false};
}

EventScanEngine::Turn EventScanEngine::resume() {
  if (unconfirmed_) {
    Check check = checkUnconfirmed();
    if (check == Check::Absent && ++confirmWaits_ >= kConfirmTurns) check = Check::Other;
    switch (check) {
      case Check::Absent:
        return {};  // waits for the file to show what stands there
      case Check::Same:
        break;
      case Check::Other:
        if (!confirmed_) {
          appliedUpTo_.reset();
          scanState_ = 1;
          unconfirmed_.reset();
          return {};
        }
        resumeAt_ = *confirmed_;
        appliedUpTo_ = resumeAt_;
        break;
    }
    unconfirmed_.reset();
  }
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
