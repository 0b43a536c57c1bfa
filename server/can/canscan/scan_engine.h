// The scan of the CAN scanner: follows the hourly recordings record by record and appends the
// events derived from them to the monthly event files, resuming right after the record that
// produced the last stored event.
//
// States: 0 begin (memory and enabled codes reset, last stored event read), 1 from the first
// record of the oldest recording, 2 resume at the last event's record, 3 jump to the newest
// record, 4 follow. A step of state 4 handles at most kMaxRecords records; the events of a
// step are handed to the file before it returns.
// Thread: the scanner's thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lib/can/vyr4x_can.h"
#include "lib/history/vyr4x_fahrt_db.h"
#include "server/can/canscan/event_derivation.h"

namespace vyr4 {

class ScanEngine {
 public:
  using LogSink = std::function<void(const std::u16string& line)>;

  static constexpr std::uint32_t kMaxRecords = 10000;
  static constexpr std::uint32_t kCaughtUpPauseMs = 20;
  static constexpr std::uint32_t kRetryPauseMs = 250;

  struct Step {
    // The scanner waits this long before the next step (0: its usual turn).
    std::uint32_t pauseMs = 0;
    // The step stopped at kMaxRecords: the next one follows at once.
    bool capped = false;
    std::uint32_t records = 0;
  };

  // Uses the scanner's reader and history store; `log` takes lines of the server's main log.
  ScanEngine(TVyr4xCAN& can, TVyr4xFahrtDB& store, LogSink log);

  Step ScanStep(bool restart, const std::string& customerDir);

  int scanState() const { return scanState_; }
  std::uint32_t canPos() const { return canPos_; }
  bool codeEnabled(std::uint8_t command) const { return codeEnabled_[command] != 0; }
  // Events whose append failed since construction.
  std::uint64_t failedWrites() const { return failedWrites_; }

 private:
  Step begin(const std::string& customerDir);
  Step fromOldest();
  Step resume();
  Step jumpToNewest();
  Step follow();
  void handle(const canmsg40_stuct& frame);
  void store(const vyr4xevent_struct& event);
  void noteWrite(bool ok);

  TVyr4xCAN& can_;
  TVyr4xFahrtDB& store_;
  LogSink log_;
  EventDerivation derivation_;
  std::array<std::uint8_t, 256> codeEnabled_{};
  std::unique_ptr<canmsg40_stuct> frame_;
  int scanState_ = 0;
  std::uint32_t canPos_ = 0;
  vyr4xevent_struct lastEvent_;
  std::uint64_t failedWrites_ = 0;
  bool failing_ = false;
};

}  // namespace vyr4
