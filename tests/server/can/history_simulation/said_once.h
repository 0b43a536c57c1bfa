// The operator lines of one server run against the rule that each failing condition is said
// once when it begins and once when it ends: a condition said again before its end, or an end
// said without its condition, is wrong.
// Thread: any.
#pragma once

#include <string>
#include <vector>

namespace vyr4::sim {

std::vector<std::string> saidTwice(const std::vector<std::string>& lines);

}  // namespace vyr4::sim
