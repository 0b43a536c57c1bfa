#include "server/can/eventscan/event_scan_engine.h"

namespace vyr4 {
namespace {

// The codes whose events make transport records (and name themselves in them).
bool makesRecords(std::uint8_t code) {
  switch (code) {
    case 9:
    case 16:
    case 22:
    case 23:
    case 27:
    case 33:
      return true;
    default:
      return false;
  }
}

}  // namespace

EventScanEngine::EventScanEngine(TVyr4xFahrtDB& store, TransportTracker& tracker,
                                 std::uint64_t laterLooks)
    : store_(store), tracker_(tracker), laterLooks_(laterLooks) {}

EventScanEngine::Turn EventScanEngine::ScanEvents(bool restart, const std::string& customerDir,
                                                  const std::function<bool()>& keepGoing) {
  if (restart) scanState_ = 0;
  // Closing copies that a full disk refused are appended as soon as there is room, also when
  // no later event appends anything.
  if (store_.waitingCopies() != 0) (void)store_.appendWaitingCopies();
  const Turn turn = step(customerDir, keepGoing);
  if (scanState_ == 3) {
    // A server that runs for days closes its left-over transports as a start does.
    const std::uint64_t leftOver = tracker_.closeLeftOver(kLeftOverDays);
    if (leftOver > 0) notices_.push_back({Notice::Kind::LeftOver, leftOver, 0, {}, 0, false});
  }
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
  lookHeld_ = false;
  appliedUpTo_.reset();
  fromFile_.clear();
  lostTime_.reset();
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
  const std::uint32_t notBefore = store_.firstWithinHistoryTime(kLeftOverDays);
  std::uint64_t leftOver = 0;
  store_.initTANindex([&](const xtransport40& r) {
    const bool followed = tracker_.FollowAgain(r, notBefore);
    if (!followed && r.recNo < notBefore && (r.flags & trflag::kMarked) == 0) ++leftOver;
    return followed;
  });
  if (leftOver > 0) notices_.push_back({Notice::Kind::LeftOver, leftOver, 0, {}, 0, false});
  // A closing copy the rebuild found owed and missing (the process ended before it was
  // written) lands before any event is applied.
  if (store_.waitingCopies() != 0) (void)store_.appendWaitingCopies();
  storedEnd_ = lastStoredEvent();
  tracker_.startHistoryTime();
  if (!findResumePoint()) {
    scanState_ = 1;
    return {};
  }
  appliedUpTo_ = resumeAt_;
  scanState_ = 2;
  return {};
}

std::optional<EventScanEngine::Position> EventScanEngine::lastStoredEvent() {
  const std::vector<std::string> names = store_.eventFileNames();
  vyr4xevent_struct e;
  std::uint32_t index = 0;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (store_.readLastEventOf(*name, e, index) == 0) return Position{*name, index};
  }
  return std::nullopt;
}

bool EventScanEngine::findResumePoint() {
  confirmed_.reset();
  unconfirmed_.reset();
  AppliedRecords& applied = tracker_.appliedBefore();
  applied.clear();
  // Damaged records are stepped over: all-zero ones that a power cut left at the end, where a
  // repair could not cut them (a lost rename, a full disk), name no event, and the transports
  // whose records they were are applied again from the events after the furthest one named.
  std::uint32_t n = 0;
  (void)store_.recordsBack([&](const TransportFields& r) {
    if (n++ >= kResumeWindow) {
      // Nothing of the window is at its place: the scan may go over the whole month of the
      // furthest event again, so the records of that month and later ones are gathered too.
      if (n > kResumeWindow + kAppliedWindow || confirmed_ || !unconfirmed_ ||
          store_.eventdbname(r.eventTime) < unconfirmed_->first.file) {
        return false;
      }
      applied.add(r);
      return true;
    }
    applied.add(r);
    Position at{store_.locateEvent(r.eventTime, r.eventPos), r.eventPos};
    if (!at.file.empty()) {
      if (!confirmed_ || *confirmed_ < at) confirmed_ = at;
      return true;
    }
    at.file = store_.eventdbname(r.eventTime);  // on no file: its month's, to be confirmed
    if (!unconfirmed_ || unconfirmed_->first < at) unconfirmed_.emplace(at, r.eventTime);
    return true;
  });
  applied.seal();
  if (unconfirmed_ && confirmed_ && !(*confirmed_ < unconfirmed_->first)) unconfirmed_.reset();
  if (unconfirmed_) {
    resumeAt_ = unconfirmed_->first;
  } else if (confirmed_) {
    resumeAt_ = *confirmed_;
  }
  return unconfirmed_ || confirmed_;
}

std::optional<EventScanEngine::Position> EventScanEngine::findDerivedAgain() {
  const auto& [at, time] = *unconfirmed_;
  vyr4xevent_struct e;
  std::uint32_t index = 0;
  // Derived again, it stands after every event still at its place, in its month's file or a
  // later one.
  int read = 1;
  if (confirmed_ && !(confirmed_->file < at.file)) {
    index = confirmed_->index;
    read = store_.readevent(e, evread::kAt, index, 0, store_.eventFilePath(confirmed_->file));
  }
  if (read != 0) read = store_.readFirstEventFrom(e, index, at.file);
  for (; read == 0; read = store_.readevent(e, evread::kNext, index, 0, "")) {
    if (e.time == time && makesRecords(e.code)) return Position{store_.lastEventFile(), index};
  }
  return std::nullopt;
}

EventScanEngine::Turn EventScanEngine::fromFirst() {
  vyr4xevent_struct e;
  const int read = store_.readFirstEventFrom(e, scanPosition_, fromFile_);
  if (read == 2 && !fromFile_.empty()) {
    goOnBefore();
    return {};
  }
  if (read != 0) return {};
  scanState_ = 3;
  if (!offer(e)) return {0, lookHeld_, !lookHeld_};
  return {1, false};
}

void EventScanEngine::goOnBefore() {
  // Files named before it are there, none at or after it: every later file is gone (set aside,
  // removed by age) and the writer, the clock behind, went on in the newest of those left, the
  // clock's month's or an older one. The events the history made last stand in none of them, so
  // the scan goes on after the newest event a record names that is still on file, or from the
  // first event of the first file; what the history made before appends nothing again.
  if (store_.eventFileNames().empty()) return;
  fromFile_.clear();
  std::optional<Position> named;
  std::uint32_t n = 0;
  (void)store_.recordsBack([&](const TransportFields& r) {
    if (n++ >= kResumeWindow + kAppliedWindow) return false;
    std::string file = store_.locateEvent(r.eventTime, r.eventPos);
    if (file.empty()) return true;
    named = Position{std::move(file), r.eventPos};
    return false;
  });
  if (!named) return;
  resumeAt_ = *named;
  appliedUpTo_ = resumeAt_;
  scanState_ = 2;
}

EventScanEngine::Turn EventScanEngine::resume() {
  if (unconfirmed_) {
    const double time = unconfirmed_->second;
    if (const std::optional<Position> found = findDerivedAgain()) {
      resumeAt_ = *found;
      noteFound(resumeAt_, time);
    } else if (confirmed_) {
      // Not derived again yet, or never (its frame went with the recording's tail): what follows
      // the furthest event at its place is applied; what the history made already stays once.
      resumeAt_ = *confirmed_;
      lostTime_ = time;
      notices_.push_back(
          {Notice::Kind::EventLost, 0, time, resumeAt_.file, resumeAt_.index, false});
    } else {
      fromFile_ = unconfirmed_->first.file;
      lostTime_ = time;
      notices_.push_back({Notice::Kind::EventLost, 0, time, fromFile_, 0, true});
      unconfirmed_.reset();
      appliedUpTo_.reset();
      scanState_ = 1;
      return {};
    }
    unconfirmed_.reset();
    appliedUpTo_ = resumeAt_;
  }
  vyr4xevent_struct e;
  scanPosition_ = resumeAt_.index;
  // The event of the resume point was applied before: the scan goes on after it. When it
  // cannot be read, the scan starts at the first event of its file and skips up to it.
  const std::string file = store_.eventFilePath(resumeAt_.file);
  scanState_ = store_.readevent(e, evread::kAt, scanPosition_, 0, file) == 0 ? 3 : 1;
  if (scanState_ == 3) {
    appliedUpTo_.reset();
  } else {
    fromFile_ = resumeAt_.file;
  }
  return {};
}

EventScanEngine::Turn EventScanEngine::follow(const std::function<bool()>& keepGoing) {
  Turn turn;
  // A held event is applied with no bound on its look (the pass's starts with none).
  if (held_) {
    const auto [event, position] = *held_;
    held_.reset();
    scanPosition_ = position;
    if (!apply(event)) return {0, lookHeld_, !lookHeld_};
    ++turn.events;
  }
  store_.limitLaterLooks(laterLooks_);
  vyr4xevent_struct e;
  while (turn.events < kMaxEvents) {
    if (keepGoing && !keepGoing()) return turn;
    if (store_.readevent(e, evread::kNext, scanPosition_, 0, "") != 0) return turn;
    if (!offer(e)) {
      // A look cut: the next turn follows at once.
      (lookHeld_ ? turn.capped : turn.held) = true;
      return turn;
    }
    ++turn.events;
  }
  turn.capped = true;
  return turn;
}

void EventScanEngine::noteFound(const Position& at, double time) {
  notices_.push_back({Notice::Kind::EventFound, 0, time, at.file, at.index, false});
}

bool EventScanEngine::offer(const vyr4xevent_struct& event) {
  if (lostTime_ && event.time == *lostTime_ && makesRecords(event.code)) {
    noteFound(Position{store_.lastEventFile(), scanPosition_}, event.time);
    lostTime_.reset();
  }
  if (appliedUpTo_) {
    if (!(*appliedUpTo_ < Position{store_.lastEventFile(), scanPosition_})) return true;
    appliedUpTo_.reset();
  }
  return apply(event);
}

bool EventScanEngine::apply(const vyr4xevent_struct& event) {
  std::uint8_t& enabled = eventCodeEnabled_[event.code];
  if (enabled == 0) return true;
  // The CAN scanner may derive the events stored at the start again, behind them (their frames
  // went with a recording's tail): what they append now is known when they come again.
  tracker_.rememberAppends(storedEnd_ &&
                           !(*storedEnd_ < Position{store_.lastEventFile(), scanPosition_}));
  const int handled = tracker_.ApplyEvent(event, scanPosition_);
  lookHeld_ = tracker_.lookCut();
  if (tracker_.writeFailed() || lookHeld_) {
    held_.emplace(event, scanPosition_);
    return false;
  }
  enabled = static_cast<std::uint8_t>(handled);
  return true;
}

}  // namespace vyr4
