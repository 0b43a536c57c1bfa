/*
 * Computes CRC-16/KERMIT through a 256-entry table built at compile time; both overloads start
 * from 0 and pass each byte to update_crc16_kermit.
 */
#include "lib/text/crc16.h"

#include <array>

namespace vyr4 {
namespace {

constexpr std::array<std::uint16_t, 256> kKermitTable = [] {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = 0;
    unsigned a = i;
    for (int bit = 0; bit < 8; ++bit) {
      // Each of the eight steps shifts right and XORs 0x8408, the reflected polynomial, when the
      // low bits of a and r differ.
      r = ((a ^ r) & 1) ? (r >> 1) ^ 0x8408 : r >> 1;
      a >>= 1;
    }
    table[i] = static_cast<std::uint16_t>(r);
  }
  return table;
}();

}  // namespace

std::uint16_t update_crc16_kermit(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc >> 8) ^ kKermitTable[(crc ^ byte) & 0xFF]);
}

std::uint16_t CRC16_CCITT_KERMIT(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  for (const std::uint8_t b : bytes) crc = update_crc16_kermit(crc, b);
  return crc;
}

std::uint16_t CRC16_CCITT_KERMIT(std::string_view bytes) {
  std::uint16_t crc = 0;
  for (const char b : bytes) crc = update_crc16_kermit(crc, static_cast<std::uint8_t>(b));
  return crc;
}

}  // namespace vyr4
