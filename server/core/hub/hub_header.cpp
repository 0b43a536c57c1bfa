/*
 * Decodes the hub frame header from its eight wire bytes and XORs byte spans for checksums.
 */
#include "server/core/hub/hub_header.h"

#include "lib/can/can_frame.h"

namespace vyr4 {

HubHeader HubHeader::Decode(const std::uint8_t* b) {
  HubHeader h;
  h.start = b[0];
  h.checksum = b[1];
  // Little-endian: bytes 0x34 then 0x12 give connection number 0x1234.
  h.conid = static_cast<std::uint16_t>(b[2] | (b[3] << 8));
  h.msgtype = b[4];
  h.cltyp = b[5];
  h.datalen = static_cast<std::uint16_t>(b[6] | (b[7] << 8));
  return h;
}

std::uint8_t XorBytes(std::span<const std::uint8_t> bytes) {
  return xorBytes(bytes.data(), bytes.size());
}

}  // namespace vyr4
