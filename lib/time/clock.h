// Where the current local date-time and the millisecond tick come from. Components take a
// `const Clock&` (the system clock by default) so tests can inject a ManualClock.
// Thread: any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace vyr4 {

class Clock {
 public:
  virtual ~Clock() = default;
  // Current local date-time (days since 1899-12-30, see lib/time/datetime.h).
  virtual double now() const = 0;
  // Monotonic milliseconds since an arbitrary start, 32 bits, wrapping.
  virtual std::uint32_t tick() const = 0;
};

// The real clock: wall time of the process's time zone and CLOCK_MONOTONIC. The zone is asked
// once per second (CachedLocalTime), so a change of TZ shows from the next second on.
const Clock& systemClock();

// A clock that only moves when told to; for tests.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(double now = 0.0, std::uint32_t tick = 0) : now_(now), tick_(tick) {}
  double now() const override { return now_.load(); }
  std::uint32_t tick() const override { return tick_.load(); }
  void setNow(double t) { now_.store(t); }
  void setTick(std::uint32_t t) { tick_.store(t); }
  // Moves both the date-time and the tick by the given milliseconds (the tick wraps).
  void advanceMs(std::uint32_t ms);

 private:
  std::atomic<double> now_;
  std::atomic<std::uint32_t> tick_;
};

}  // namespace vyr4
