#include "platform/loop/event_loop.h"

#include <asio/post.hpp>
#include <utility>

#include "platform/loop/loop_internals.h"

namespace vyr4::plat {

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}

EventLoop::~EventLoop() = default;

void EventLoop::run() {
  impl_->io.restart();
  // A stop that came before (or while restarting) is consumed here; one that comes later
  // stops the run below.
  if (impl_->stopRequested.exchange(false)) return;
  impl_->io.run();
  impl_->stopRequested.store(false);
}

std::size_t EventLoop::runFor(std::chrono::milliseconds duration) {
  impl_->io.restart();
  if (impl_->stopRequested.exchange(false)) return 0;
  std::size_t count = impl_->io.run_for(duration);
  impl_->stopRequested.store(false);
  return count;
}

std::size_t EventLoop::poll() {
  impl_->io.restart();
  return impl_->io.poll();
}

void EventLoop::stop() {
  impl_->stopRequested.store(true);
  impl_->io.stop();
}

void EventLoop::post(std::function<void()> work) {
  asio::post(impl_->io, std::move(work));
}

bool EventLoop::isLoopThread() const {
  return impl_->io.get_executor().running_in_this_thread();
}

}  // namespace vyr4::plat
