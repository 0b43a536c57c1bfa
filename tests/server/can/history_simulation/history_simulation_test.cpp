// The seeded simulation of the whole chain from the gateway's recorder to the transport
// history (simulation.h): the fixed scenarios of fixed_seeds.h on every run, one test each so that
// they run side by side (Fixed/FixedScenario.*), and the seeds named in VYR4_SIM_SEEDS ("1-5000", options in VYR4_SIM_OPTIONS, e.g. "--without power-cut",
// job k of n in VYR4_SIM_SHARD "k/n"), as scripts/simulate-history runs them. VYR4_SIM_VERBOSE
// prints every scenario's story and time; VYR4_SIM_LIST prints each story without running it. A
// failure prints the scenario line that replays it alone and the kinds of story without which it
// passes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "fixed_seeds.h"
#include "lib/can/recording_format.h"
#include "lib/time/datetime.h"
#include "loss_lines.h"
#include "simulation.h"

namespace vyr4::sim {
namespace {

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// The scenarios of the environment; none when it names none.
std::vector<Scenario> chosen() {
  std::vector<Scenario> out;
  const char* seeds = std::getenv("VYR4_SIM_SEEDS");
  if (seeds == nullptr) return out;
  const char* options = std::getenv("VYR4_SIM_OPTIONS");
  const std::optional<std::vector<std::uint64_t>> list = parseSeeds(seeds);
  EXPECT_TRUE(list.has_value()) << seeds;
  // "k/n": this is job k of n, which runs every n-th seed from the k-th.
  std::size_t job = 0;
  std::size_t jobs = 1;
  if (const char* shard = std::getenv("VYR4_SIM_SHARD")) {
    EXPECT_EQ(std::sscanf(shard, "%zu/%zu", &job, &jobs), 2) << shard;
    if (jobs == 0) jobs = 1;
  }
  const std::vector<std::uint64_t> all = list.value_or(std::vector<std::uint64_t>{});
  for (std::size_t i = job; i < all.size(); i += jobs) {
    const std::uint64_t seed = all[i];
    std::vector<std::string> args = words(options != nullptr ? options : "");
    args.insert(args.begin(), {"--seed", std::to_string(seed)});
    const std::optional<Scenario> s = parseScenario(args);
    EXPECT_TRUE(s.has_value()) << (options != nullptr ? options : "");
    if (!s) break;
    out.push_back(*s);
  }
  return out;
}

// Runs one scenario; a failure is reported with the line that replays it and, unless
// VYR4_SIM_NO_CLASSIFY is set, the kinds of story without which it passes.
bool runScenario(const Scenario& scenario) {
  const bool classify = std::getenv("VYR4_SIM_NO_CLASSIFY") == nullptr;
  const bool verbose = std::getenv("VYR4_SIM_VERBOSE") != nullptr;
  const auto began = std::chrono::steady_clock::now();
  const Outcome outcome = simulate(scenario);
  if (verbose) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    std::cout << scenario.line() << (outcome.ok ? " passed" : " FAILED") << " in " << took.count()
              << " s: " << outcome.story << "\n";
  }
  if (outcome.ok) return true;
  const std::set<Kind> found = classify ? culprits(scenario, outcome) : std::set<Kind>{};
  ADD_FAILURE() << report(scenario, outcome, found);
  return false;
}

// The seeds of the environment (scripts/simulate-history); without them, every fixed line must
// name a scenario.
TEST(HistorySimulation, EveryHeldTransportReachesTheHistoryOnce) {
  const std::vector<Scenario> scenarios = chosen();
  if (std::getenv("VYR4_SIM_SEEDS") == nullptr) {
    for (const char* line : kFixedScenarios) EXPECT_TRUE(parseScenario(words(line))) << line;
    return;
  }
  if (std::getenv("VYR4_SIM_LIST") != nullptr) {
    for (const Scenario& scenario : scenarios) {
      std::cout << scenario.line() << ": " << drawStory(scenario).describe() << "\n";
    }
    return;
  }
  int failures = 0;
  for (const Scenario& scenario : scenarios) failures += runScenario(scenario) ? 0 : 1;
  std::cout << scenarios.size() - failures << " of " << scenarios.size() << " scenarios passed\n";
}

class FixedScenario : public ::testing::TestWithParam<const char*> {};

TEST_P(FixedScenario, EveryHeldTransportReachesTheHistoryOnce) {
  const std::optional<Scenario> scenario = parseScenario(words(GetParam()));
  ASSERT_TRUE(scenario.has_value()) << GetParam();
  runScenario(*scenario);
}

// Named by place and seed ("Line7Seed2114"), so that a name stays with its line.
std::string fixedName(const ::testing::TestParamInfo<const char*>& info) {
  std::string seed;
  for (const char* c = info.param; *c != '\0'; ++c) {
    if (*c >= '0' && *c <= '9') seed += *c;
    else if (!seed.empty()) break;
  }
  return "Line" + std::to_string(info.index) + "Seed" + seed;
}

INSTANTIATE_TEST_SUITE_P(Fixed, FixedScenario, ::testing::ValuesIn(kFixedScenarios), fixedName);

TEST(HistorySimulation, AScenarioLineReplaysTheSameStory) {
  const std::optional<Scenario> s =
      parseScenario({"--seed", "42", "--without", "power-cut,dst", "--without", "kill"});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->line(), "--seed 42 --without dst,kill,power-cut");
  const std::optional<Scenario> again = parseScenario(words(s->line()));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(drawStory(*again).describe(), drawStory(*s).describe());
  EXPECT_EQ(drawStory(*s).kinds.count(Kind::PowerCut), 0u);
  const std::optional<Scenario> only = parseScenario({"--seed", "3", "--only", "far-behind"});
  ASSERT_TRUE(only.has_value());
  EXPECT_EQ(only->without.size(), static_cast<std::size_t>(kKinds - 1));
  // A kind that needs others is drawn with them.
  const std::optional<Scenario> needs = parseScenario({"--seed", "3", "--only", "cut-recordings"});
  ASSERT_TRUE(needs.has_value());
  EXPECT_TRUE(needs->allows(Kind::PowerCut));
  EXPECT_FALSE(needs->allows(Kind::Kill));
  EXPECT_FALSE(parseScenario({"--seed", "3", "--without", "no-such-kind"}).has_value());
  EXPECT_EQ(parseSeeds("1-3,7"), (std::vector<std::uint64_t>{1, 2, 3, 7}));
  EXPECT_FALSE(parseSeeds("5-1").has_value());
}

TEST(HistorySimulation, ALossLineIsCheckedAgainstTheRecordingsLeft) {
  const std::string line =
      "CAN-Scan Filehealth: x held no whole event, and no recording is left of 2 of the hours "
      "from 2015-09-30 21:10:00 to 2015-09-30 23:50:00: the events of those hours cannot be "
      "derived again";
  const std::int64_t h21 = hourIndex(encodeDateTime({2015, 9, 30, 21, 0, 0, 0}).value_or(0));
  // Hours 21, 22 and 23: two gone is what the line says; one gone is not.
  EXPECT_TRUE(checkLossLines({line}, {h21}).empty());
  EXPECT_EQ(checkLossLines({line}, {h21, h21 + 1}).size(), 1u);
  EXPECT_EQ(checkLossLines({"no recording is left of some hours"}, {}).size(), 1u);
  EXPECT_TRUE(checkLossLines({"CAN-Scan: the scan goes on"}, {}).empty());
}

}  // namespace
}  // namespace vyr4::sim
