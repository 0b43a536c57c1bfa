/*
 * Timer setters tell the driver through onChange only on a real change; fire runs the tick handler
 * only while the timer is enabled.
 */
#include "platform/forms/timer.h"

namespace vyr4::forms {

void Timer::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (onChange_) onChange_();
}

void Timer::setInterval(int intervalMs) {
  if (intervalMs_ == intervalMs) return;
  intervalMs_ = intervalMs;
  if (onChange_) onChange_();
}

void Timer::fire() {
  if (enabled_ && onTimer_) onTimer_();
}

}  // namespace vyr4::forms
