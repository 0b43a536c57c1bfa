// Parameter strings: fields of the form key "=" value ";", nothing escaped. `decodepar` picks
// field n (counted from 0) out of a text, `decodeval` splits a field into key and value; the
// "raw" forms do the same on 8-bit strings (UTF-8), which split at the same places because
// ";" and "=" never occur inside a UTF-8 multi-byte sequence.
//
// Free functions without state; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vyr4 {

// Field n without its ";": n <= 0 the text before the first ";" (the whole text when it holds
// none); n >= 1 the text between terminator n and terminator n + 1, "" when there are fewer
// than n + 1 terminators (so a last field without ";" is only ever returned as field 0).
std::u16string decodepar(std::u16string_view text, int n);
std::string decodeparraw(std::string_view text, int n);

// The value of a field: everything after its first "=". On return `field` holds only the key.
// Without "=" the result is "" and `field` is left as it was.
std::u16string decodeval(std::u16string& field);
std::string decodevalraw(std::string& field);

}  // namespace vyr4
