#include "server/can/canscan/scan_engine.h"

#include <string>

#include "lib/text/convert.h"

namespace vyr4 {

ScanEngine::ScanEngine(TVyr4xCAN& can, TVyr4xFahrtDB& store, LogSink log)
    : can_(can), store_(store), log_(std::move(log)), frame_(std::make_unique<canmsg40_stuct>()) {}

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
  std::uint32_t position = 0;
  lastEvent_ = {};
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
  const CanReadResult r = can_.readcan(*frame_, canread::kAt, lastEvent_.value3, lastEvent_.time);
  canPos_ = can_.getpos();
  // The record of the last stored event was derived already: the scan goes on after it.
  scanState_ = r == CanReadResult::Ok ? 4 : 3;
  return {};
}

ScanEngine::Step ScanEngine::jumpToNewest() {
  const CanReadResult r = can_.readcan(*frame_, canread::kNewest, 0, 0);
  canPos_ = can_.getpos();
  if (r == CanReadResult::Ok) scanState_ = 4;
  return {kRetryPauseMs};
}

ScanEngine::Step ScanEngine::follow() {
  Step step;
  while (step.records < kMaxRecords) {
    const CanReadResult r = can_.readcan(*frame_, canread::kNext, 0, 0);
    canPos_ = can_.getpos();
    if (r != CanReadResult::Ok) {
      step.pauseMs = kCaughtUpPauseMs;
      break;
    }
    ++step.records;
    handle(*frame_);
  }
  step.capped = step.records == kMaxRecords;
  if (store_.flushevents() != 0) noteWrite(false);
  return step;
}

void ScanEngine::handle(const canmsg40_stuct& frame) {
  if ((frame.flags() & canframe::kFlagReceiveError) != 0) return;
  std::uint8_t& enabled = codeEnabled_[frame.command()];
  if (enabled == 0) return;
  const Derived derived = derivation_.derive(frame, canPos_, can_.canfilehour());
  enabled = derived.known ? 1 : 0;
  if (derived.event) store(*derived.event);
}

void ScanEngine::store(const vyr4xevent_struct& event) {
  noteWrite(store_.writeevent(event) == 0);
}

// A run of failed appends is logged once, when it begins; every failure is counted.
void ScanEngine::noteWrite(bool ok) {
  if (ok) {
    failing_ = false;
    return;
  }
  ++failedWrites_;
  if (failing_) return;
  failing_ = true;
  if (log_) {
    log_(u"CAN-Scan: device events cannot be written to " + utf2uni(store_.datadir()) +
         u"Event-Data");
  }
}

}  // namespace vyr4
