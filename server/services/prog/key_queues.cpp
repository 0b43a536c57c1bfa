/*
 * Round robin over per-connection deques kept in a map ordered by connection number; a map entry
 * lives only while it holds keys.
 */
#include "server/services/prog/key_queues.h"

namespace vyr4::progsrv {

bool KeyQueues::Push(int conid, KeyPress press) {
  std::deque<KeyPress>& queue = queues_[conid];
  if (queue.size() >= kKeysPerConnection) return false;
  queue.push_back(press);
  return true;
}

std::optional<KeyPress> KeyQueues::TakeNext() {
  if (queues_.empty()) return std::nullopt;
  // With keys for 2, 5 and 9 and 5 served last, 9 comes next, then 2 by wrapping to begin().
  auto next = queues_.upper_bound(lastServed_);
  if (next == queues_.end()) next = queues_.begin();
  lastServed_ = next->first;
  const KeyPress press = next->second.front();
  next->second.pop_front();
  if (next->second.empty()) queues_.erase(next);
  return press;
}

std::size_t KeyQueues::waiting(int conid) const {
  const auto it = queues_.find(conid);
  return it == queues_.end() ? 0 : it->second.size();
}

}  // namespace vyr4::progsrv
