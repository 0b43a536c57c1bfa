// The change mask: which settings differ between two records, one bit per field group.
// Thread: pure functions, any thread.
#pragma once

#include <cstdint>

#include "server/core/settings/ovano_properties.h"

namespace vyr4 {

enum ChangeBit : std::uint32_t {
  kChangedDBDir = 1,
  kChangedCustomer = 2,
  kChangedUdpMask = 4,  // udpmask0 or udpmask1
  kChangedCanPort = 8,
  kChangedHubPort = 16,  // vyr4port: the server must be restarted
  kChangedUdpPort = 32,
  kChangedAutoConnect = 64,
  kChangedCCwlist = 128,  // any of the 256 entries
  kChangedRedundancy = 256,
  kChangedIPsibling = 512,
  kChangedVyrnr = 1024,
};

// Bits of the fields that differ between `before` and `after`. Texts compare exactly;
// CustomerDir, Password, technician, CustomerSel, setclock, setTAN and the mail fields
// take no part.
std::uint32_t ChangeMask(const OvanoProperties& before, const OvanoProperties& after);

}  // namespace vyr4
