/*
 * Keeps the statistics slots. Construction sets every slot to -1 except the two drop counters.
 * EndCycle writes the cycle figures and copies the exception counters once per hub cycle, and Take
 * reads a slot and clears it in one atomic step.
 */
#include "server/core/hub/hub_statistics.h"

namespace vyr4 {

HubStatistics::HubStatistics(std::uint32_t tick) : previousTick_(tick) {
  for (auto& s : slots_) s.store(-1);
  slots_[kTrustDrops].store(0);  // counters start at 0
  slots_[kTransmitDrops].store(0);
}

std::int32_t HubStatistics::Take(int slot) { return slots_[slot & 0xFF].exchange(0); }

void HubStatistics::RaiseTo(Slot slot, std::int32_t value) {
  std::int32_t cur = slots_[slot].load();
  // On failure compare_exchange_weak reloads cur. The loop stops once value is stored or the slot
  // already holds at least value.
  while (value > cur && !slots_[slot].compare_exchange_weak(cur, value)) {
  }
}

void HubStatistics::EndCycle(std::uint32_t tick) {
  slots_[kLoopExceptions].store(loopExceptions.load());
  slots_[kLastTick].store(static_cast<std::int32_t>(tick));
  slots_[kTickBefore].store(static_cast<std::int32_t>(previousTick_));
  // Unsigned subtraction survives a tick wrap: a previous tick of 0xFFFFFFF0 and a tick of 0x10
  // give 32.
  const auto length = static_cast<std::int32_t>(tick - previousTick_);
  previousTick_ = tick;
  slots_[kCycleMs].store(length);
  RaiseTo(kLongestCycle, length);
  const std::int32_t sum = slots_[kCycleSum].fetch_add(length) + length;
  const std::int32_t count = slots_[kCycleCount].fetch_add(1) + 1;
  // Slots start at -1, so without LoopEntered the first cycle brings count to 0, and this check
  // skips the division. Example: sum 45 and count 3 store 45000 / 3 = 15000.
  if (count != 0) {  // 32-bit arithmetic as the statistics grid expects, wrapping not trapping
    const auto scaled = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) * 1000u);
    slots_[kAverageCycleUs].store(scaled / count);
  }
  slots_[kParseExceptions].store(parseExceptions.load());
  slots_[kFlushExceptions].store(flushExceptions.load());
  slots_[kConstant].store(100000);
  slots_[kReceiveExceptions].store(receiveExceptions.load());
  slots_[kQueueExceptions].store(queueExceptions.load());
}

}  // namespace vyr4
