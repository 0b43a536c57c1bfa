/*
 * Pairs each model with a loop timer: ticks fire the model, and model changes push the interval
 * and enabled flag back to it.
 */
#include "platform/forms/loop_timer_driver.h"

namespace vyr4::forms {

void LoopTimerDriver::bind(Timer& model) {
  auto timer = std::make_unique<plat::Timer>(loop_, std::chrono::milliseconds(model.interval()), model.enabled());
  plat::Timer* loopTimer = timer.get();
  loopTimer->setOnTimer([&model] { model.fire(); });
  model.setOnChange([&model, loopTimer] {
    loopTimer->setInterval(std::chrono::milliseconds(model.interval()));
    loopTimer->setEnabled(model.enabled());
  });
  timers_.push_back(std::move(timer));
}

}  // namespace vyr4::forms
