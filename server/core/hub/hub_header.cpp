#include "server/core/hub/hub_header.h"

#include "lib/can/can_frame.h"

namespace vyr4 {

HubHeader HubHeader::Decode(const std::uint8_t* b) {
  HubHeader h;
  h.start = b[0];
  h.checksum = b[1];
  h.conid = static_cast<std::uint16_t>(b[2] | (b[3] << 8));
  h.msgtype = b[4];
  h.cltyp = b[5];
  h.datalen = static_cast<std::uint16_t>(b[6] | (b[7] << 8));
  return h;
}

void HubHeader::Encode(std::uint8_t* out) const {
  out[0] = start;
  out[1] = checksum;
  out[2] = static_cast<std::uint8_t>(conid & 0xFF);
  out[3] = static_cast<std::uint8_t>(conid >> 8);
  out[4] = msgtype;
  out[5] = cltyp;
  out[6] = static_cast<std::uint8_t>(datalen & 0xFF);
  out[7] = static_cast<std::uint8_t>(datalen >> 8);
}

std::uint8_t XorBytes(std::span<const std::uint8_t> bytes) {
  return xorBytes(bytes.data(), bytes.size());
}

}  // namespace vyr4
