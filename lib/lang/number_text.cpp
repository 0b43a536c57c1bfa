/*
 * Turns integers into UTF-16 text: decimal through std::to_string, and fixed four-digit upper-case
 * hexadecimal.
 */
#include "lib/lang/number_text.h"

#include <string>

namespace vyr4::lang_detail {

std::u16string decimalText(long long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string hex4Text(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::u16string text(4, u'0');
  // Fills from the right, one nibble per digit, so 0x12ABC gives "2ABC" because higher bits are
  // dropped.
  for (int i = 3; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = static_cast<char16_t>(kDigits[value & 0xF]);
    value >>= 4;
  }
  return text;
}

}  // namespace vyr4::lang_detail
