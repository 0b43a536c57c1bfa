// CAN frames crossing the hub: the bytes a hub client's type-5 frame puts on the gateway's
// local link, and the type-5 hub frame a received CAN frame becomes for its subscribers.
// Thread: pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/can/can_frame.h"
#include "lib/can/can_stream.h"
#include "lib/protocol/hub_frame.h"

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
// The same into `out` (kCanHubFrameMax bytes); returns its size (0: too long).
std::size_t CanHubFrame(const canmsg40_stuct& frame, std::uint8_t* out);
void PatchConId(std::span<std::uint8_t> frame, int connection);

// The longest type-5 hub frame.
inline constexpr std::size_t kCanHubFrameMax = kHubHeaderSize + kHubMaxPayload;

// The header of the type-5 hub frame of a CAN frame to connection `connection`: its payload
// (the CAN frame's wire form, canrecwire) of `payloadSize` bytes has the XOR `payloadXor`.
void EncodeCanHubHeader(std::uint8_t* out, std::size_t payloadSize, std::uint8_t payloadXor,
                        int connection = 0);

// A CAN frame taken from a stream ring as its hub frame.
struct CanHubTake {
  CanInResult result = CanInResult::Incomplete;  // as canrecdata gives it
  std::size_t size = 0;                          // of the hub frame (0: none to forward)
  std::uint8_t command = 0;
};
// Takes the head frame of `ring` exactly as canrecdata does and writes the hub frame
// CanHubFrame makes of it to `out` (kCanHubFrameMax bytes). A sound frame goes straight from
// the ring; any other (a faulty one) through `scratch` by canrecdata and CanHubFrame.
CanHubTake TakeCanHubFrame(CanStreamRing& ring, double now, canmsg40_stuct& scratch,
                           std::uint8_t* out);

}  // namespace vyr4
