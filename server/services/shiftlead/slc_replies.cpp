/*
 * Holds at most one reply per connection slot and hands the replies out by scanning upward from
 * the slot after scan_. At the end of a pass scan_ is reset to 0, and the next increment starts at
 * 1, so slot 0 is never served.
 */
#include "server/services/shiftlead/slc_replies.h"

namespace vyr4 {

void SlcReplies::Put(std::uint16_t conid, std::string text) {
  if (conid >= kConnections) return;
  text_[conid] = std::move(text);
  pending_[conid] = true;
}

std::optional<std::pair<std::uint16_t, std::string>> SlcReplies::TakeNext() {
  while (++scan_ < kConnections) {
    if (!pending_[scan_]) continue;
    pending_[scan_] = false;
    return std::pair{scan_, std::exchange(text_[scan_], std::string())};
  }
  scan_ = 0;
  return std::nullopt;
}

}  // namespace vyr4
