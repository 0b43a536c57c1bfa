// HubSlowReader: tells for one target of the hub (a connection or a CAN peer) whether a frame
// that does not fit its transmit ring waits for it or is dropped.
//
// A target that cannot take a frame starts a wait; while the wait is younger than the
// sender's limit (kSlowReaderMs for hub clients, kCanSlowReaderMs for the CAN stream) the
// frame's sender pauses. The wait ends when the target has room for the
// largest frame waited for (room for a smaller one does not count). A target that has not
// made that room within the time is a slow reader: frames that do not fit it are dropped (for
// it alone) until its ring has drained, which makes it an ordinary target again.
// Thread: owned by the hub thread; no locking.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "server/core/hub/hub_limits.h"

namespace vyr4 {

class HubSlowReader {
 public:
  // A frame of `bytes` does not fit the target at tick `now`. True: the sender waits; false:
  // the target has not made room within `limitMs`, is a slow reader, and the frame is dropped
  // for it.
  bool ShouldWait(std::uint32_t now, std::size_t bytes, std::uint32_t limitMs = kSlowReaderMs) {
    if (slow_) return false;
    if (!waiting_) {
      waiting_ = true;
      since_ = now;
      needed_ = 0;
    }
    needed_ = std::max(needed_, bytes);
    if (now - since_ < limitMs) return true;
    slow_ = true;
    return false;
  }
  // The target had room for a frame of `bytes`.
  void MadeRoom(std::size_t bytes) {
    if (bytes >= needed_) waiting_ = false;
  }
  // The target's ring has drained (or the target is new or gone).
  void Drained() { waiting_ = slow_ = false; }

  bool Waiting() const { return waiting_; }
  bool Slow() const { return slow_; }

 private:
  std::uint32_t since_ = 0;
  std::size_t needed_ = 0;
  bool waiting_ = false;
  bool slow_ = false;
};

}  // namespace vyr4
