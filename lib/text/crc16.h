// CRC-16/KERMIT (polynomial 0x1021 reflected, initial value 0, no final XOR, not byte-swapped;
// "123456789" gives 0x2189), as the shift-lead configuration chunks and the access-group file
// carry it.
//
// The table is a constant; free functions without state; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vyr4 {

// One step: (crc >> 8) ^ table[(crc ^ byte) & 0xFF].
std::uint16_t update_crc16_kermit(std::uint16_t crc, std::uint8_t byte);
// The CRC of the bytes, starting from 0; 0 for no bytes.
std::uint16_t CRC16_CCITT_KERMIT(std::span<const std::uint8_t> bytes);
std::uint16_t CRC16_CCITT_KERMIT(std::string_view bytes);

}  // namespace vyr4
