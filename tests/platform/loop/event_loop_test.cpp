/*
 * Checks EventLoop and Timer. post may be called from any thread and queues work that run or poll
 * then carries out on the loop thread in order. stop ends run even when it comes before run, and
 * it is used up by that run. Timer ticks are delivered through the loop, so the tests drive them
 * with poll, runFor or runUntil, and a timer may be disabled, given interval 0, or destroyed while
 * a tick is due or from inside its own handler.
 */
#include "platform/loop/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/loop/timer.h"
#include "tests/platform/loop/run_until.h"

namespace vyr4::plat {
namespace {

using namespace std::chrono_literals;
using testing::runUntil;

TEST(EventLoop, WorkPostedFromOtherThreadsRunsOnTheLoopThreadInOrder) {
  EventLoop loop;
  std::vector<int> order;
  std::atomic<bool> wrongThread{false};
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      loop.post([&, i] {
        // Each posted task checks that it runs on the loop thread.
        if (!loop.isLoopThread()) wrongThread = true;
        order.push_back(i);
      });
    }
    // Posted last, so the stop runs after all hundred tasks.
    loop.post([&] { loop.stop(); });
  });
  loop.run();
  poster.join();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_FALSE(wrongThread);
  // Once run has returned, the test thread is no longer the loop thread.
  EXPECT_FALSE(loop.isLoopThread());
}

TEST(EventLoop, StopBeforeRunIsNotLostAndIsConsumed) {
  EventLoop loop;
  loop.stop();
  loop.run();  // returns at once
  int ran = 0;
  loop.post([&] { ++ran; });
  // poll runs what is queued without waiting and returns how many ran; the earlier stop was used
  // up by the first run, so it does not cut this short.
  EXPECT_EQ(loop.poll(), 1u);
  EXPECT_EQ(ran, 1);
  // A stop from another thread ends a run that waits with nothing to do.
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    loop.stop();
  });
  loop.run();
  stopper.join();
}

TEST(Timer, TicksWhileEnabledAndStopsWhenDisabledOrZero) {
  EventLoop loop;
  Timer timer(loop, 2ms);
  int ticks = 0;
  timer.setOnTimer([&] {
    // Disabling from inside its own handler stops further ticks at exactly three.
    if (++ticks == 3) timer.setEnabled(false);
  });
  loop.poll();
  EXPECT_EQ(ticks, 0);  // created disabled
  timer.setEnabled(true);
  ASSERT_TRUE(runUntil(loop, [&] { return !timer.enabled(); }));
  // The extra time shows that no fourth tick comes.
  loop.runFor(20ms);
  EXPECT_EQ(ticks, 3);

  // Interval 0 keeps even an enabled timer from ticking.
  timer.setInterval(0ms);
  timer.setEnabled(true);
  loop.runFor(20ms);
  EXPECT_EQ(ticks, 3);
  timer.setInterval(1ms);  // enabled: starts ticking again
  ASSERT_TRUE(runUntil(loop, [&] { return ticks > 3; }));
}

TEST(Timer, ATickAlreadyDueIsDroppedWhenTheTimerGoesAway) {
  EventLoop loop;
  int ticks = 0;
  // The third argument makes the timer enabled from its construction.
  auto timer = std::make_unique<Timer>(loop, 1ms, true);
  timer->setOnTimer([&] { ++ticks; });
  std::this_thread::sleep_for(5ms);  // the tick is due, not yet delivered
  // Destroying the timer must drop the tick that is already due.
  timer.reset();
  loop.runFor(10ms);
  EXPECT_EQ(ticks, 0);

  // A handler may destroy its own timer.
  Timer* raw = new Timer(loop, 1ms, true);
  raw->setOnTimer([&] {
    ++ticks;
    // The handler deletes its own timer; the runFor afterwards shows that no further tick follows.
    delete raw;
  });
  ASSERT_TRUE(runUntil(loop, [&] { return ticks == 1; }));
  loop.runFor(10ms);
  EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace vyr4::plat
