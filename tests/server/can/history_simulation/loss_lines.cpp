/*
 * Finds each operator line that contains the loss phrase and reads the number of hours it claims
 * and the span it names. It then counts the hours in that span that have no recording in
 * `recorded`. A line is wrong when fewer hours are missing than it claims; lines without the
 * phrase pass.
 */
#include "loss_lines.h"

#include <cstdio>
#include <optional>

#include "lib/can/recording_format.h"
#include "lib/time/datetime.h"

namespace vyr4::sim {
namespace {

constexpr const char* kLeft = "no recording is left of ";

// "2015-09-30 23:58:44"
std::optional<double> timeOf(const std::string& text) {
  DateTimeParts p;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &p.year, &p.month, &p.day, &p.hour,
                  &p.minute, &p.second) != 6) {
    return std::nullopt;
  }
  return encodeDateTime(p);
}

}  // namespace

std::vector<std::string> checkLossLines(const std::vector<std::string>& lines,
                                        const std::set<std::int64_t>& recorded) {
  std::vector<std::string> wrong;
  for (const std::string& line : lines) {
    const std::size_t at = line.find(kLeft);
    if (at == std::string::npos) continue;
    unsigned long long hours = 0;
    char from[20] = {};
    char to[20] = {};
    const std::string rest = line.substr(at + std::char_traits<char>::length(kLeft));
    // The width 19 is exactly "YYYY-MM-DD HH:MM:SS". Since the set also takes spaces, that limit
    // is what ends the first time before " to".
    if (std::sscanf(rest.c_str(), "%llu of the hours from %19[0-9 :-] to %19[0-9 :-]", &hours, from,
                    to) != 3) {
      wrong.push_back("a loss line that cannot be read: " + line);
      continue;
    }
    const std::optional<double> first = timeOf(from);
    const std::optional<double> last = timeOf(to);
    if (!first || !last || *last < *first) {
      wrong.push_back("a loss line with no time span: " + line);
      continue;
    }
    std::uint64_t gone = 0;
    // Both end hours count: 21:10 to 23:50 covers hours 21, 22 and 23.
    for (std::int64_t h = hourIndex(*first); h <= hourIndex(*last); ++h) {
      gone += recorded.count(h) == 0 ? 1 : 0;
    }
    // Finding more hours missing than the line claims is accepted.
    if (gone < hours) {
      wrong.push_back("a loss line says " + std::to_string(hours) + " hours have no recording, " +
                      std::to_string(gone) + " have none: " + line);
    }
  }
  return wrong;
}

}  // namespace vyr4::sim
