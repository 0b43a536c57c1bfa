/*
 * Keeps one connection set per command code. SetSubscriptions sets or clears a connection's bit
 * across those sets, and Subscribed tests one bit.
 */
#include "server/core/hub/hub_subscriptions.h"

#include "server/core/hub/hub_limits.h"

namespace vyr4 {

void HubSubscriptions::SetSubscriptions(int connection, std::span<const std::uint8_t> codes) {
  if (connection < 0 || connection >= kHubTableSize) return;
  if (codes.empty()) {
    for (auto& set : byCode_) set.Reset(connection);
  } else if (codes[0] == 255) {
    for (auto& set : byCode_) set.Set(connection);
  } else {
    // Codes are only added; earlier subscriptions stay and repeated codes change nothing.
    for (const std::uint8_t code : codes) byCode_[code].Set(connection);
  }
}

bool HubSubscriptions::Subscribed(int connection, std::uint8_t code) const {
  if (connection < 0 || connection >= kHubTableSize) return false;
  return byCode_[code].Test(connection);
}

}  // namespace vyr4
