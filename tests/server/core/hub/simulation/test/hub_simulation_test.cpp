// The fixed seeds of the hub simulation (ci_seeds.h): each must hold the invariant at every
// step; a failure prints the line that replays its seed alone.
#include "tests/server/core/hub/simulation/hub_simulation.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/server/core/hub/simulation/ci_seeds.h"

namespace vyr4::hubsim {

// The set in a test's name: its seeds and stories.
void PrintTo(const CiSeeds& set, std::ostream* os) {
  *os << set.first << "-" << set.last << " " << set.stories;
}

namespace {

// Runs every seed of `set` with its options, each failure a test failure; what they drew.
Drawn RunSet(const CiSeeds& set, Options& options) {
  options.steps = set.steps;
  Drawn drawn;
  if (!ParseStories(set.stories, options.stories)) {
    ADD_FAILURE() << "stories: " << set.stories;
    return drawn;
  }
  for (std::uint64_t seed = set.first; seed <= set.last; ++seed) {
    const Result r = Simulate(seed, options);
    drawn += r.drawn;
    if (!r.failure) continue;
    ADD_FAILURE() << "step " << r.failure->step << " [" << r.failure->rule << "] "
                  << r.failure->what << "\n  diagnosis: " << r.failure->diagnosis
                  << "\n  replay: " << ReplayLine(seed, options);
  }
  return drawn;
}

class HubSimulationSeeds : public testing::TestWithParam<CiSeeds> {};

TEST_P(HubSimulationSeeds, HoldTheInvariantAtEveryStep) {
  const CiSeeds& set = GetParam();
  Options options;
  const Drawn drawn = RunSet(set, options);
  // The set met what its stories draw.
  EXPECT_GT(drawn.answers, 0u);
  EXPECT_GT(drawn.splitReads, 0u);
  const bool slowReaders = options.stories.test(static_cast<std::size_t>(Story::kSlowReaders));
  const struct {
    Story story;
    std::uint64_t count;
    const char* what;
  } met[] = {
      {Story::kCan, drawn.cardAnswers, "card answers"},
      {Story::kCan, drawn.canFrames, "CAN frames to clients"},
      {Story::kCustomerChange, drawn.customerChanges, "customer changes"},
      {Story::kEndNotices, drawn.endNotices, "end notices"},
      {Story::kDeafHosts, drawn.deafHosts, "hosts that stop reading"},
      {Story::kSmallQueues, slowReaders ? drawn.queueDrops : 1, "full queues"},
      {Story::kExhaustion, drawn.networkRefused, "peers refused as numbers ran out"},
      {Story::kRestarts, drawn.restarts, "host programs started anew"},
  };
  for (const auto& m : met) {
    if (options.stories.test(static_cast<std::size_t>(m.story))) {
      EXPECT_GT(m.count, 0u) << m.what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ci, HubSimulationSeeds, testing::ValuesIn(kCiSeeds),
                         [](const testing::TestParamInfo<CiSeeds>& info) {
                           return "Seeds" + std::to_string(info.param.first) + "To" +
                                  std::to_string(info.param.last) + "Set" +
                                  std::to_string(info.index);
                         });

class HubSimulationFoundSeeds : public testing::TestWithParam<CiSeeds> {};

TEST_P(HubSimulationFoundSeeds, HoldTheInvariantAtEveryStep) {
  Options options;
  (void)RunSet(GetParam(), options);
}

INSTANTIATE_TEST_SUITE_P(Found, HubSimulationFoundSeeds, testing::ValuesIn(kFoundSeeds),
                         [](const testing::TestParamInfo<CiSeeds>& info) {
                           return "Seed" + std::to_string(info.param.first) + "Set" +
                                  std::to_string(info.index);
                         });

// A seed gives the same run every time (every frame the clients receive), so its replay line
// finds what it found; another seed gives another run.
TEST(HubSimulation, ASeedReplaysTheSameRun) {
  Options options;
  ASSERT_TRUE(ParseStories("all", options.stories));
  options.steps = 1000;
  const Result a = Simulate(7, options);
  const Result b = Simulate(7, options);
  EXPECT_NE(a.received, 0u);
  EXPECT_EQ(a.received, b.received);
  EXPECT_EQ(a.failure.has_value(), b.failure.has_value());
  EXPECT_NE(Simulate(8, options).received, a.received);
}

TEST(HubSimulation, StoriesByName) {
  Stories s;
  ASSERT_TRUE(ParseStories("all,-very-late,-link-loss,-can,-customer-change", s));
  EXPECT_EQ(StoriesText(s),
            "late-answers,slow-readers,stalled-readers,exhaustion,own-hosts,no-host,second-host,"
            "end-notices,deaf-hosts,small-queues,restarts");
  EXPECT_FALSE(ParseStories("link-lost", s));
}

}  // namespace
}  // namespace vyr4::hubsim
