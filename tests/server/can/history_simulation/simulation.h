// Runs one scenario of the history simulation on a fresh site and checks, after the site's
// history and after each phase, that every transport the recording holds reached the history
// once, built from its own frames and closed as its frames say, within a bound of rounds after
// the stream (no reader held for good), that no held frame left the recording, and that the
// server said each failing condition once and its end once.
// Thread: the caller's (the simulation sets the process's file-size limit while a disk is full).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "scenario.h"

namespace vyr4::sim {

// Rounds the scanners have after a stream: two minutes of 20 ms, longer than the event scanner
// waits for a file being derived again.
inline constexpr int kSettleRounds = 6000;

struct Outcome {
  bool ok = true;
  std::string where;               // "site history" or "phase 2 of 5"
  std::vector<std::string> wrong;  // what the check found
  std::vector<std::string> lines;  // the last lines the server said
  std::vector<std::string> state;  // the scanners, the files, the first transport found wrong
  std::string story;
  std::set<Kind> kinds;
};

Outcome simulate(const Scenario& scenario);

// A failed scenario run again without each kind of its story: the kinds without which it passes.
std::set<Kind> culprits(const Scenario& scenario, const Outcome& failed);

// The failure as lines to print: the scenario line that replays it, its story, what was wrong
// what the server said last and the state it left.
std::string report(const Scenario& scenario, const Outcome& outcome,
                   const std::set<Kind>& culprits);

}  // namespace vyr4::sim
