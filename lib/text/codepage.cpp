/*
 * Converts between Windows-1252 bytes and UTF-16 code units one for one, so every result has the
 * input's length. Only bytes 0x80 to 0x9F differ from Latin-1 and take their unit from
 * kHighControls; the reverse direction searches that same table.
 */
#include "lib/text/codepage.h"

#include <array>

namespace vyr4 {
namespace {

// Units of the bytes 0x80 to 0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

// Bytes below 0x80 and from 0xA0 up equal their unit value; for example, 0xE9 gives U+00E9.
char16_t cp1252_to_unit(std::uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

std::uint8_t unit_to_cp1252(char16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<std::uint8_t>(unit);
  // A linear search over the 32 entries; a unit from 0x80 to 0x9F or above 0xFF that the table
  // does not hold falls through to '?'.
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == unit) return static_cast<std::uint8_t>(0x80 + i);
  }
  return '?';
}

std::u16string cp1252_to_utf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (const char b : bytes) out += cp1252_to_unit(static_cast<std::uint8_t>(b));
  return out;
}

std::string utf16_to_cp1252(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char16_t u : text) out += static_cast<char>(unit_to_cp1252(u));
  return out;
}

}  // namespace vyr4
