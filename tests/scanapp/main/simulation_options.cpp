/*
 * Turns the simulation's command line into options and back. parseSimulationOptions reads option
 * and value pairs, hands seed and story values to parseSeeds and parseStories, which split on
 * commas with commaList and read digits with number. The story set is then built from every story,
 * narrowed to those named and less those excluded. kNames is the one table tying each Story to its
 * word, and allStories, storyName and commandLine all read it.
 */
#include "simulation_options.h"

#include <charconv>
#include <sstream>
#include <utility>

namespace vyr4::test {

namespace {

// Order here is the order of allStories and of the stories commandLine writes; a Story left out
// would never be drawn and would be named "?".
constexpr std::pair<Story, const char*> kNames[] = {
    {Story::kCheckin, "checkin"},       {Story::kCheckout, "checkout"},
    {Story::kUnmatched, "unmatched"},   {Story::kCancel, "cancel"},
    {Story::kTabs, "tabs"},             {Story::kRestart, "restart"},
    {Story::kCloseWaiting, "closewait"},
    {Story::kLost, "lost"},             {Story::kUnreadable, "unreadable"},
    {Story::kHeld, "held"},             {Story::kCut, "cut"},
    {Story::kKill, "kill"},             {Story::kProcess, "process"},
    {Story::kStatement, "statement"},   {Story::kFolder, "folder"},
    {Story::kSecond, "second"},         {Story::kSite, "site"},
    {Story::kHubLink, "hublink"},       {Story::kSameCarrier, "samecarrier"},
};

// Only a whole run of digits passes: "", "12a", "-3" or a value past the uint64 range give
// nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Empty items are dropped, so "1,,2" and a trailing comma give the same items as "1,2".
std::vector<std::string> commaList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// "1-20,35": the seeds in the order given; false for anything else.
bool parseSeeds(const std::string& text, std::vector<std::uint64_t>* seeds) {
  // "3-5,2" appends 3, 4, 5, 2; repeats are kept, "5-3" fails, and a span over a million fails.
  for (const std::string& item : commaList(text)) {
    const auto dash = item.find('-');
    const auto first = number(std::string_view(item).substr(0, dash));
    const auto last =
        dash == std::string::npos ? first : number(std::string_view(item).substr(dash + 1));
    if (!first || !last || *last < *first || *last - *first > 1000000) return false;
    for (std::uint64_t seed = *first; seed <= *last; ++seed) seeds->push_back(seed);
  }
  return !seeds->empty();
}

bool parseStories(const std::string& text, std::set<Story>* stories) {
  // One unknown word fails the whole value; repeats collapse in the set.
  for (const std::string& item : commaList(text)) {
    bool known = false;
    for (const auto& [story, name] : kNames) {
      if (item == name) {
        stories->insert(story);
        known = true;
      }
    }
    if (!known) return false;
  }
  return true;
}

}  // namespace

const std::vector<Story>& allStories() {
  // Built once, on the first call.
  static const std::vector<Story> all = [] {
    std::vector<Story> out;
    for (const auto& entry : kNames) out.push_back(entry.first);
    return out;
  }();
  return all;
}

const char* storyName(Story story) {
  for (const auto& [s, name] : kNames) {
    if (s == story) return name;
  }
  return "?";
}

// Seed 4 with checkin and lost at 30 steps gives "--seeds 4 --stories checkin,lost --steps 30".
std::string SimulationOptions::commandLine(std::uint64_t seed) const {
  std::string stories;
  for (Story story : allStories()) {
    if (has(story)) stories += std::string(stories.empty() ? "" : ",") + storyName(story);
  }
  return "--seeds " + std::to_string(seed) + " --stories " + stories + " --steps " +
         std::to_string(steps);
}

std::optional<SimulationOptions> parseSimulationOptions(const std::string& line,
                                                        std::string* error) {
  SimulationOptions options;
  std::set<Story> named;
  std::set<Story> without;
  std::stringstream in(line);
  // Any option other than the four leaves ok false and fails.
  for (std::string option; in >> option;) {
    std::string value;
    if (!(in >> value)) {
      *error = option + " wants a value";
      return std::nullopt;
    }
    bool ok = false;
    if (option == "--seeds") {
      ok = parseSeeds(value, &options.seeds);
    } else if (option == "--stories") {
      ok = parseStories(value, &named);
    } else if (option == "--without") {
      ok = parseStories(value, &without);
    } else if (option == "--steps") {
      const auto steps = number(value);
      ok = steps && *steps > 0 && *steps <= 10000;
      if (ok) options.steps = static_cast<int>(*steps);
    }
    if (!ok) {
      *error = "cannot use " + option + " " + value;
      return std::nullopt;
    }
  }
  if (options.seeds.empty()) {
    *error = "no --seeds";
    return std::nullopt;
  }
  // "--without held" with no --stories keeps every story but held.
  for (Story story : allStories()) {
    if ((named.empty() || named.contains(story)) && !without.contains(story))
      options.stories.insert(story);
  }
  return options;
}

}  // namespace vyr4::test
