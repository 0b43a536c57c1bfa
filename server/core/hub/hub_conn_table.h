// HubConnTable: the connection type of every hub connection number and, per type, the set of
// connections that carry it (so "the lowest connection of type t" and "every connection of
// kind k" cost a few word scans, not a walk over a thousand entries).
// Type 0: no connection; 254: asked to identify; else the client type the connection
// identified with (bit 7: host of that kind).
// Thread: owned by the hub thread; no locking.
#pragma once

#include <array>
#include <cstdint>

#include "server/core/hub/hub_conn_set.h"
#include "server/core/hub/hub_limits.h"

namespace vyr4 {

class HubConnTable {
 public:
  // 0 for numbers outside 1..kHubMaxConnections.
  std::uint8_t Type(int n) const { return InRange(n) ? types_[n] : 0; }
  // Ignored for numbers outside 1..kHubMaxConnections.
  void SetType(int n, std::uint8_t type);

  // Connections of exactly this type (empty set for type 0).
  const HubConnSet& OfType(std::uint8_t type) const { return byType_[type]; }
  // Lowest connection of exactly this type; 0 when there is none.
  int LowestOfType(std::uint8_t type) const;
  // Every connection whose type is not 0.
  const HubConnSet& Occupied() const { return occupied_; }
  int OccupiedCount() const { return occupiedCount_; }
  // Changes with every change of a connection type (for decisions kept across frames).
  std::uint32_t Version() const { return version_; }

  static bool InRange(int n) { return n >= 1 && n <= kHubMaxConnections; }

 private:
  std::array<std::uint8_t, kHubTableSize> types_{};
  std::array<HubConnSet, 256> byType_{};
  HubConnSet occupied_;
  int occupiedCount_ = 0;
  std::uint32_t version_ = 0;
};

}  // namespace vyr4
