#include "server/can/eventscan/applied_records.h"

#include <algorithm>
#include <bit>

namespace vyr4 {

AppliedRecords::Key AppliedRecords::keyOf(std::uint32_t tan, double time) {
  return Key{tan, std::bit_cast<std::uint64_t>(time)};
}

void AppliedRecords::add(const TransportFields& record) {
  keys_.push_back(keyOf(record.tan, record.eventTime));
  if (record.startTime != record.eventTime) keys_.push_back(keyOf(record.tan, record.startTime));
  // A copy closed by a code-23 end keeps the event of the record it copies; the end that made it
  // stamped its lastTime.
  if ((record.flags & trflag::kEnded23) != 0) keys_.push_back(keyOf(record.tan, record.lastTime));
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
