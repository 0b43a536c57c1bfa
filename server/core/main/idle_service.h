// The life cycle shared by the service threads the main window holds: a platform service
// thread, created idle, whose loop serves its own event loop in 15 ms slices until asked to
// stop. Services derive from it and add their work to `Cycle`.
// Thread: life-cycle calls on the main loop's thread; queries any thread; `Cycle` on the
// service's own thread.
#pragma once

#include <chrono>

#include "platform/thread/service_thread.h"
#include "server/core/main/service_ports.h"

namespace vyr4 {

class IdleServiceThread : public virtual ServiceThreadControl, protected plat::ServiceThread {
 public:
  explicit IdleServiceThread(std::string name, std::chrono::milliseconds period = std::chrono::milliseconds(15))
      : plat::ServiceThread(std::move(name)), period_(period) {}
  ~IdleServiceThread() override { stopAndJoin(); }

  void Start() override { plat::ServiceThread::Start(); }
  void RequestTerminate() override { plat::ServiceThread::RequestTerminate(); }
  bool HasBegun() const override { return begun_.load(std::memory_order_acquire); }
  bool HasEnded() const override { return finished() || (!started() && terminateRequested()); }
  bool WaitForEnd(std::chrono::milliseconds timeout) override { return joinFor(timeout); }

 protected:
  // One turn of the service's loop, between two slices of its event loop.
  virtual void Cycle() {}

 private:
  void Execute() override {
    begun_.store(true, std::memory_order_release);
    while (!terminateRequested()) {
      Cycle();
      loop().runFor(period_);
    }
  }

  const std::chrono::milliseconds period_;
  std::atomic<bool> begun_{false};
};

}  // namespace vyr4
