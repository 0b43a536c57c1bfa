// Drives form timers from an event loop: each bound timer model gets a loop timer that follows
// its interval and enabled flag and fires the model on every tick.
// Thread: the loop's thread (bind before the loop runs or from a handler on it).
#pragma once

#include <memory>
#include <vector>

#include "platform/forms/timer.h"
#include "platform/loop/event_loop.h"
#include "platform/loop/timer.h"

namespace vyr4::forms {

class LoopTimerDriver {
 public:
  explicit LoopTimerDriver(plat::EventLoop& loop) : loop_(loop) {}
  LoopTimerDriver(const LoopTimerDriver&) = delete;
  LoopTimerDriver& operator=(const LoopTimerDriver&) = delete;

  // The model must outlive the driver.
  void bind(Timer& model);

 private:
  plat::EventLoop& loop_;
  std::vector<std::unique_ptr<plat::Timer>> timers_;
};

}  // namespace vyr4::forms
