// The scenarios the test suite runs on every build: each a scenario line (seed and options) as
// the simulation prints it for a failure. Edit this list to choose them; every entry must pass.
#pragma once

#include <array>

namespace vyr4::sim {

inline constexpr std::array kFixedScenarios = {
    "--seed 1",
    // An empty recording made while the disk was full, before the newest.
    "--seed 20 --without far-behind,far-ahead,before-2007",
    // Kills, power cuts, full disks, daylight saving and steps of up to six days.
    "--seed 3 --without far-behind,far-ahead,before-2007",
    "--seed 9 --without far-behind,far-ahead,before-2007",
    "--seed 12 --without far-behind,far-ahead,before-2007",
    "--seed 13 --without far-behind,far-ahead,before-2007",
    "--seed 14 --without far-behind,far-ahead,before-2007",
    "--seed 22 --without far-behind,far-ahead,before-2007",
    "--seed 24 --without far-behind,far-ahead,before-2007",
    "--seed 27 --without far-behind,far-ahead,before-2007",
    "--seed 30 --without far-behind,far-ahead,before-2007",
    "--seed 39 --without far-behind,far-ahead,before-2007",
};

}  // namespace vyr4::sim
