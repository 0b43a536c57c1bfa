/*
 * Supplies the process-wide system clock and the stepping of ManualClock. The system clock's
 * date-time goes through a per-second offset cache, and its tick is steady-clock milliseconds cut
 * to 32 bits.
 */
#include "lib/time/clock.h"

#include <chrono>

#include "lib/time/cached_local_time.h"
#include "lib/time/datetime.h"

namespace vyr4 {
namespace {

class SystemClock final : public Clock {
 public:
  double now() const override {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return local_.FromUnixMs(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }
  std::uint32_t tick() const override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // Keeping the low 32 bits makes the tick wrap every 2^32 ms, about 49.7 days.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
  }

 private:
  CachedLocalTime local_;
};

}  // namespace

const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

void ManualClock::advanceMs(std::uint32_t ms) {
  now_.store(now_.load() + ms / kMsPerDay);
  tick_.store(tick_.load() + ms);
}

}  // namespace vyr4
