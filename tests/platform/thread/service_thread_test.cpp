/*
 * Checks the life of a ServiceThread through Worker: Start succeeds only once, Execute is called
 * again after it throws, with each throw counted and passed to OnException, RequestTerminate ends
 * the loop, and joinFor waits up to a deadline. Worker's counters are atomic because the test
 * thread reads them while Execute writes them.
 */
#include "platform/thread/service_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/loop/timer.h"
#include "tests/fixtures/hang_deadline.h"

namespace vyr4::plat {
namespace {

using namespace std::chrono_literals;

// Throws in its first `throws` runs, then serves its loop until told to end.
class Worker : public ServiceThread {
 public:
  explicit Worker(int throws) : ServiceThread("test worker"), throws_(throws) {}
  // The thread is stopped and joined before Worker's members go away.
  ~Worker() override { stopAndJoin(); }

  std::atomic<int> runs{0};
  std::atomic<int> ticks{0};
  std::atomic<bool> hold{false};
  std::string lastException;

 protected:
  // The first throws_ calls throw "run N"; the next one runs a repeating 1 ms timer that bumps
  // ticks, serving the loop in 50 ms slices until termination is requested and hold is false.
  void Execute() override {
    ++runs;
    if (runs <= throws_) throw std::runtime_error("run " + std::to_string(runs.load()));
    Timer timer(loop(), 1ms, true);
    timer.setOnTimer([this] { ++ticks; });
    while (!terminateRequested() || hold) loop().runFor(50ms);
  }
  void OnException(const std::string& what) override { lastException = what; }

 private:
  int throws_;
};

TEST(ServiceThread, RestartsExecuteAfterExceptionsAndEndsOnRequest) {
  Worker worker(2);
  EXPECT_FALSE(worker.started());
  // joinFor returns true at once for a thread that never started.
  EXPECT_TRUE(worker.joinFor(0ms));  // never started
  ASSERT_TRUE(worker.Start());
  EXPECT_FALSE(worker.Start());
  auto deadline = std::chrono::steady_clock::now() + test::kHangDeadline;
  while (worker.ticks < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_GE(worker.ticks, 3);
  EXPECT_TRUE(worker.running());
  // Two throwing runs plus the serving one give three runs and two exceptions.
  EXPECT_EQ(worker.runs, 3);
  EXPECT_EQ(worker.exceptionCount(), 2);

  worker.RequestTerminate();
  EXPECT_TRUE(worker.joinFor(test::kHangDeadline));
  EXPECT_TRUE(worker.finished());
  EXPECT_FALSE(worker.running());
  EXPECT_EQ(worker.lastException, "run 2");
}

TEST(ServiceThread, JoinGivesUpAtTheDeadlineWhileTheThreadStillWorks) {
  Worker worker(0);
  worker.hold = true;
  ASSERT_TRUE(worker.Start());
  while (worker.runs == 0) std::this_thread::yield();
  worker.RequestTerminate();
  // hold keeps Execute looping after the request, so a 1 ms join gives up.
  EXPECT_FALSE(worker.joinFor(1ms));
  EXPECT_FALSE(worker.finished());
  worker.hold = false;
  EXPECT_TRUE(worker.joinFor(test::kHangDeadline));
}

// Requested before Start, the worker ends without calling Execute, although it would throw five
// times.
TEST(ServiceThread, ATerminateRequestBeforeStartEndsAtOnce) {
  Worker worker(5);
  worker.RequestTerminate();
  ASSERT_TRUE(worker.Start());
  EXPECT_TRUE(worker.joinFor(test::kHangDeadline));
  EXPECT_EQ(worker.runs, 0);
}

}  // namespace
}  // namespace vyr4::plat
