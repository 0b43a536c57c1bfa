// The seeds the CI test runs (test/hub_simulation_test.cpp): ranges of seeds, each with the
// stories it draws from, its steps and the kinds of fault it looks past (noted without
// failing, so that the range still finds any other). The one place to edit the CI set; a
// failing seed's replay line (scripts/simulate-hub) runs it alone.
//
// Every story is drawn. What cannot hold by design is looked past: "untold-host-after-hold",
// a host program that is not told of ends (the product's own) answering an ended asker on a
// number given after its hold (the host quiet that long, or every free number held).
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
    {1, 16, "late-answers,slow-readers,stalled-readers,own-hosts,second-host,no-host", 2000},
    {1, 21, "all,-exhaustion", 2000, "untold-host-after-hold"},
    {1, 12, "exhaustion,own-hosts,late-answers,link-loss", 2000, "untold-host-after-hold"},
    {1, 12, "all", 2000, "untold-host-after-hold"},
};

}  // namespace vyr4::hubsim
