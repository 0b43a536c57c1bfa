// How the scan station reads a scanned code: prefixes compared exactly (case counts; a code
// shorter than the prefix does not begin with it) and the carrier number after the carrier
// prefix (one to eight hexadecimal digits of either case; anything else is -1).
// Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace vyr4 {

inline bool beginsWith(std::u16string_view code, std::u16string_view prefix) {
  return code.size() >= prefix.size() && code.substr(0, prefix.size()) == prefix;
}

// The carrier of a code that begins with `carrierPrefix`.
std::int32_t carrierFromCode(std::u16string_view code, std::u16string_view carrierPrefix);

}  // namespace vyr4
