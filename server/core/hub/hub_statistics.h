// HubStatistics: the hub's 256 read-and-clear statistic slots and its exception counters.
// Slots: 0 loop exceptions, 1 tick at the end of the last cycle, 2 the tick before, 3 last
// cycle length (ms), 4 longest, 5 sum, 6 count since read (0 when the loop is entered),
// 7 sum * 1000 / count (µs, 32-bit), 8 parse exceptions, 9 largest receive backlog,
// 10 flush exceptions, 11 largest transmit backlog, 12 the constant 100000, 13 receive
// exceptions, 14 queue exceptions, 15 frames dropped by the trust rules, 16 frames dropped
// for a full transmit ring (15 and 16 start at 0). Other slots are -1 until read, then 0.
// Thread: the hub thread writes; Take may be called from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace vyr4 {

class HubStatistics {
 public:
  enum Slot : int {
    kLoopExceptions = 0,
    kLastTick = 1,
    kTickBefore = 2,
    kCycleMs = 3,
    kLongestCycle = 4,
    kCycleSum = 5,
    kCycleCount = 6,
    kAverageCycleUs = 7,
    kParseExceptions = 8,
    kLargestRxBacklog = 9,
    kFlushExceptions = 10,
    kLargestTxBacklog = 11,
    kConstant = 12,
    kReceiveExceptions = 13,
    kQueueExceptions = 14,
    kTrustDrops = 15,
    kTransmitDrops = 16,
  };

  explicit HubStatistics(std::uint32_t tick);

  // Any thread: the slot (taken modulo 256), which is then set to 0.
  std::int32_t Take(int slot);
  // Any thread: the slot without clearing it.
  std::int32_t Peek(int slot) const { return slots_[slot & 0xFF].load(); }

  // Counters kept apart from the slots and copied into them at the end of every cycle.
  std::atomic<std::int32_t> loopExceptions{0};
  std::atomic<std::int32_t> parseExceptions{0};
  std::atomic<std::int32_t> flushExceptions{0};
  std::atomic<std::int32_t> receiveExceptions{0};
  std::atomic<std::int32_t> queueExceptions{0};

  // Hub thread.
  void LoopEntered() { slots_[kCycleCount].store(0); }
  void EndCycle(std::uint32_t tick);
  void SeenRxBacklog(std::int32_t bytes) { RaiseTo(kLargestRxBacklog, bytes); }
  void SeenTxBacklog(std::int32_t bytes) { RaiseTo(kLargestTxBacklog, bytes); }
  void Count(Slot slot) { slots_[slot].fetch_add(1); }

 private:
  void RaiseTo(Slot slot, std::int32_t value);
  std::array<std::atomic<std::int32_t>, 256> slots_;
  std::uint32_t previousTick_;
};

}  // namespace vyr4
