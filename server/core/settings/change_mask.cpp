/*
 * Compares two settings records field group by field group and sets each group's bit where they
 * differ; for example, a new Customer and a new vyr4port give 2 | 16 = 18.
 */
#include "server/core/settings/change_mask.h"

namespace vyr4 {

std::uint32_t ChangeMask(const OvanoProperties& before, const OvanoProperties& after) {
  std::uint32_t mask = 0;
  auto add = [&mask](bool differs, ChangeBit bit) {
    if (differs) mask |= bit;
  };
  add(before.DBDir != after.DBDir, kChangedDBDir);
  add(before.Customer != after.Customer, kChangedCustomer);
  // Either mask differing sets the single bit 4.
  add(before.udpmask0 != after.udpmask0 || before.udpmask1 != after.udpmask1, kChangedUdpMask);
  add(before.canport != after.canport, kChangedCanPort);
  add(before.vyr4port != after.vyr4port, kChangedHubPort);
  add(before.udpport != after.udpport, kChangedUdpPort);
  add(before.autoconnect != after.autoconnect, kChangedAutoConnect);
  add(before.CCwlist != after.CCwlist, kChangedCCwlist);
  add(before.redundancy != after.redundancy, kChangedRedundancy);
  add(before.IPsibling != after.IPsibling, kChangedIPsibling);
  add(before.Vyrnr != after.Vyrnr, kChangedVyrnr);
  return mask;
}

}  // namespace vyr4
