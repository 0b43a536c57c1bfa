/*
 * now() counts each read, ends the process or lands an armed step at its counted read, then
 * returns local(). local() is the offset time, converted through the zone when one is used. passTo
 * moves the true time and the tick forward.
 */
#include "sim_clock.h"

#include <signal.h>
#include <unistd.h>

#include <cmath>

#include "lib/time/datetime.h"

namespace vyr4::sim {
namespace {

constexpr double kUnixEpochDays = 25569;  // 1970-01-01 as a day count
constexpr double kMsPerDay = 86400000.0;

}  // namespace

double SimClock::now() const {
  ++reads_;
  // Checked before the step, so a kill armed for the same read ends the process first.
  if (killAt_ != 0 && reads_ >= killAt_) ::kill(::getpid(), SIGKILL);
  if (step_ && reads_ >= stepAt_) {
    const Step step = std::move(step_);
    step_ = nullptr;
    offset_ = step(trueNow_, offset_);
  }
  return local();
}

double SimClock::local() const {
  const double t = trueNow_ + offset_;
  if (!zone_) return t;
  const auto unixMs = static_cast<std::int64_t>(std::llround((t - kUnixEpochDays) * kMsPerDay)) -
                      std::int64_t{standardHours_} * 3600000;
  return local_.FromUnixMs(unixMs);
}

void SimClock::passTo(double trueTime) {
  if (trueTime <= trueNow_) return;
  const double ms = (trueTime - trueNow_) * kMsPerDay;
  trueNow_ = trueTime;
  tick_ += static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

void SimClock::useZone(int standardHours) {
  zone_ = true;
  standardHours_ = standardHours;
}

void SimClock::armStep(std::uint64_t reads, Step step) {
  // A count of 0 counts as 1, the next read. A new step replaces one already armed.
  stepAt_ = reads_ + std::max<std::uint64_t>(reads, 1);
  step_ = std::move(step);
}

void SimClock::landStep() {
  if (!step_) return;
  const Step step = std::move(step_);
  step_ = nullptr;
  offset_ = step(trueNow_, offset_);
}

}  // namespace vyr4::sim
