// IPv4 addresses as the system keeps them (`vyrip_stuct`) and as dotted text.
//
// Free functions and a plain value; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vyr4 {

// Four bytes read as one unsigned number: the first dotted number in bits 24 to 31, the fourth
// in bits 0 to 7 (in little-endian memory the fourth number is byte 0).
struct vyrip_stuct {
  std::uint32_t value = 0;

  // Dotted number i (0 = first).
  std::uint8_t part(int i) const { return static_cast<std::uint8_t>(value >> (8 * (3 - i))); }
  bool operator==(const vyrip_stuct&) const = default;
};

// Dotted text to address. Only a text of 7 to 15 units is read (else 0.0.0.0); each number
// that a "." ends, and after the third "." the rest, is read with the integer-text rule
// (default 0) and keeps its low 8 bits; numbers no "." delimits stay 0 ("10.20.300" gives
// 10.20.0.0).
vyrip_stuct UniToVyrIP(std::u16string_view text);
vyrip_stuct UniToVyrIP(std::string_view text);

// The four numbers in decimal joined by ".".
std::u16string VyrIPToUniP(vyrip_stuct ip);
std::string ipv4_text(vyrip_stuct ip);

}  // namespace vyr4
