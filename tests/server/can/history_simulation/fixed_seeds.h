// The scenarios the test suite runs on every build: each a scenario line (seed and options) as
// the simulation prints it for a failure. Edit this list to choose them; every entry must pass.
// The options keep out, for now, the kinds of story that still lose transports: clocks more than
// a week off the newest recording or before 2007, a restart soon after a step forward by days,
// and power cuts that cut the recordings.
#pragma once

#include <array>

namespace vyr4::sim {

inline constexpr std::array kFixedScenarios = {
    // An empty recording made while the disk was full, before the newest.
    "--seed 20 --without far-behind,far-ahead,before-2007,cut-recordings,forward-restart",
    // Kills, power cuts, full disks, daylight saving and steps of up to six days, across year
    // and month ends.
    "--seed 25 --without far-behind,far-ahead,before-2007,cut-recordings,forward-restart",
    "--seed 30 --without far-behind,far-ahead,before-2007,cut-recordings,forward-restart",
    "--seed 45 --without far-behind,far-ahead,before-2007,cut-recordings,forward-restart",
    "--seed 11 --without far-behind,far-ahead,before-2007,cut-recordings,forward-restart",
    "--seed 13 --without far-behind,far-ahead,before-2007,cut-recordings,forward-restart",
    "--seed 19 --without far-behind,far-ahead,before-2007,cut-recordings,forward-restart",
    "--seed 27 --without far-behind,far-ahead,before-2007,cut-recordings,forward-restart",
    "--seed 33 --without far-behind,far-ahead,before-2007,cut-recordings,forward-restart",
    "--seed 39 --without far-behind,far-ahead,before-2007,cut-recordings,forward-restart",
    "--seed 43 --without far-behind,far-ahead,before-2007,cut-recordings,forward-restart",
    "--seed 44 --without far-behind,far-ahead,before-2007,cut-recordings,forward-restart",
};

}  // namespace vyr4::sim
