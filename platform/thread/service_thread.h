// Base of the service threads: a thread over std::thread that is created idle, runs
// `Execute` after `Start`, calls `Execute` again when an exception left it (counting each),
// and ends when `Execute` returns. Each service thread owns an event loop for its sockets
// and timers; `Execute` runs it (for example `loop().runFor(15ms)` in place of a sleep).
//
// Derived classes end the thread in their own destructor (`RequestTerminate` and
// `joinFor`, or `stopAndJoin`) before their members go; the base destructor only waits as a
// last resort.
//
// Thread: `Start`, `joinFor`, `stopAndJoin` by the owner (one thread); `RequestTerminate`
// and every query: any thread. `Execute` and `OnException` run on the service thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/loop/event_loop.h"

namespace vyr4::plat {

class ServiceThread {
 public:
  explicit ServiceThread(std::string name);
  virtual ~ServiceThread();

  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  // Starts the thread once; false when it was started before.
  bool Start();
  // Any thread: asks `Execute` to end (sets the flag and wakes the loop).
  void RequestTerminate();

  bool terminateRequested() const { return terminate_.load(std::memory_order_acquire); }
  bool started() const { return started_.load(std::memory_order_acquire); }
  // Started and not yet ended.
  bool running() const { return started() && !finished(); }
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  int exceptionCount() const { return exceptions_.load(std::memory_order_relaxed); }
  const std::string& name() const { return name_; }

  // Waits at most `deadline` for the thread to end and joins it; true when it has ended (or
  // was never started).
  bool joinFor(std::chrono::milliseconds deadline);
  // RequestTerminate, then waits without limit.
  void stopAndJoin();

  EventLoop& loop() { return loop_; }

 protected:
  // The thread body: works until `terminateRequested()`, then returns.
  virtual void Execute() = 0;
  // After an exception left `Execute` (already counted), on the service thread.
  virtual void OnException(const std::string& what);

 private:
  void body();

  std::string name_;
  EventLoop loop_;
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> terminate_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int> exceptions_{0};
  std::mutex mutex_;
  std::condition_variable ended_;
};

}  // namespace vyr4::plat
