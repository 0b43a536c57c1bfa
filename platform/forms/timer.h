// A timer model: interval, enabled flag and tick handler, as a form holds it.
//
// The model does not measure time itself: a driver (the program's event loop, or a test)
// watches `setEnabled`/`setInterval` through the change callback and calls `fire` on each
// tick. So form logic written against timers runs the same under a real loop and in tests.
// Thread: the owner's loop thread only.
#pragma once

#include <functional>
#include <string>

namespace vyr4::forms {

class Timer {
 public:
  Timer(std::string name, int intervalMs, bool enabled = false)
      : name_(std::move(name)), intervalMs_(intervalMs), enabled_(enabled) {}
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  const std::string& name() const { return name_; }
  int interval() const { return intervalMs_; }
  bool enabled() const { return enabled_; }

  void setEnabled(bool enabled);
  void setInterval(int intervalMs);
  void setOnTimer(std::function<void()> handler) { onTimer_ = std::move(handler); }

  // The driver is told of every change of the enabled flag or the interval.
  void setOnChange(std::function<void()> driver) { onChange_ = std::move(driver); }

  // One tick: runs the handler when the timer is enabled.
  void fire();

 private:
  const std::string name_;
  int intervalMs_;
  bool enabled_;
  std::function<void()> onTimer_;
  std::function<void()> onChange_;
};

}  // namespace vyr4::forms
