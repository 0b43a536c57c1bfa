// The scan of the event scanner: follows the monthly event files event by event from where
// the transport history stopped and hands every event of an enabled code to the tracker.
//
// States: 0 begin (codes enabled, indexes rebuilt, resume point found), 1 from the first
// event of the first file, 2 resume at the resume point's event, 3 follow. The resume point is
// the newest (`eventTime`, `eventPos`) among the last records of the history: closing copies
// carry the older event of the record they copy. A turn applies at most kMaxEvents events.
// Thread: the event scanner's thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "lib/history/vyr4x_fahrt_db.h"
#include "server/can/eventscan/transport_tracker.h"

namespace vyr4 {

class EventScanEngine {
 public:
  static constexpr std::uint32_t kMaxEvents = 10000;
  // Records looked at for the resume point.
  static constexpr std::uint32_t kResumeWindow = 2000;

  struct Turn {
    std::uint32_t events = 0;
    // The turn stopped at kMaxEvents: the next follows at once.
    bool capped = false;
  };

  EventScanEngine(TVyr4xFahrtDB& store, TransportTracker& tracker);

  Turn ScanEvents(bool restart, const std::string& customerDir);

  int scanState() const { return scanState_; }
  std::uint32_t scanPosition() const { return scanPosition_; }
  bool codeEnabled(std::uint8_t code) const { return eventCodeEnabled_[code] != 0; }

 private:
  Turn begin(const std::string& customerDir);
  Turn fromFirst();
  Turn resume();
  Turn follow();
  // The record among the last kResumeWindow with the newest event; false when there is none.
  bool findResumePoint(xtransport40& newest);
  void apply(const vyr4xevent_struct& event);

  TVyr4xFahrtDB& store_;
  TransportTracker& tracker_;
  std::array<std::uint8_t, 256> eventCodeEnabled_{};
  int scanState_ = 0;
  std::uint32_t scanPosition_ = 0;
  double resumeTime_ = 0;
  std::uint32_t resumePos_ = 0;
  std::string directory_;
};

}  // namespace vyr4
