#include "server/core/hub/hub_slow_reader.h"

#include <gtest/gtest.h>

namespace vyr4 {
namespace {

TEST(HubSlowReader, WaitsUntilTheLimitThenDropsUntilTheRingHasDrained) {
  HubSlowReader r;
  EXPECT_TRUE(r.ShouldWait(100, 5000));
  EXPECT_TRUE(r.ShouldWait(100 + kSlowReaderMs - 1, 5000));
  r.MadeRoom(14);  // room for a small frame does not end the wait for the large one
  EXPECT_TRUE(r.Waiting());
  EXPECT_FALSE(r.ShouldWait(100 + kSlowReaderMs, 5000));
  EXPECT_TRUE(r.Slow());
  EXPECT_FALSE(r.ShouldWait(100 + 5 * kSlowReaderMs, 14));  // stays slow
  r.Drained();
  EXPECT_TRUE(r.ShouldWait(100 + 6 * kSlowReaderMs, 14));  // an ordinary target again
  r.MadeRoom(14);
  EXPECT_FALSE(r.Waiting());
  // A new wait starts its own time; the tick may wrap.
  EXPECT_TRUE(r.ShouldWait(0xFFFFFF00u, 100));
  EXPECT_TRUE(r.ShouldWait(0xFFFFFF00u + kSlowReaderMs - 1, 100));
  EXPECT_FALSE(r.ShouldWait(0xFFFFFF00u + kSlowReaderMs, 100));
}

}  // namespace
}  // namespace vyr4
