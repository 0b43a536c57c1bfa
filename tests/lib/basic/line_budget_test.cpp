#include "lib/basic/line_budget.h"

#include <gtest/gtest.h>

namespace vyr4 {
namespace {

enum class Kind { kConnectionRequest, kIdentified, kTrustDrop };
using Limiter = LineLimiter<Kind>;

int Allowed(Limiter& l, Kind kind, const std::string& peer, int lines, std::uint32_t now,
            LineRate rate = kFewLinesASecond) {
  int n = 0;
  for (int i = 0; i < lines; ++i) n += l.Allow(kind, peer, now, rate);
  return n;
}

TEST(LineLimiter, ABurstThenAFewLinesASecondPerKindAndPeerAndOneCountOfTheRest) {
  Limiter l;
  const auto drop = Kind::kTrustDrop;
  EXPECT_EQ(Allowed(l, drop, "10.0.0.9", 1000, 1), static_cast<int>(Limiter::kLineBurst));
  // Another peer, and another kind of the same peer, have budgets of their own.
  EXPECT_EQ(Allowed(l, drop, "10.0.0.8", 5, 1), 5);
  EXPECT_EQ(Allowed(l, Kind::kIdentified, "10.0.0.9", 5, 1), 5);
  // A second later a few more lines pass.
  EXPECT_EQ(Allowed(l, drop, "10.0.0.9", 100, 1001), static_cast<int>(Limiter::kLinesPerSecond));

  const auto report = l.TakeLeftOut(1001);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].kind, drop);
  EXPECT_EQ(report[0].peer, "10.0.0.9");
  EXPECT_EQ(report[0].count, 1000 - Limiter::kLineBurst + 100 - Limiter::kLinesPerSecond);
  EXPECT_TRUE(l.TakeLeftOut(1500).empty());  // at most once a second
  EXPECT_EQ(Allowed(l, drop, "10.0.0.9", 10, 1600), 1);
  const auto next = l.TakeLeftOut(2001);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].count, 9u);
  // A quiet peer has its whole burst again.
  EXPECT_EQ(Allowed(l, drop, "10.0.0.9", 100, 10000), static_cast<int>(Limiter::kLineBurst));
}

TEST(LineLimiter, PeersBeyondTheTableShareOneBudget) {
  Limiter l;
  for (std::size_t i = 0; i < Limiter::kMaxPeers; ++i) {
    l.Allow(Kind::kConnectionRequest, "p" + std::to_string(i), 1);
  }
  int allowed = 0;
  for (int i = 0; i < 1000; ++i) {
    allowed += l.Allow(Kind::kConnectionRequest, "q" + std::to_string(i), 1);
  }
  EXPECT_EQ(allowed, static_cast<int>(Limiter::kLineBurst));
  const auto report = l.TakeLeftOut(2000);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].peer, "*");
  EXPECT_EQ(report[0].count, 1000 - Limiter::kLineBurst);
}

TEST(LineLimiter, EachKindKeepsTheRateItWasGiven) {
  Limiter l;
  // Lines an operator asks for: twenty a second go through, the rest is counted.
  EXPECT_EQ(Allowed(l, Kind::kIdentified, "con=3", 100, 1, kOperatorLines), 20);
  EXPECT_EQ(Allowed(l, Kind::kIdentified, "con=3", 100, 501, kOperatorLines), 10);
  EXPECT_EQ(Allowed(l, Kind::kTrustDrop, "con=3", 100, 501), 20);
  EXPECT_EQ(Allowed(l, Kind::kTrustDrop, "con=3", 100, 1501), 3);
  const auto report = l.TakeLeftOut(1501);
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0].kind, Kind::kIdentified);
  EXPECT_EQ(report[0].count, 170u);
  EXPECT_EQ(report[1].count, 177u);
}

// A line that says a count carries it, when left out, into the next line written for its kind
// and peer, else into the report; the counts of all lines add up whatever was left out.
TEST(LineLimiter, ALeftOutCountGoesIntoALaterLineOrTheReport) {
  Limiter l;
  const auto drop = Kind::kTrustDrop;
  std::uint64_t said = 0;
  for (int i = 0; i < 25; ++i) {
    std::uint64_t count = 10;
    if (l.AllowCount(drop, "127.0.0.1", 1, count)) said += count;
  }
  EXPECT_EQ(said, 10u * Limiter::kLineBurst);
  // A second later the next line says its own count and the five carried.
  std::uint64_t count = 1;
  ASSERT_TRUE(l.AllowCount(drop, "127.0.0.1", 1001, count));
  EXPECT_EQ(count, 1u + 5 * 10);
  // Left out again: the report carries it.
  for (int i = 0; i < 3; ++i) {
    count = 7;
    EXPECT_EQ(l.AllowCount(drop, "127.0.0.1", 1001, count), i < 2);
  }
  const auto report = l.TakeLeftOut(1001);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].count, 5u + 1);
  EXPECT_EQ(report[0].carried, 7u);
  EXPECT_TRUE(l.TakeLeftOut(2001).empty()) << "said once";
}

}  // namespace
}  // namespace vyr4
