#include "server/can/canscan/scan_engine.h"

#include <optional>
#include <string>

#include "lib/basic/time_texts.h"
#include "lib/can/recording_format.h"
#include "lib/text/convert.h"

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
  store_.fahrtdbinit(customerDir);
  // Events derived but not stored are derived again after the last stored one.
  held_.reset();
  store_.closeall();
  std::uint32_t position = 0;
  lastEvent_ = {};
  steppedBack_ = 0;
  const bool stored = store_.readevent(lastEvent_, evread::kLast, position, 0, "") == 0;
  scanState_ = stored ? 2 : 1;
  return {};
}

ScanEngine::Step ScanEngine::fromOldest() {
  const CanReadResult r = can_.readcan(*frame_, canread::kFirst, 0, 0);
  canPos_ = can_.getpos();
  if (r == CanReadResult::Ok) {
    scanState_ = 4;  // the oldest record itself gives no event
    return {};
  }
  if (r == CanReadResult::Failed) return {};
  return {kRetryPauseMs};
}

ScanEngine::Step ScanEngine::resume() {
  for (std::uint32_t n = 0; n < kResumeLooksPerStep; ++n) {
    if (readFrameOf(lastEvent_) == CanReadResult::Ok) {
      // The record of that stored event was derived already: the scan goes on after it.
      can_.newRecordingPass();  // the later files it looked into are let go
      if (steppedBack_ > 0) {
        report_.Say(u"CAN-Scan: the frames of the last " + utf2uni(std::to_string(steppedBack_)) +
                    u" stored events are on no recording (lost with its tail); the scan goes on "
                    u"after the frame of the event of " +
                    logTimeText(lastEvent_.time) + u" in " + utf2uni(can_.getcanfilename()));
      }
      scanState_ = 4;
      return {};
    }
    // Its frame went with the tail of the recording (a power cut), or the event came from no
    // frame: the frame of the stored event before it is looked for.
    std::uint32_t position = 0;
    if (++steppedBack_ > kMaxResumeBack ||
        store_.readevent(lastEvent_, evread::kPrevious, position, 0, "") != 0) {
      can_.newRecordingPass();
      report_.Say(u"CAN-Scan: no recording holds the frame of one of the last " +
                  utf2uni(std::to_string(steppedBack_)) +
                  u" stored events; the scan goes on at the newest frame");
      scanState_ = 3;
      return {};
    }
  }
  can_.newRecordingPass();
  return {};
}

CanReadResult ScanEngine::readFrameOf(const vyr4xevent_struct& event) {
  // A block event names the recording that holds its frame (not its hour's while the clock
  // stood behind the recordings); another event's frame is looked for.
  const bool block = event.code == 16 || event.code == 17 || event.code == 22;
  const CanReadResult r = can_.readRecorded(*frame_, event.value3, event.time,
                                            block ? hourOfRecordingCode(event.value2) : std::nullopt);
  canPos_ = can_.getpos();
  return r;
}

ScanEngine::Step ScanEngine::jumpToNewest() {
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
