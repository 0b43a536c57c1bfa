#include "shell/signal_watcher.h"

#include <pthread.h>
#include <signal.h>

namespace vyr4 {

namespace {

// SIGUSR2 only wakes the watcher when the program ends for another reason.
sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR2);
  return set;
}

}  // namespace

void BlockTerminationSignals() {
  const sigset_t set = watchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A write beyond the file-size limit (ulimit -f, a service's LimitFSIZE) fails with EFBIG
  // and is said like any failed write, instead of ending the program.
  signal(SIGXFSZ, SIG_IGN);
}

SignalWatcher::SignalWatcher(plat::EventLoop& loop, std::function<void()> onSignal)
    : thread_([&loop, onSignal = std::move(onSignal)] {
        const sigset_t set = watchedSignals();
        int signal = 0;
        while (sigwait(&set, &signal) == 0) {
          if (signal == SIGUSR2) return;
          loop.post(onSignal);
        }
      }) {}

SignalWatcher::~SignalWatcher() {
  pthread_kill(thread_.native_handle(), SIGUSR2);
  thread_.join();
}

}  // namespace vyr4
