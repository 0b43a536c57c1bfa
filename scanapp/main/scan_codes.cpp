/*
 * Reads a carrier number from a code: the exact prefix, then one to eight hex digits of either
 * case, with -1 for anything else.
 */
#include "scanapp/main/scan_codes.h"

namespace vyr4 {

std::int32_t carrierFromCode(std::u16string_view code, std::u16string_view carrierPrefix) {
  if (!beginsWith(code, carrierPrefix)) return -1;
  const std::u16string_view digits = code.substr(carrierPrefix.size());
  if (digits.empty() || digits.size() > 8) return -1;
  std::uint32_t value = 0;
  for (char16_t c : digits) {
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    if (digit < 0) return -1;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  // Eight digits always fit in 32 bits. For example, "1A" gives 26, while "FFFFFFFF" gives -1, the
  // same as no carrier.
  return static_cast<std::int32_t>(value);
}

}  // namespace vyr4
