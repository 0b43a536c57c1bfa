// CAN frames crossing the hub: the bytes a hub client's type-5 frame puts on the gateway's
// local link, and the type-5 hub frame a received CAN frame becomes for its subscribers.
// Thread: pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/can/can_frame.h"

namespace vyr4 {

// Results of HubFrameToCan / SendCanToPeers.
enum class HubCanResult : int {
  kDone = 0,
  kBlocked = 1,      // sending to the CAN peers is blocked
  kTooShort = 2,     // the CAN frame is shorter than 26 bytes
  kBadFrame = 3,     // its length field or kind does not fit the hub frame's payload
  kNoPeer = 4,       // no CAN peer connected
};

// The payload of a type-5 hub frame (a CAN frame; kind 0x80 with its two extra bytes counted
// in its length, or kind 0 without them) as the gateway's link carries it: kind 0x80, the
// extra bytes behind the frame (0, 0 for a kind-0 frame: the gateway picks the controller),
// the checksum over bytes 4 to the end. Accepted only when the length field equals the
// payload's length and the frame without its extra bytes holds 26 to 65533 bytes.
HubCanResult CanPeerBytes(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out);

// The type-5 hub frame (client type 130, connection number 0) of a received CAN frame: the
// frame's bytes, kind 0x80 and length + 2 when its kind was 0, then controller number and
// line; empty when the frame is too long for a hub frame. PatchConId readdresses such a
// frame to one subscriber.
void CanHubFrame(const canmsg40_stuct& frame, std::string& out);
void PatchConId(std::span<std::uint8_t> frame, int connection);

}  // namespace vyr4
