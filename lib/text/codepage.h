// The system's 8-bit code page, Windows-1252, to and from UTF-16.
//
// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D (no character in the code page) map to the C1 code
// units of the same value and back, as the platform's converter does; every other unit that
// the code page cannot show becomes "?".
// Free functions without state; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vyr4 {

char16_t cp1252_to_unit(std::uint8_t byte);
// The code-page byte of a unit, or '?' when the code page has none.
std::uint8_t unit_to_cp1252(char16_t unit);

std::u16string cp1252_to_utf16(std::string_view bytes);
std::string utf16_to_cp1252(std::u16string_view text);

}  // namespace vyr4
