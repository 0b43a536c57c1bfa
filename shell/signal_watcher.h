// Turns SIGTERM and SIGINT into a call on the main loop, the same way closing the window
// does. The signals are blocked in every thread (call `BlockTerminationSignals` before any
// thread starts) and taken by one thread of this watcher with sigwait.
// Thread: constructed and destroyed on the main thread.
#pragma once

#include <functional>
#include <thread>

#include "platform/loop/event_loop.h"

namespace vyr4 {

// Blocks SIGTERM and SIGINT for the watcher and ignores SIGPIPE and SIGXFSZ, so that a write to
// a closed socket or beyond the file-size limit fails with an error the writer reports.
void BlockTerminationSignals();

class SignalWatcher {
 public:
  SignalWatcher(plat::EventLoop& loop, std::function<void()> onSignal);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  std::thread thread_;
};

}  // namespace vyr4
