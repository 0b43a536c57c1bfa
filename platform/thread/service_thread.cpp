/*
 * Runs a derived class's `Execute` on a thread of its own. `Start` launches `body` once; `body`
 * names the thread and calls `Execute` again after each exception until it returns, then sets
 * `finished_` and wakes the waiters. `joinFor` and `stopAndJoin` wait on that flag before they
 * join.
 */
#include "platform/thread/service_thread.h"

#include <pthread.h>

#include <exception>
#include <utility>

namespace vyr4::plat {

ServiceThread::ServiceThread(std::string name) : name_(std::move(name)) {}

ServiceThread::~ServiceThread() {
  // Derived classes have ended the thread already; this only keeps a forgotten one from
  // outliving the object.
  stopAndJoin();
}

bool ServiceThread::Start() {
  bool expected = false;
  // Only the first caller wins the exchange; any later call returns false and creates no thread.
  if (!started_.compare_exchange_strong(expected, true)) return false;
  thread_ = std::thread([this] { body(); });
  return true;
}

void ServiceThread::RequestTerminate() {
  terminate_.store(true, std::memory_order_release);
  loop_.stop();
}

bool ServiceThread::joinFor(std::chrono::milliseconds deadline) {
  if (!started()) return true;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting on `finished_` rather than joining is what lets the deadline bound the wait.
    if (!ended_.wait_for(lock, deadline, [this] { return finished(); })) return false;
  }
  if (thread_.joinable()) thread_.join();
  return true;
}

void ServiceThread::stopAndJoin() {
  RequestTerminate();
  // The flag is set even when the thread was never started, so a later `Start` runs `body` without
  // calling `Execute`.
  if (!started()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait(lock, [this] { return finished(); });
  }
  if (thread_.joinable()) thread_.join();
}

void ServiceThread::OnException(const std::string&) {}

void ServiceThread::body() {
  // Linux keeps thread names to 15 characters.
  ::pthread_setname_np(::pthread_self(), name_.substr(0, 15).c_str());
  // An exception loops back to call `Execute` again, unless termination was requested meanwhile.
  while (!terminateRequested()) {
    try {
      Execute();
      break;
    } catch (const std::exception& error) {
      exceptions_.fetch_add(1, std::memory_order_relaxed);
      OnException(error.what());
    } catch (...) {
      exceptions_.fetch_add(1, std::memory_order_relaxed);
      OnException("unknown exception");
    }
  }
  {
    // Setting the flag under the mutex keeps a waiter between its predicate check and its wait
    // from missing the notify.
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.store(true, std::memory_order_release);
  }
  ended_.notify_all();
}

}  // namespace vyr4::plat
