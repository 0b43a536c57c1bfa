/*
 * Tests per-connection subscription lists over codes 0 to 255. A new list adds to what the
 * connection already has, while an empty list drops all of it. A leading 255 subscribes to every
 * code, and connection numbers outside the table are ignored.
 */
#include "server/core/hub/hub_subscriptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace vyr4 {
namespace {

std::vector<std::uint8_t> L(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

TEST(HubSubscriptions, ListsAddAllAndEmpty) {
  HubSubscriptions s;
  s.SetSubscriptions(3, L({255, 5}));  // 255 first: all codes
  for (int code = 0; code < 256; ++code) EXPECT_TRUE(s.Subscribed(3, code)) << code;
  s.SetSubscriptions(4, L({5, 255}));  // 255 later: just the two codes
  EXPECT_TRUE(s.Subscribed(4, 5));
  EXPECT_TRUE(s.Subscribed(4, 255));
  EXPECT_FALSE(s.Subscribed(4, 6));
  s.SetSubscriptions(4, L({9}));  // adds to the earlier list
  EXPECT_TRUE(s.Subscribed(4, 5));
  EXPECT_TRUE(s.Subscribed(4, 9));
  // Code 5 counts connection 3, which holds every code, and connection 4, while code 6 counts only
  // connection 3.
  EXPECT_EQ(s.CountSubscribers(5), 2);
  EXPECT_EQ(s.CountSubscribers(6), 1);
  s.SetSubscriptions(3, {});  // empty: removes everything of connection 3
  EXPECT_EQ(s.CountSubscribers(5), 1);
  EXPECT_EQ(s.CountSubscribers(6), 0);
  s.Clear(4);
  EXPECT_EQ(s.CountSubscribers(5), 0);
}

TEST(HubSubscriptions, IgnoresNumbersOutsideTheTable) {
  HubSubscriptions s;
  s.SetSubscriptions(1000, L({1}));
  s.SetSubscriptions(-1, L({1}));
  EXPECT_EQ(s.CountSubscribers(1), 0);
  EXPECT_FALSE(s.Subscribed(1000, 1));
}

}  // namespace
}  // namespace vyr4
