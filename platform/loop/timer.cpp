#include "platform/loop/timer.h"

#include <asio/steady_timer.hpp>
#include <utility>

#include "platform/loop/loop_internals.h"

namespace vyr4::plat {

// Shared with the pending wait, so a tick already queued when the timer is re-armed or
// destroyed finds out (by its generation or by the missing owner) and does nothing.
struct Timer::State {
  explicit State(asio::io_context& io) : timer(io) {}
  asio::steady_timer timer;
  std::function<void()> onTimer;
  unsigned generation = 0;
  Timer* owner = nullptr;
};

Timer::Timer(EventLoop& loop, std::chrono::milliseconds interval, bool enabled)
    : interval_(interval), state_(std::make_shared<State>(asioContext(loop))) {
  state_->owner = this;
  setEnabled(enabled);
}

Timer::~Timer() {
  state_->owner = nullptr;
  state_->onTimer = nullptr;
  state_->timer.cancel();
}

void Timer::setOnTimer(std::function<void()> onTimer) {
  state_->onTimer = std::move(onTimer);
}

void Timer::setInterval(std::chrono::milliseconds interval) {
  interval_ = interval;
  if (enabled_) arm();
}

void Timer::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (enabled_) {
    arm();
  } else {
    ++state_->generation;
    state_->timer.cancel();
  }
}

void Timer::arm() {
  unsigned generation = ++state_->generation;
  state_->timer.cancel();
  if (interval_.count() <= 0) return;
  state_->timer.expires_after(interval_);
  std::shared_ptr<State> state = state_;
  state_->timer.async_wait([state, generation](const asio::error_code& error) {
    if (error || state->owner == nullptr || state->generation != generation) return;
    Timer& timer = *state->owner;
    // Re-arm before the handler runs, so a handler that throws or changes the timer leaves
    // it in a sound state.
    timer.arm();
    if (state->onTimer) {
      std::function<void()> onTimer = state->onTimer;
      onTimer();
    }
  });
}

}  // namespace vyr4::plat
