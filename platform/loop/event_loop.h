// The event loop of one owning thread. Socket events, timer ticks and posted work run on it
// one at a time, never two at once and never on another thread.
//
// Owns the I/O context that every timer and socket component created on it uses, and one
// read buffer that those sockets share (a handler runs alone, so one buffer serves all).
// Components on a loop are destroyed before the loop.
//
// Thread: `run`, `runFor` and `poll` on the owning thread (the one that runs the loop);
// components may be set up by another thread before the loop first runs (for example in a
// service thread's constructor), never while it runs. `post`, `stop` and `isLoopThread`:
// any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace vyr4::plat {

class EventLoop {
 public:
  EventLoop();
  ~EventLoop();

  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs handlers until `stop`. A `stop` that came before the call makes it return at once.
  void run();
  // Runs handlers for at most `duration` or until `stop`: the sleep of a service loop that
  // still serves its sockets and timers. Returns the number of handlers run.
  std::size_t runFor(std::chrono::milliseconds duration);
  // Runs the handlers that are ready now and returns without waiting.
  std::size_t poll();

  // Any thread: the running (or the next) `run`/`runFor` returns soon.
  void stop();
  // Any thread: queues `work` to run on the loop's thread, in the order of posting.
  void post(std::function<void()> work);
  // Any thread: true when called from a handler of this loop.
  bool isLoopThread() const;

  // For the platform's own components (platform/loop/loop_internals.h).
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vyr4::plat
