// HubSubscriptions: which hub connections receive CAN frames of which command code.
// Kept per code as a set of connection numbers 0..999, so a received CAN frame finds its
// subscribers in ascending order without walking the whole table.
// Thread: owned by the hub thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "server/core/hub/hub_conn_set.h"

namespace vyr4 {

class HubSubscriptions {
 public:
  // Applies the data of a subscription frame (message type 6) of a connection: an empty list
  // removes every subscription; a list whose first byte is 255 subscribes to all 256 codes;
  // any other list adds the codes listed. Numbers outside 0..999 are ignored.
  void SetSubscriptions(int connection, std::span<const std::uint8_t> codes);
  // Removes every subscription of a connection (when it is accepted and when it closes).
  void Clear(int connection) { SetSubscriptions(connection, {}); }

  bool Subscribed(int connection, std::uint8_t code) const;
  const HubConnSet& Subscribers(std::uint8_t code) const { return byCode_[code]; }
  // Number of connections subscribed to a code.
  int CountSubscribers(std::uint8_t code) const { return byCode_[code].Count(); }

 private:
  std::array<HubConnSet, 256> byCode_{};
};

}  // namespace vyr4
