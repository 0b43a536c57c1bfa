// The hub's routing rules as pure functions over the connection table: who may send what
// (trust), where a frame goes, how its header is stamped and rewritten, who gets "sendok",
// and what an identification sets in motion. The hub thread applies the decisions.
// Thread: pure functions; the table is only read.
#pragma once

#include <array>
#include <cstdint>

#include "server/core/hub/hub_conn_set.h"
#include "server/core/hub/hub_conn_table.h"
#include "server/core/hub/hub_header.h"

namespace vyr4 {

// Client types the hub addresses by number.
inline constexpr std::uint8_t kOperatorHost = 129;
inline constexpr std::uint8_t kDevStateHost = 134;
inline constexpr std::uint8_t kSettingsHost = 142;
inline constexpr std::uint8_t kUsersHost = 148;
inline constexpr std::uint8_t kCommonDataHost = 159;
// Client type of a host's broadcast to every connection (with connection number 0).
inline constexpr std::uint8_t kAllConnectionsType = 254;

// Why a frame was not handled. The numbers appear in the operator's memo line.
enum class HubDrop : int {
  kNone = 0,
  kNotIdentified = 1,     // the connection has not identified yet
  kKindMismatch = 2,      // the frame's client kind is not the connection's
  kForgedHost = 3,        // host bit set by a connection that is not a host
  kForgedBroadcast = 4,   // broadcast to all connections from a connection that is not a host
  kRefusedIdentify = 5,   // identify answer with client type 0 or 254
  kBadCanFrame = 6,       // type-5 frame whose CAN frame does not fit its payload
  kTransmitFull = 7,      // a target's transmit ring had no room for the frame
  kBadEndNotice = 8,      // end notice (type 4) from other than a host of its own kind
};

inline bool IsHostType(std::uint8_t type) { return (type & 0x80) != 0; }

// Whether a frame other than identify, sent by a connection of connection type `senderType`,
// may be handled at all.
HubDrop CheckSender(std::uint8_t senderType, const HubHeader& frame);

struct HubRoute {
  HubHeader out;        // header as delivered (stamped or rewritten, checksum sealed)
  HubConnSet targets;   // connections the frame goes to, in ascending order
  bool sendok = false;  // the sender gets the "sendok" reply
  // A host's frame for the connection numbered out.conid (its target while a connection holds
  // that number).
  bool toNumber = false;
  // Routed to the lowest host of this type (0: not to a host), whether one is linked or not.
  std::uint8_t toHost = 0;
};

// Where a frame of message type 3 or 7 to 14 from connection `sender` goes. `payloadXor` is
// the XOR of the frame's data (to seal the rewritten header). Types 1, 5 and 6 route nowhere.
HubRoute RouteFrame(int sender, const HubHeader& in, std::uint8_t payloadXor,
                    const HubConnTable& table);

// The three routing rules the frame types use; each fills targets and sendok of `route`
// from route.out (already stamped or rewritten).
void RouteMessage(const HubConnTable& table, HubRoute& route);
void RouteToSettingsHost(const HubConnTable& table, HubRoute& route);
void RouteToUsersHost(const HubConnTable& table, HubRoute& route);

// The 14-byte "sendok" reply (message type 3) to a routed frame: connection number and
// client type as routed.
std::array<std::uint8_t, 14> SendokFrame(const HubHeader& routed);
// An 8-byte frame the hub makes itself: identify request (type 1, client type 254) or host
// missing (type 2, the connection's own type), carrying the connection's own number.
std::array<std::uint8_t, 8> HubControlFrame(std::uint8_t msgtype, int connection,
                                            std::uint8_t cltyp);

struct HubIdentify {
  HubDrop refused = HubDrop::kNone;  // kRefusedIdentify: the type stays as it is
  bool needsLoopback = false;        // a host: accepted only from a loopback address
  int askToIdentify = 0;             // connection to send an identify request (0: none)
  bool hostMissing = false;          // the identifying client gets "host missing"
};

// What an identify answer with client type `cltyp` from `sender` sets in motion; the table
// is the one before the sender's new type is set.
HubIdentify DecideIdentify(int sender, std::uint8_t cltyp, const HubConnTable& table);

}  // namespace vyr4
