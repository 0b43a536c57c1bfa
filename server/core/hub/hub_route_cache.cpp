/*
 * Gives the trust and routing decision for a frame, reusing the stored one while sender, message
 * type, client type, connection number and table version all match, and otherwise refilling every
 * field of that one stored decision from CheckSender, RouteFrame and SendokFrame.
 */
#include "server/core/hub/hub_route_cache.h"

namespace vyr4 {

const HubRouteDecision& HubRouteCache::For(int sender, const HubHeader& in,
                                           const HubConnTable& table) {
  if (Same(sender, in, table)) return decision_;
  valid_ = true;
  sender_ = sender;
  msgtype_ = in.msgtype;
  cltyp_ = in.cltyp;
  conid_ = in.conid;
  version_ = table.Version();
  HubRouteDecision& d = decision_;
  d.trust = CheckSender(table.Type(sender), in);
  // Routed with payload XOR 0 because the payload differs frame by frame; Routed later reseals out
  // with each frame's own length and XOR.
  const HubRoute route = RouteFrame(sender, in, 0, table);
  d.out = route.out;
  d.targets.clear();
  route.targets.ForEach([&](int t) { d.targets.push_back(t); });
  d.toSender = HubConnTable::InRange(sender) && route.targets.Test(sender);
  d.sendok = route.sendok;
  d.toNumber = route.toNumber;
  const std::uint8_t own = table.Type(sender);
  // Set only for a trusted client whose frame was routed toward a host of its own kind and found
  // no connection.
  d.hostMissing = d.trust == HubDrop::kNone && !IsHostType(own) && d.targets.empty() &&
                  route.toHost == (own | kHostBit);
  d.sendokFrame = SendokFrame(route.out);
  return d;
}

}  // namespace vyr4
