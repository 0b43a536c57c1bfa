// The seeds the CI test runs (test/hub_simulation_test.cpp): ranges of seeds, each with the
// stories it draws from, its steps and the kinds of fault it looks past (known faults noted
// without failing, so that the range still finds any other). The one place to edit the CI
// set; a failing seed's replay line (scripts/simulate-hub) runs it alone.
#pragma once

#include <cstdint>
#include <string_view>

namespace vyr4::hubsim {

struct CiSeeds {
  std::uint64_t first;
  std::uint64_t last;
  std::string_view stories;
  int steps;
  std::string_view goOnPast = "";
};

inline constexpr CiSeeds kCiSeeds[] = {
    {1, 15, "late-answers,own-hosts", 2000},
    {1, 9, "late-answers,slow-readers,stalled-readers,own-hosts", 2000},
    {11, 16, "late-answers,slow-readers,stalled-readers,own-hosts", 2000},
    {1, 12, "all", 2000,
     "ends-not-told,askers-lost-with-link,host-missing-not-told,held-by-slow-reader"},
};

}  // namespace vyr4::hubsim
