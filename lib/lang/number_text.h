// Small number-to-text helpers for the language module's fixed-text formatters.
// Thread: any thread (pure functions).
#pragma once

#include <cstdint>
#include <string>

namespace vyr4::lang_detail {

// The value in decimal, with a minus sign when negative.
std::u16string decimalText(long long value);

// The low 16 bits of value as 4 upper-case hexadecimal digits.
std::u16string hex4Text(std::uint32_t value);

}  // namespace vyr4::lang_detail
