// HubRouteCache: the hub thread's last trust and routing decision, kept while frames of the
// same sender, message type, client type and connection number follow one another and no
// connection type has changed (the usual stream: a client's frames to its host, a host's to
// its clients). Besides the decision it holds the targets as a list, so a frame to one
// target walks no set of a thousand numbers, and the "sendok" reply, which depends only on
// those fields.
// Thread: owned by the hub thread; no locking.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "server/core/hub/hub_conn_table.h"
#include "server/core/hub/hub_header.h"
#include "server/core/hub/hub_router.h"

namespace vyr4 {

struct HubRouteDecision {
  HubDrop trust = HubDrop::kNone;  // CheckSender's verdict; the rest holds only for kNone
  HubHeader out;                   // the routed header; its length and checksum are the frame's
  std::vector<int> targets;        // ascending
  bool toSender = false;           // the sender is among the targets (a host's broadcast to all)
  bool sendok = false;
  bool toNumber = false;  // a host's frame for the number out.conid (HubRoute)
  // A client's request to the host of its own kind while none is linked: it is answered with
  // "host missing".
  bool hostMissing = false;
  std::array<std::uint8_t, 14> sendokFrame{};

  // The routed header of a frame with header `in` and payload XOR `payloadXor`.
  HubHeader Routed(const HubHeader& in, std::uint8_t payloadXor) const {
    HubHeader h = out;
    h.datalen = in.datalen;
    h.Seal(payloadXor);
    return h;
  }
};

class HubRouteCache {
 public:
  // The decision for a frame (not an identify answer) of connection `sender`.
  const HubRouteDecision& For(int sender, const HubHeader& in, const HubConnTable& table);
  // Whether a frame of `sender` with header `in` has the decision For gave last.
  bool Same(int sender, const HubHeader& in, const HubConnTable& table) const {
    return valid_ && sender == sender_ && in.msgtype == msgtype_ && in.cltyp == cltyp_ &&
           in.conid == conid_ && table.Version() == version_;
  }

 private:
  bool valid_ = false;
  int sender_ = 0;
  std::uint8_t msgtype_ = 0;
  std::uint8_t cltyp_ = 0;
  std::uint16_t conid_ = 0;
  std::uint32_t version_ = 0;
  HubRouteDecision decision_;
};

}  // namespace vyr4
