#include "server/can/canscan/scan_engine.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/can/recording_format.h"
#include "lib/can/recording_listing.h"
#include "lib/text/convert.h"
#include "server/can/canscan/first_record.h"

namespace vyr4 {

ScanEngine::ScanEngine(TVyr4xCAN& can, TVyr4xFahrtDB& store, ReportSinks sinks)
    : can_(can),
      store_(store),
      report_(std::move(sinks)),
      frame_(std::make_unique<canmsg40_stuct>()) {}

ScanEngine::Step ScanEngine::ScanStep(bool restart, const std::string& customerDir) {
  if (restart) scanState_ = 0;
  switch (scanState_) {
    case 0:
      return begin(customerDir);
    case 1:
      return fromOldest();
    case 2:
      return resume();
    case 3:
      return jumpToNewest();
    case 4:
      return follow();
    default:
      scanState_ = 0;
      return {};
  }
}

ScanEngine::Step ScanEngine::begin(const std::string& customerDir) {
  derivation_.reset();
  codeEnabled_.fill(1);
  can_.caninit(customerDir, 0);
  recordings_ = std::filesystem::path(customerDir) / canrecord::kFolder;
  store_.fahrtdbinit(customerDir);
  // Events derived but not stored are derived again after the last stored one.
  held_.reset();
  startHour_.reset();
  store_.closeall();
  std::uint32_t position = 0;
  lastEvent_ = {};
  const bool stored = store_.readevent(lastEvent_, evread::kLast, position, 0, "") == 0;
  scanState_ = stored ? 2 : 1;
  return {};
}

ScanEngine::Step ScanEngine::fromOldest() {
  // Event files that hold no whole event (a power cut emptied them, or a cut join set the later
  // ones aside): what they held was derived from recordings of their months or later, from the
  // first record of the first of these on (the oldest left when older ones were removed by age),
  // or from the hour of the history's newest record's event when that is earlier; the events of
  // older recordings went into files of their own months, no longer here (removed by age), and
  // are not derived again.
  // Without such files, from the first record of the oldest recording that holds one: a recording
  // without a record that a later one follows (a power cut emptied it) is never appended to.
  std::optional<double> from = startWithoutStoredEvent(store_);
  if (!from && store_.eventFileNames().empty()) {
    const std::vector<std::string> oldest = recordingsAfter(recordings_, std::string(), 1);
    if (!oldest.empty()) from = hourFromRecordingPath(oldest.front());
  }
  if (from) {
    const Start start = fromStartOfFile(*from);
    if (start != Start::None) {
      canPos_ = can_.getpos();
      if (start == Start::NoRecordYet) startHour_ = *from;
      scanState_ = start == Start::Found ? 4 : 3;
      return {};
    }
  }
  const CanReadResult r = can_.readcan(*frame_, canread::kFirst, 0, 0);
  canPos_ = can_.getpos();
  if (r == CanReadResult::Ok) {
    // The oldest record is derived too: older recordings may have been removed by age, and the
    // oldest left is then a frame like any other (a transport's block), whose event no stored
    // event stands for.
    handle(*frame_);
    scanState_ = 4;
    return {};
  }
  if (r == CanReadResult::Failed) return {};
  return {kRetryPauseMs};
}

ScanEngine::Step ScanEngine::resume() {
  // The record of the last stored event was derived already: the scan goes on after it. When a
  // power cut took that record from its recording (the gateway has appended other frames there
  // since), it goes on after the newest stored event whose record is still there: the records
  // after it are derived again (the event scanner applies an event once), and none recorded
  // since the start is passed over.
  vyr4xevent_struct event = lastEvent_;
  std::uint32_t position = 0;
  can_.limitLaterLooks(kResumeLaterLooks);
  bool found = findRecord(event);
  // The recording of the newest block event looked at: the frames of the events after it lie
  // there or in later files.
  std::optional<double> blockHour = blockRecordingHour(event);
  for (std::uint32_t back = 1; !found && back < kMaxResumeLookBack; ++back) {
    if (back == 1 && store_.readevent(event, evread::kLast, position, 0, "") != 0) break;
    if (store_.readevent(event, evread::kPrevious, position, 0, "") != 0) break;
    found = findRecord(event);
    if (!blockHour) blockHour = blockRecordingHour(event);
  }
  if (!found) {
    const double hour = std::max(lastEvent_.time, blockHour.value_or(0));
    const Start start = fromStartOfFile(hour);
    found = start == Start::Found;
    if (start == Start::NoRecordYet) startHour_ = hour;
  }
  canPos_ = can_.getpos();
  can_.newRecordingPass();  // the later files it looked into are let go
  scanState_ = found ? 4 : 3;
  return {};
}

ScanEngine::Start ScanEngine::fromStartOfFile(double hour) {
  // No stored event's record is left (a power cut cut the recording back before them all): the
  // recording of the last one is derived again from its first record, which the gateway may
  // have appended to since. Its frame lies in the file of its own hour or a later one (the
  // gateway goes on in the newest file while the clock stands behind it), and not before the
  // newest block event's.
  switch (standOnFirstRecordFrom(can_, recordings_, hour, *frame_)) {
    case FirstRecord::Found:
      canPos_ = can_.getpos();
      handle(*frame_);
      return Start::Found;
    case FirstRecord::NoRecordYet:
      return Start::NoRecordYet;
    case FirstRecord::None:
      break;
  }
  return Start::None;
}

bool ScanEngine::findRecord(const vyr4xevent_struct& event) {
  // A block event names the recording that holds its frame (not its hour's while the clock
  // stood behind the recordings); another event's frame is looked for.
  return can_.readRecorded(*frame_, event.value3, event.time, blockRecordingHour(event)) ==
         CanReadResult::Ok;
}

ScanEngine::Step ScanEngine::jumpToNewest() {
  if (startHour_) {
    // The newest recording is one of those without a record, or later: the gateway's next frame
    // goes there, and the scan starts at the first record one of them takes.
    const Start start = fromStartOfFile(*startHour_);
    if (start == Start::NoRecordYet) return {kRetryPauseMs};
    startHour_.reset();
    if (start == Start::Found) {
      scanState_ = 4;
      return {};
    }
  }
  const CanReadResult r = can_.readcan(*frame_, canread::kNewest, 0, 0);
  canPos_ = can_.getpos();
  if (r == CanReadResult::Ok) scanState_ = 4;
  return {kRetryPauseMs};
}

ScanEngine::Step ScanEngine::follow() {
  if (!storeOutstanding()) return {kRetryPauseMs};
  Step step;
  while (step.records < kMaxRecords && !held_) {
    const CanReadResult r = can_.readcan(*frame_, canread::kNext, 0, 0);
    canPos_ = can_.getpos();
    if (r != CanReadResult::Ok) {
      step.pauseMs = kCaughtUpPauseMs;
      break;
    }
    ++step.records;
    handle(*frame_);
  }
  step.capped = step.records == kMaxRecords && !held_;
  if (!storeOutstanding()) {
    step.pauseMs = kRetryPauseMs;
    step.capped = false;
  }
  return step;
}

void ScanEngine::handle(const canmsg40_stuct& frame) {
  if ((frame.flags() & canframe::kFlagReceiveError) != 0) return;
  std::uint8_t& enabled = codeEnabled_[frame.command()];
  if (enabled == 0) return;
  const Derived derived = derivation_.derive(frame, canPos_, can_.canfilehour());
  enabled = derived.known ? 1 : 0;
  if (derived.event && store_.writeevent(*derived.event) != 0) held_ = *derived.event;
}

bool ScanEngine::storeOutstanding() {
  if (held_ && store_.writeevent(*held_) == 0) held_.reset();
  if (held_ || store_.flushevents() != 0) {
    noteFailure();
    return false;
  }
  if (report_.failing()) {
    report_.Succeeded(u"CAN-Scan: device events are stored again in " + utf2uni(store_.datadir()) +
                      u"Event-Data; the scan goes on");
  }
  return true;
}

void ScanEngine::noteFailure() {
  ++failedWrites_;
  const std::string& error = store_.eventWriteError();
  report_.Failed(u"CAN-Scan: device events cannot be stored: " +
                 utf2uni(error.empty() ? store_.datadir() + "Event-Data" : error) +
                 u"; the scan waits at " + utf2uni(can_.getcanfilename()) + u" position " +
                 utf2uni(std::to_string(canPos_)));
}

}  // namespace vyr4
