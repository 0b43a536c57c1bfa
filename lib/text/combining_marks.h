// Combining marks in texts sent to the controllers: their displays need a backspace (U+0008)
// in front of every combining mark so that it lands on the character before it.
//
// The mark table is a constant; free functions without state; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vyr4 {

// Whether the UTF-16 code unit is one of the combining marks.
bool decodeCG2idx(char16_t unit);
// The text with U+0008 inserted before every combining mark.
std::u16string decodeCG2(std::u16string_view text);
// Number of code units in the mark table.
std::size_t combining_mark_count();

}  // namespace vyr4
