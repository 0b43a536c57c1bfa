/*
 * Translates CAN frames in both directions across the hub. A hub client's type-5 payload becomes
 * the bytes for the gateway's link, and a received CAN frame becomes the type-5 hub frame for its
 * subscribers. Both directions turn a kind-0 frame into a kind-0x80 one: they append the two extra
 * bytes and raise the length by 2. Both keep the XOR checksum right by adjusting it for each byte
 * they replace, not by summing the frame again. PatchConId then readdresses one built hub frame
 * for each subscriber.
 */
#include "server/core/hub/hub_can.h"

#include <algorithm>

#include "lib/protocol/hub_frame.h"
#include "server/core/hub/hub_header.h"
#include "server/core/hub/hub_limits.h"

namespace vyr4 {

HubCanResult CanPeerBytes(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out) {
  out.clear();
  if (payload.size() < canframe::kMinLength) return HubCanResult::kTooShort;
  // The length field is little-endian in bytes 0 and 1 and must equal the whole payload, extra
  // bytes included.
  const std::size_t length = payload[0] | (payload[1] << 8);
  const std::uint8_t kind = payload[canframe::kOffsetKind];
  if (length != payload.size()) return HubCanResult::kBadFrame;
  std::size_t frameLength = length;  // without the extra bytes
  if (kind == canframe::kKindExtra) {
    // The earlier minimum check keeps length at least kMinLength, so this subtraction cannot wrap;
    // a 32-byte kind-0x80 payload is a 30-byte frame plus controller and line.
    frameLength = length - 2;
  } else if (kind != canframe::kKindPlain) {
    return HubCanResult::kBadFrame;
  }
  if (frameLength < canframe::kMinLength) return HubCanResult::kTooShort;
  if (frameLength > canframe::kMaxLength) return HubCanResult::kBadFrame;

  out.assign(payload.begin(), payload.end());
  if (kind == canframe::kKindPlain) {  // no extra bytes given: controller and line 0
    out.push_back(0);
    out.push_back(0);
  }
  // Both kinds end up total bytes long: a 30-byte kind-0 frame grows to 32 by the two zero bytes,
  // and a 32-byte kind-0x80 one stays 32. The length, kind and checksum are then rewritten to
  // match.
  const std::size_t total = frameLength + 2;
  out[0] = static_cast<std::uint8_t>(total & 0xFF);
  out[1] = static_cast<std::uint8_t>(total >> 8);
  out[canframe::kOffsetKind] = canframe::kKindExtra;
  out[canframe::kOffsetChecksum] =
      xorBytes(out.data() + canframe::kChecksumStart, total - canframe::kChecksumStart);
  return HubCanResult::kDone;
}

void EncodeCanHubHeader(std::uint8_t* out, std::size_t payloadSize, std::uint8_t payloadXor,
                        int connection) {
  HubHeader h;
  h.conid = static_cast<std::uint16_t>(connection);
  h.msgtype = hubmsg::kCan;
  h.cltyp = kHubCanSenderType;
  h.datalen = static_cast<std::uint16_t>(payloadSize);
  h.Seal(payloadXor);
  h.Encode(out);
}

void CanHubFrame(const canmsg40_stuct& frame, std::string& out) {
  const std::size_t payloadSize = frame.length() + 2;
  out.resize(payloadSize > kHubMaxPayload ? 0 : kHubHeaderSize + payloadSize);
  if (!out.empty()) (void)CanHubFrame(frame, reinterpret_cast<std::uint8_t*>(out.data()));
}

std::size_t CanHubFrame(const canmsg40_stuct& frame, std::uint8_t* p) {
  const std::size_t length = frame.length();
  const bool plain = frame.kind() == canframe::kKindPlain;
  const std::size_t payloadSize = length + 2;
  if (payloadSize > kHubMaxPayload) return 0;  // cannot be carried in one hub frame
  std::uint8_t* data = p + kHubHeaderSize;
  // Summed as copied, and each byte written afterwards changes the sum by what it replaces:
  // the payload is not read back.
  std::uint8_t sum = copyXorBytes(data, frame.b.data(), length);
  if (plain) {  // marked for the trip: the extra bytes are counted in the length
    const std::uint8_t mark[] = {static_cast<std::uint8_t>(payloadSize & 0xFF),
                                 static_cast<std::uint8_t>(payloadSize >> 8), canframe::kKindExtra};
    // A faulty frame may be shorter than these header bytes: mark only the bytes it has.
    for (std::size_t i = 0; i < std::min(length, sizeof mark); ++i) {
      sum ^= frame.b[i] ^ mark[i];
      data[i] = mark[i];
    }
  }
  // Controller and line follow the frame's own bytes, which is why the payload is length + 2.
  data[length] = frame.controller();
  data[length + 1] = frame.line();
  sum ^= frame.controller() ^ frame.line();
  // Connection number 0 by default; PatchConId puts in each subscriber's number.
  EncodeCanHubHeader(p, payloadSize, sum);
  return kHubHeaderSize + payloadSize;
}

CanHubTake TakeCanHubFrame(CanStreamRing& ring, double now, canmsg40_stuct& scratch,
                           std::uint8_t* out) {
  // The straight path writes the wire form right behind the header room. Size 0 means the head
  // frame was not taken that way, so canrecdata consumes it into scratch and CanHubFrame builds
  // it, faulty or not.
  const CanStreamRing::WireTake t = ring.canrecwire(ring.wireHead(), out + kHubHeaderSize, now);
  if (t.size > 0) {
    EncodeCanHubHeader(out, t.size, t.sum);
    return {t.result, kHubHeaderSize + t.size, out[kHubHeaderSize + canframe::kOffsetCommand]};
  }
  const CanInResult r = ring.canrecdata(scratch, now);
  return {r, CanHubFrame(scratch, out), scratch.command()};
}

void PatchConId(std::span<std::uint8_t> frame, int connection) {
  const auto lo = static_cast<std::uint8_t>(connection & 0xFF);
  const auto hi = static_cast<std::uint8_t>(connection >> 8);
  // Byte 1 is the header checksum: XORing out the old bytes 2 and 3 and XORing in the new ones
  // keeps it right without reading the rest of the frame.
  frame[1] ^= frame[2] ^ frame[3] ^ lo ^ hi;
  frame[2] = lo;
  frame[3] = hi;
}

}  // namespace vyr4
