// The operator lines that report a loss, checked against the folder: a line that says the events
// of some hours cannot be derived again because no recording is left of N of the hours from one
// time to another is wrong when fewer of those hours lack their recording.
// Thread: any.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vyr4::sim {

// `recorded`: the hours (hourIndex) whose recordings the folder holds.
std::vector<std::string> checkLossLines(const std::vector<std::string>& lines,
                                        const std::set<std::int64_t>& recorded);

}  // namespace vyr4::sim
