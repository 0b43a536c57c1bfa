#include "server/can/eventscan/applied_records.h"

#include <algorithm>
#include <bit>

namespace vyr4 {

AppliedRecords::Key AppliedRecords::keyOf(std::uint32_t tan, double time) {
  return Key{tan, std::bit_cast<std::uint64_t>(time)};
}

void AppliedRecords::add(const xtransport40& record) {
  keys_.push_back(keyOf(record.tan, record.eventTime));
  if (record.startTime != record.eventTime) keys_.push_back(keyOf(record.tan, record.startTime));
}

void AppliedRecords::insert(const xtransport40& record) {
  inserted_.insert(keyOf(record.tan, record.eventTime));
  inserted_.insert(keyOf(record.tan, record.startTime));
}

void AppliedRecords::seal() {
  std::sort(keys_.begin(), keys_.end());
  keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
}

bool AppliedRecords::holds(std::uint32_t tan, double time) const {
  const Key key = keyOf(tan, time);
  return std::binary_search(keys_.begin(), keys_.end(), key) || inserted_.count(key) != 0;
}

}  // namespace vyr4
