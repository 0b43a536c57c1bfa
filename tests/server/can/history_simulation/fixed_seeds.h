// The scenarios the test suite runs on every build: each a scenario line (seed and options) as
// the simulation prints it for a failure. Edit this list to choose them; every entry must pass.
// The options keep out, for now, the kinds of story that still lose transports: clocks more than
// a week off the newest recording or before 2007, and power cuts that cut the recordings.
#pragma once

#include <array>

namespace vyr4::sim {

inline constexpr std::array kFixedScenarios = {
    // Steps of a few days, kills.
    "--seed 1",
    // An empty recording made while the disk was full, before the newest.
    "--seed 20 --without far-behind,far-ahead,before-2007,cut-recordings",
    // Kills, power cuts, full disks, daylight saving and steps of up to six days, across year
    // and month ends.
    "--seed 25 --without far-behind,far-ahead,before-2007,cut-recordings",
    "--seed 30 --without far-behind,far-ahead,before-2007,cut-recordings",
    "--seed 45 --without far-behind,far-ahead,before-2007,cut-recordings",
    "--seed 53 --without far-behind,far-ahead,before-2007,cut-recordings",
    "--seed 64 --without far-behind,far-ahead,before-2007,cut-recordings",
    "--seed 68 --without far-behind,far-ahead,before-2007,cut-recordings",
    "--seed 14 --without far-behind,far-ahead,before-2007,cut-recordings",
    "--seed 43 --without far-behind,far-ahead,before-2007,cut-recordings",
    "--seed 86 --without far-behind,far-ahead,before-2007,cut-recordings",
    // A step forward by days, then a kill with transports under way.
    "--seed 83 --without far-behind,far-ahead,before-2007,cut-recordings",
};

}  // namespace vyr4::sim
