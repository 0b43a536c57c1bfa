/*
 * Implements the routing rules over a read-only connection table. CheckSender judges whether a
 * connection may send a frame at all. RouteFrame copies the header, stamps or rewrites it by
 * message type, seals it and then passes it to one of three rules. Those rules fill the target set
 * from route.out, so the stamping must come first. The remaining functions build the frames the
 * hub makes itself and decide what an identify answer sets in motion.
 */
#include "server/core/hub/hub_router.h"

#include <cstring>

namespace vyr4 {
namespace {

// The low seven bits of a client type give its kind; the top bit, which IsHostType tests, marks a
// host.
constexpr std::uint8_t kKindMask = 0x7F;

// Number 0 and numbers whose type is 0 are skipped, so a missing host leaves the target set empty.
void AddIfConnected(const HubConnTable& table, int n, HubRoute& route) {
  if (n != 0 && table.Type(n) != 0) route.targets.Set(n);
}

// Stamping puts the sender's own number in the header; the value is truncated to 16 bits.
void Stamp(int sender, HubHeader& h) { h.conid = static_cast<std::uint16_t>(sender); }

// A frame with a connection number: `direct` sends it to that number, otherwise it goes to the
// lowest connection of `hostType`.
void ToNumberOrHost(const HubConnTable& table, bool direct, std::uint8_t hostType,
                    HubRoute& route) {
  route.toNumber = direct && route.out.conid != 0;
  route.toHost = direct ? 0 : hostType;
  AddIfConnected(table, direct ? route.out.conid : table.LowestOfType(hostType), route);
}

}  // namespace

HubDrop CheckSender(std::uint8_t senderType, const HubHeader& frame) {
  // Type 0 and kUnidentifiedClient are refused before any other check.
  if (senderType == 0 || senderType == kUnidentifiedClient) return HubDrop::kNotIdentified;
  if (frame.cltyp == kAllConnectionsType)
    return IsHostType(senderType) ? HubDrop::kNone : HubDrop::kForgedBroadcast;
  // Example: a sender of type 134 may send client type 6 (both kind 6), but sending client type 7
  // gives kKindMismatch.
  if ((frame.cltyp & kKindMask) != (senderType & kKindMask)) return HubDrop::kKindMismatch;
  // Example: a sender of type 6 whose frame carries client type 134 passes the kind check and is
  // dropped here.
  if (IsHostType(frame.cltyp) && !IsHostType(senderType)) return HubDrop::kForgedHost;
  return HubDrop::kNone;
}

void RouteMessage(const HubConnTable& table, HubRoute& route) {
  HubHeader& h = route.out;
  // Numbers above 1000 count as no number, so the frame is routed by type instead.
  if (h.conid > 1000) h.conid = 0;
  const bool host = IsHostType(h.cltyp);
  if (h.conid != 0) {
    // A client's frame was stamped with its own number, so it reaches this branch and goes to the
    // lowest host of its kind; a host's frame goes to the number it carries.
    ToNumberOrHost(table, host, h.cltyp | kHostBit, route);
  } else if (h.cltyp == kAllConnectionsType) {
    // All occupied connections, the sender included.
    route.targets = table.Occupied();
  } else {
    const std::uint8_t kind = h.cltyp & kKindMask;
    route.targets = table.OfType(kind);
    if (kind == 6) {  // device-state records also reach graphics, shift-lead and desk clients
      route.targets |= table.OfType(7);
      route.targets |= table.OfType(11);
      route.targets |= table.OfType(22);
    }
  }
  // Only hosts get "sendok".
  route.sendok = host;
}

void RouteToSettingsHost(const HubConnTable& table, HubRoute& route) {
  HubHeader& h = route.out;
  if (h.conid > 1000) h.conid = 0;
  // With number 0 nothing is targeted. Otherwise the settings host sends to that number and anyone
  // else sends to the lowest settings host.
  if (h.conid != 0) ToNumberOrHost(table, h.cltyp == kSettingsHost, kSettingsHost, route);
  route.sendok = h.cltyp == kSettingsHost;
}

void RouteToUsersHost(const HubConnTable& table, HubRoute& route) {
  HubHeader& h = route.out;
  if (h.conid > 1000) h.conid = 0;
  const bool host = IsHostType(h.cltyp);
  if (h.conid != 0) {
    ToNumberOrHost(table, host, kUsersHost, route);
  } else if (h.cltyp != kUsersHost) {
    route.toHost = kUsersHost;
    AddIfConnected(table, table.LowestOfType(kUsersHost), route);
  } else {
    // A users host's frame with number 0 goes to every connection of type 1.
    route.targets = table.OfType(1);
  }
  route.sendok = host;
}

HubRoute RouteFrame(int sender, const HubHeader& in, std::uint8_t payloadXor,
                    const HubConnTable& table) {
  HubRoute route;
  route.out = in;
  HubHeader& h = route.out;
  const bool host = IsHostType(in.cltyp);
  // Types not listed here leave the target set empty and out an unsealed copy of the header.
  switch (in.msgtype) {
    case 3:
    case 7:
    case 8:
    case 9:
      // Hosts keep the number they address; clients get their own number, which tells the host
      // whom to answer.
      if (!host) Stamp(sender, h);
      h.Seal(payloadXor);
      RouteMessage(table, route);
      break;
    case 10:
      if (!host) Stamp(sender, h);
      h.Seal(payloadXor);
      RouteToUsersHost(table, route);
      break;
    case 11:
      if (in.cltyp != kSettingsHost) Stamp(sender, h);
      h.Seal(payloadXor);
      RouteToSettingsHost(table, route);
      break;
    case 12:  // device-state request: a text message of a device-state client
      // Stamped with the sender's number, the frame takes RouteMessage's numbered branch and goes
      // to the lowest host of kind 6, not to the type 6, 7, 11 and 22 clients.
      h.msgtype = 3;
      h.cltyp = 6;
      Stamp(sender, h);
      h.Seal(payloadXor);
      RouteMessage(table, route);
      break;
    case 13:  // status command: to the operator-client service
      // Through the numbered branch, this reaches the lowest host of kind 1.
      h.cltyp = 1;
      Stamp(sender, h);
      h.Seal(payloadXor);
      RouteMessage(table, route);
      break;
    case 14:  // common data: to the common-data host
      if (!host) {
        // Through the numbered branch, a client's frame reaches the lowest host of kind 31.
        h.cltyp = 31;
        Stamp(sender, h);
      }
      h.Seal(payloadXor);
      RouteMessage(table, route);
      break;
    default:
      break;
  }
  return route;
}

std::array<std::uint8_t, 14> SendokFrame(const HubHeader& routed) {
  static constexpr std::uint8_t kText[6] = {'s', 'e', 'n', 'd', 'o', 'k'};
  HubHeader h = routed;
  // Keeps the routed number and client type; only the start byte, type and length change, and the
  // seal covers the six text bytes.
  h.start = kHubStartByte;
  h.msgtype = 3;
  h.datalen = sizeof kText;
  h.Seal(XorBytes(kText));
  std::array<std::uint8_t, 14> out{};
  h.Encode(out.data());
  std::memcpy(out.data() + kHubHeaderSize, kText, sizeof kText);
  return out;
}

std::array<std::uint8_t, 8> HubControlFrame(std::uint8_t msgtype, int connection,
                                            std::uint8_t cltyp) {
  HubHeader h;
  h.conid = static_cast<std::uint16_t>(connection);
  h.msgtype = msgtype;
  h.cltyp = cltyp;
  // Sealed with XOR 0 because the frame has no payload.
  h.Seal(0);
  std::array<std::uint8_t, 8> out{};
  h.Encode(out.data());
  return out;
}

HubIdentify DecideIdentify(int sender, std::uint8_t cltyp, const HubConnTable& table) {
  HubIdentify r;
  if (cltyp == 0 || cltyp == kUnidentifiedClient) {
    r.refused = HubDrop::kRefusedIdentify;
    return r;
  }
  if (IsHostType(cltyp)) {
    r.needsLoopback = true;
    // The sender is a host from now on: the lowest client of the kind other than itself.
    HubConnSet clients = table.OfType(cltyp & kKindMask);
    if (HubConnTable::InRange(sender)) clients.Reset(sender);
    const int client = clients.Lowest();
    r.askToIdentify = client < 0 ? 0 : client;
  } else {
    HubConnSet hosts = table.OfType(cltyp | kHostBit);
    if (HubConnTable::InRange(sender)) hosts.Reset(sender);
    // Another connection that already holds the host type of this kind is enough.
    r.hostMissing = !hosts.Any();
  }
  return r;
}

}  // namespace vyr4
