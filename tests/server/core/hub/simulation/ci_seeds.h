// The seeds the CI test runs (test/hub_simulation_test.cpp): ranges of seeds, each with the
// stories it draws from and its steps. The one place to edit the CI set; a failing seed's
// replay line (scripts/simulate-hub) runs it alone. Nothing is looked past: every seed must
// hold every rule at every step.
#pragma once

#include <cstdint>
#include <string_view>

namespace vyr4::hubsim {

struct CiSeeds {
  std::uint64_t first;
  std::uint64_t last;
  std::string_view stories;
  int steps;
};

inline constexpr CiSeeds kCiSeeds[] = {
    {1, 15, "late-answers,own-hosts", 2000},
    {1, 16, "late-answers,slow-readers,stalled-readers,own-hosts,second-host,no-host", 2000},
    {33, 40, "all,-exhaustion", 2000},
    {11, 19, "exhaustion,own-hosts,late-answers,link-loss", 2000},
    // Every story with numbers running out.
    {1, 9, "all", 2000},
    {1, 8, "can,small-queues,slow-readers,stalled-readers,own-hosts", 2000},
    {1, 6, "end-notices,customer-change,deaf-hosts,own-hosts,link-loss,late-answers", 2000},
    // Every free number held: a peer from the network refused on the numbers the listener has
    // free, its own address's held ones too; a number lent to this machine keeps its hold.
    {9, 11, "all", 2000},
    {47, 57, "all", 2000},
};

// Seeds that once broke a rule, each replayed alone with the draws that found it (without the
// stories added since): held to every rule, but not to drawing every story of its set as the
// sets above are.
inline constexpr CiSeeds kFoundSeeds[] = {
    // A program of a product host's kind that asks for end notices while that host is away.
    {22, 22, "all,-restarts", 2000},
    {150, 150, "all,-restarts", 2000},
    // A following host goes owing the end of a number whose new holder asked another already.
    {325, 325, "all,-restarts", 2000},
    // A host of the scheduler's kind, or of a product kind beside another, away past an end.
    {1084, 1084, "all,-exhaustion,-restarts", 2000},
    {1391, 1391, "all,-exhaustion,-restarts", 2000},
    {2187, 2187, "all,-exhaustion,-restarts", 2000},
    {20285, 20285, "all,-exhaustion,-restarts", 6000},
    {20347, 20347, "all,-exhaustion,-restarts", 6000},
    // A following host that keeps its answers goes owing an editor's end; another program of
    // its kind links, lets go of it and leaves before the first is back.
    {770, 770, "all,-restarts", 2000},
    // The same beside a second scheduler host (another data folder) that links anew while the
    // first, which keeps its answers, is away.
    {3381, 3381, "all", 2000},
    {4689, 4689, "all", 2000},
};

}  // namespace vyr4::hubsim
