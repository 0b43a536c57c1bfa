// The scan of the CAN scanner: follows the hourly recordings record by record and appends the
// events derived from them to the monthly event files, resuming right after the record that
// produced the last stored event.
//
// States: 0 begin (memory and enabled codes reset, events not yet stored dropped, last stored
// event read), 1 from the first record of the oldest recording, 2 resume at the last event's
// record, 3 jump to the newest record, 4 follow. When no recording holds the last stored
// event's record any more (it went with the recording's tail in a power cut, and the gateway
// appends new records in its place), the scan resumes after the record of the latest stored
// event that is still recorded (at most kMaxResumeBack events back, then at the newest record),
// and says so once. A step of state 4 handles at most kMaxRecords
// records; the events of a step are handed to the file before it returns.
//
// The scan never moves past a record whose event is not stored: when an event cannot be
// taken or the events collected cannot be written, reading stops there and every later step
// first tries to store them again (kRetryPauseMs apart) before it reads on. The failure is
// said once, with the file and the system's reason, and once more when events are stored
// again (server/core/main/failure_report.h).
// Thread: the scanner's thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/can/vyr4x_can.h"
#include "lib/history/vyr4x_fahrt_db.h"
#include "server/can/canscan/event_derivation.h"
#include "server/core/main/failure_report.h"

namespace vyr4 {

class ScanEngine {
 public:
  static constexpr std::uint32_t kMaxRecords = 10000;
  static constexpr std::uint32_t kCaughtUpPauseMs = 20;
  static constexpr std::uint32_t kRetryPauseMs = 250;
  // Stored events looked at behind the last one for a frame the recordings still hold, in all
  // and in one step.
  static constexpr std::uint32_t kMaxResumeBack = 10000;
  static constexpr std::uint32_t kResumeLooksPerStep = 100;

  struct Step {
    // The scanner waits this long before the next step (0: its usual turn).
    std::uint32_t pauseMs = 0;
    // The step stopped at kMaxRecords: the next one follows at once.
    bool capped = false;
    std::uint32_t records = 0;
  };

  // Uses the scanner's reader and history store; `sinks` take the lines that say a failure to
  // store events and its end.
  ScanEngine(TVyr4xCAN& can, TVyr4xFahrtDB& store, ReportSinks sinks);

  Step ScanStep(bool restart, const std::string& customerDir);

  int scanState() const { return scanState_; }
  std::uint32_t canPos() const { return canPos_; }
  bool codeEnabled(std::uint8_t command) const { return codeEnabled_[command] != 0; }
  // Attempts to store events that failed since construction.
  std::uint64_t failedWrites() const { return failedWrites_; }
  // Events are derived that are not stored yet (the scan waits for them).
  bool waiting() const { return held_.has_value() || report_.failing(); }

 private:
  Step begin(const std::string& customerDir);
  Step fromOldest();
  Step resume();
  // Reads the frame that gave `event` (exactly that frame, or Failed).
  CanReadResult readFrameOf(const vyr4xevent_struct& event);
  Step jumpToNewest();
  Step follow();
  void handle(const canmsg40_stuct& frame);
  // Stores the held event and every collected one; false (the failure said) while it cannot.
  bool storeOutstanding();
  void noteFailure();

  TVyr4xCAN& can_;
  TVyr4xFahrtDB& store_;
  FailureReport report_;
  EventDerivation derivation_;
  std::array<std::uint8_t, 256> codeEnabled_{};
  std::unique_ptr<canmsg40_stuct> frame_;
  int scanState_ = 0;
  std::uint32_t canPos_ = 0;
  vyr4xevent_struct lastEvent_;  // the stored event whose frame the scan resumes after
  std::uint32_t steppedBack_ = 0;  // stored events stepped back over at this start
  std::uint64_t failedWrites_ = 0;
  // The event of the last record read, which the store did not take.
  std::optional<vyr4xevent_struct> held_;
};

}  // namespace vyr4
