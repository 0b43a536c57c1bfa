// HubHeader: the 8-byte header of a hub frame as the hub reads and rewrites it.
// Wire form: start 0x01, checksum, u16 connection number, message type, client type,
// u16 data length (little-endian). The checksum is the XOR of header bytes 2 to 7 and of
// every payload byte, so it can be patched after a header change without touching the data.
// Thread: plain value.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "lib/protocol/hub_frame.h"

namespace vyr4 {

struct HubHeader {
  std::uint8_t start = kHubStartByte;
  std::uint8_t checksum = 0;
  std::uint16_t conid = 0;
  std::uint8_t msgtype = 0;
  std::uint8_t cltyp = 0;
  std::uint16_t datalen = 0;

  static HubHeader Decode(const std::uint8_t* bytes);
  // Inline, so that a header built just before is stored from its fields as they are held:
  // read back from memory as one word it would wait for the stores of its fields.
  void Encode(std::uint8_t* out) const {
    static_assert(std::endian::native == std::endian::little, "the wire's byte order");
    const std::uint64_t word = std::uint64_t{start} | std::uint64_t{checksum} << 8 |
                               std::uint64_t{conid} << 16 | std::uint64_t{msgtype} << 32 |
                               std::uint64_t{cltyp} << 40 | std::uint64_t{datalen} << 48;
    std::memcpy(out, &word, sizeof word);
  }
  // XOR of the wire bytes 2 to 5 (what routing rewrites).
  std::uint8_t AddressXor() const {
    return static_cast<std::uint8_t>((conid & 0xFF) ^ (conid >> 8) ^ msgtype ^ cltyp);
  }
  // XOR of the wire bytes 2 to 7.
  std::uint8_t FieldsXor() const {
    return static_cast<std::uint8_t>(AddressXor() ^ (datalen & 0xFF) ^ (datalen >> 8));
  }
  // Sets the checksum from the fields and the XOR of the payload.
  void Seal(std::uint8_t payloadXor) { checksum = FieldsXor() ^ payloadXor; }
  bool operator==(const HubHeader&) const = default;
};

// XOR of every byte.
std::uint8_t XorBytes(std::span<const std::uint8_t> bytes);

}  // namespace vyr4
