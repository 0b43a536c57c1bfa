// HubSlowReader: tells for one target of the hub (a connection or a CAN peer) whether a frame
// that does not fit its transmit ring waits for it or is dropped.
//
// A target that cannot take a frame starts a wait; while the wait is younger than
// kSlowReaderMs the frame's sender pauses. A target that has not made room within that time is
// a slow reader: frames that do not fit it are dropped (for it alone) until its ring has
// drained, which makes it an ordinary target again.
// Thread: owned by the hub thread; no locking.
#pragma once

#include <cstdint>

#include "server/core/hub/hub_limits.h"

namespace vyr4 {

class HubSlowReader {
 public:
  // A frame does not fit the target at tick `now`. True: the sender waits; false: the target
  // is a slow reader and the frame is dropped for it.
  bool ShouldWait(std::uint32_t now) {
    if (slow_) return false;
    if (!waiting_) {
      waiting_ = true;
      since_ = now;
      return true;
    }
    if (now - since_ < kSlowReaderMs) return true;
    slow_ = true;
    return false;
  }
  // The target had room for the frame it was waited for.
  void MadeRoom() { waiting_ = false; }
  // The target's ring has drained (or the target is new or gone).
  void Drained() { waiting_ = slow_ = false; }

  bool Waiting() const { return waiting_; }
  bool Slow() const { return slow_; }

 private:
  std::uint32_t since_ = 0;
  bool waiting_ = false;
  bool slow_ = false;
};

}  // namespace vyr4
