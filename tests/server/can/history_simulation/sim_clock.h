// The site's clock as the server reads it: the true time plus the offset the story set. In a
// site with a time zone the true time is the zone's standard time, and the clock gives the
// local time of that moment through the same path as the system clock (CachedLocalTime, the
// process's TZ), so daylight saving moves it at the zone's own hours while frames flow.
//
// A step can be armed for a given read of now(): the clock then moves in the middle of whatever
// the server does at that read (a file being written, a resume, the start-up file-health run).
// An end can be armed the same way: the process ends by SIGKILL at that read, with no destructor
// and no flush (for a server run in a child process).
// Thread: the simulation's (reads count without a lock).
#pragma once

#include <cstdint>
#include <functional>

#include "lib/time/cached_local_time.h"
#include "lib/time/clock.h"

namespace vyr4::sim {

class SimClock final : public Clock {
 public:
  // The new offset of a step from the true time and the offset when it lands.
  using Step = std::function<double(double trueNow, double offset)>;

  double now() const override;
  std::uint32_t tick() const override { return tick_; }

  double trueNow() const { return trueNow_; }
  double offset() const { return offset_; }
  void setOffset(double days) { offset_ = days; }
  // Time passes to `trueTime` (when it is ahead); the tick follows.
  void passTo(double trueTime);
  // Read the time zone (standard time `standardHours` ahead of UTC) from now on.
  void useZone(int standardHours);

  // `step` lands at the `reads`-th read of now() from here (1: the next).
  void armStep(std::uint64_t reads, Step step);
  // An armed step that has not landed lands now.
  void landStep();
  bool stepArmed() const { return static_cast<bool>(step_); }
  // The process ends by SIGKILL at the `reads`-th read of now() from here.
  void armKill(std::uint64_t reads) { killAt_ = reads_ + reads; }

 private:
  double local() const;

  double trueNow_ = 0;
  mutable double offset_ = 0;  // a step lands inside a read
  std::uint32_t tick_ = 0;
  bool zone_ = false;
  int standardHours_ = 0;
  CachedLocalTime local_;
  mutable std::uint64_t reads_ = 0;
  mutable std::uint64_t stepAt_ = 0;
  mutable Step step_;
  std::uint64_t killAt_ = 0;
};

}  // namespace vyr4::sim
