/*
 * Holds each connection's type, the set of connections for every nonzero type, and the occupied
 * set and count. SetType updates all of them together and bumps the version only on a real change.
 */
#include "server/core/hub/hub_conn_table.h"

namespace vyr4 {

void HubConnTable::SetType(int n, std::uint8_t type) {
  if (!InRange(n)) return;
  const std::uint8_t old = types_[n];
  if (old == type) return;
  if (old != 0) {
    byType_[old].Reset(n);
  } else {
    occupied_.Set(n);
    ++occupiedCount_;
  }
  if (type != 0) {
    byType_[type].Set(n);
  } else {
    occupied_.Reset(n);
    --occupiedCount_;
  }
  types_[n] = type;
  ++version_;
}

int HubConnTable::LowestOfType(std::uint8_t type) const {
  if (type == 0) return 0;
  const int n = byType_[type].Lowest();
  return n < 0 ? 0 : n;
}

}  // namespace vyr4
