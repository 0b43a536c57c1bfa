// hub_simulate: runs the hub simulation over many seeds (scripts/simulate-hub).
//
//   hub_simulate --seeds 1-5000 [--stories all,-very-late] [--steps 3000]
//   hub_simulate --trace --seeds N ...   (each event of the run on standard error)
//
// Prints one line per failing seed (step, the rule broken, what the peer saw, a diagnosis of
// the circumstances, and the line that replays it alone), then a count per rule. Exit status 0 when
// no seed failed, 1 when one did, 2 on a bad argument.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "tests/server/core/hub/simulation/hub_simulation.h"

namespace {

using namespace vyr4::hubsim;

bool ParseRange(std::string_view text, std::uint64_t& first, std::uint64_t& last) {
  const std::size_t dash = text.find('-');
  const std::string a(text.substr(0, dash));
  const std::string b(dash == std::string_view::npos ? a : std::string(text.substr(dash + 1)));
  char* end = nullptr;
  first = std::strtoull(a.c_str(), &end, 10);
  if (a.empty() || *end != '\0') return false;
  last = std::strtoull(b.c_str(), &end, 10);
  return !b.empty() && *end == '\0' && first <= last;
}

int Usage() {
  std::fprintf(stderr,
               "usage: hub_simulate --seeds N[-M] [--stories all,-name...] [--steps N] "
               "[--trace]\n"
               "stories: link-loss late-answers very-late slow-readers stalled-readers "
               "exhaustion own-hosts no-host second-host can customer-change end-notices "
               "deaf-hosts small-queues restarts\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  (void)ParseStories("all", options.stories);
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool seeds = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--trace") {
      options.trace = true;
      continue;
    }
    if (i + 1 == argc) return Usage();
    const std::string_view value = argv[++i];
    if (name == "--seeds") {
      seeds = ParseRange(value, first, last);
      if (!seeds) return Usage();
    } else if (name == "--stories") {
      if (!ParseStories(value, options.stories)) return Usage();
    } else if (name == "--steps") {
      options.steps = std::atoi(argv[i]);
      if (options.steps <= 0) return Usage();
    } else {
      return Usage();
    }
  }
  if (!seeds) return Usage();
  std::map<std::string, int> failed;
  for (std::uint64_t seed = first; seed <= last; ++seed) {
    const Result r = Simulate(seed, options);
    if (!r.failure) continue;
    ++failed[r.failure->rule];
    std::printf("seed %llu step %d [%s] %s\n", static_cast<unsigned long long>(seed),
                r.failure->step, r.failure->rule.c_str(), r.failure->what.c_str());
    if (!r.failure->diagnosis.empty())
      std::printf("  diagnosis: %s\n", r.failure->diagnosis.c_str());
    std::printf("  replay: %s\n", ReplayLine(seed, options).c_str());
    std::fflush(stdout);
  }
  int failures = 0;
  std::printf("%llu seeds, stories %s\n", static_cast<unsigned long long>(last - first + 1),
              StoriesText(options.stories).c_str());
  for (const auto& [rule, count] : failed) {
    std::printf("  failed: %d [%s]\n", count, rule.c_str());
    failures += count;
  }
  return failures == 0 ? 0 : 1;
}
