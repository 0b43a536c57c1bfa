/*
 * Scans the lines in order with one on/off flag per condition: a begin while on, or an end while
 * off, records the offending line. Each line is tested against every condition. Conditions still
 * on when the lines run out are not reported.
 */
#include "said_once.h"

#include <array>

namespace vyr4::sim {
namespace {

struct Condition {
  const char* begins;
  const char* ends;
};

// The conditions the recorder and the CAN scanner say, by a part of their lines.
constexpr std::array<Condition, 3> kConditions = {{
    {") stands behind the newest recorded data", ") no longer stands behind the newest"},
    {"CAN-File Error: ", "CAN-File written again: "},
    {"CAN-Scan: device events cannot be stored", "CAN-Scan: device events are stored again"},
}};

}  // namespace

std::vector<std::string> saidTwice(const std::vector<std::string>& lines) {
  std::vector<std::string> wrong;
  // All flags start off, so an end seen before any begin counts as wrong.
  std::array<bool, kConditions.size()> on{};
  for (const std::string& line : lines) {
    for (std::size_t i = 0; i < kConditions.size(); ++i) {
      if (line.find(kConditions[i].begins) != std::string::npos) {
        if (on[i]) wrong.push_back("said again before its end: " + line);
        on[i] = true;
      } else if (line.find(kConditions[i].ends) != std::string::npos) {
        if (!on[i]) wrong.push_back("an end said without its condition: " + line);
        on[i] = false;
      }
    }
  }
  return wrong;
}

}  // namespace vyr4::sim
