// A repeating timer on an event loop, in the manner of a form timer: while it is enabled and
// its interval is above 0 it calls its tick handler once per interval on the loop's thread.
// A tick that comes late (a long handler) is not repeated to catch up.
//
// Thread: every method on the loop's thread (or before the loop runs).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vyr4::plat {

class EventLoop;

class Timer {
 public:
  explicit Timer(EventLoop& loop,
                 std::chrono::milliseconds interval = std::chrono::milliseconds(1000),
                 bool enabled = false);
  ~Timer();

  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void setOnTimer(std::function<void()> onTimer);

  // A new interval starts a fresh period when the timer is enabled; 0 stops the ticks.
  void setInterval(std::chrono::milliseconds interval);
  std::chrono::milliseconds interval() const { return interval_; }

  // Enabling starts a fresh period; disabling drops a tick not yet delivered.
  void setEnabled(bool enabled);
  bool enabled() const { return enabled_; }

 private:
  struct State;
  void arm();

  std::chrono::milliseconds interval_;
  bool enabled_ = false;
  std::shared_ptr<State> state_;
};

}  // namespace vyr4::plat
