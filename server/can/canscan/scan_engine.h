// The scan of the CAN scanner: follows the hourly recordings record by record and appends the
// events derived from them to the monthly event files, resuming right after the record that
// produced the last stored event.
//
// States: 0 begin (memory and enabled codes reset, events not yet stored dropped, last stored
// event read), 1 from the first record of the oldest recording that holds one (a recording
// without a record that a later one follows is never appended to), which is derived too: older
// recordings may have been removed by age (when event files holding no whole event are there,
// from the first record of the first file's month, or of the hour of the history's newest
// record's event when that is earlier, or of the first later recording: older recordings' events
// went into files of their own months, since removed), 2 resume at the
// last event's record (or, when a power cut took it, at the newest stored event's that is still
// there, else from the start of the recording that held the last event's: the later of its hour's
// and the newest block event's, or the first recording after that hour when it has none; recordings
// that hold no record are passed over), 3 jump to the newest record (after such a resume found only
// recordings without a record from that hour on: wait for the first record one of them or a
// later one takes, and go on from it), 4 follow. A step of state 4 handles at most kMaxRecords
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
#include <filesystem>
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
  // Stored events looked at, newest first, for one whose record a resume finds.
  static constexpr std::uint32_t kMaxResumeLookBack = 20000;
  // Later recordings looked into in all by a resume for records not at their place (a year of
  // hourly recordings for each of many hours would hold the scan for minutes); a record missed
  // for it is as one not found, and the scan derives from an earlier point again.
  static constexpr std::uint64_t kResumeLaterLooks = 50000;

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
  // Whether the reader finds the record `event` was derived from (and stands on it).
  bool findRecord(const vyr4xevent_struct& event);
  enum class Start { Found, NoRecordYet, None };
  // Stands on the first record of the recording of `hour` or the first later one that holds a
  // record, derived (Found); NoRecordYet when recordings from that hour on are there but hold no
  // record; None when there are none or the first record cannot be read.
  Start fromStartOfFile(double hour);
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
  vyr4xevent_struct lastEvent_;
  // The hour whose recording (or a later one) the scan starts at once a record is there.
  std::optional<double> startHour_;
  std::filesystem::path recordings_;
  std::uint64_t failedWrites_ = 0;
  // The event of the last record read, which the store did not take.
  std::optional<vyr4xevent_struct> held_;
};

}  // namespace vyr4
