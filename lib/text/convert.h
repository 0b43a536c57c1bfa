// Number and text conversions shared by every program: the integer-from-text rule, packed
// BCD, hexadecimal and zero-padded decimal text, tolerant floating-point text, backslash
// escapes, UTF-16 <-> UTF-8 (one code unit at a time as the product's files and peers expect, and
// standard UTF-8 for standard interfaces) and the "__hex__" text form.
//
// Free functions without state; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyr4 {

// --- integer text -------------------------------------------------------------------------
// The one rule for reading an integer from text: optional leading blanks, an optional sign,
// then either decimal digits or a hexadecimal number after "$" or "0x"; nothing may follow.
// A decimal value outside the signed 32-bit range or a hexadecimal value of more than 32 bits
// is unreadable (hexadecimal values give their 32-bit pattern: "$FFFFFFFF" is -1).
std::optional<std::int32_t> parse_int(std::string_view text);
std::optional<std::int32_t> parse_int(std::u16string_view text);

// parse_int, or `def` when the text is unreadable.
std::int32_t StrToIntDef(std::string_view text, std::int32_t def);
std::int32_t StrToIntDef(std::u16string_view text, std::int32_t def);

// --- packed BCD ---------------------------------------------------------------------------
// Decimal value of 8 packed BCD digits; `error` tells whether a nibble was above 9 (such a
// nibble still counts with its value: 0x1A gives 20).
std::int32_t BCDtoInt(std::uint32_t bcd, bool& error);
// One packed BCD byte: (value / 10) * 16 + value % 10, kept to 8 bits (42 gives 0x42).
std::uint8_t DezToBCD(std::uint8_t value);
// 8 packed BCD digits of 0 to 99,999,999; 0 for larger values.
std::uint32_t IntToBCD(std::uint32_t value);

// --- hexadecimal and decimal text ---------------------------------------------------------
// The text read as hexadecimal without prefix (1 to 8 digits, either case); 0 when unreadable.
std::int32_t hextoint(std::string_view text);
std::int32_t hextoint(std::u16string_view text);
// Up to 16 hexadecimal digits, optionally after "0x" (lower-case x); `def` when unreadable.
std::uint64_t hextoint64_def(std::string_view text, std::uint64_t def);
std::uint64_t hextoint64_def(std::u16string_view text, std::uint64_t def);

// Decimal text zero-padded on the left to at least `width` characters; never cut; a minus
// sign counts as a character and the zeros go in front of it (-5, 3 gives "0-5").
std::string padded_decimal(std::int64_t value, int width);
std::u16string inttostr_def(std::int32_t value, int width);

// A decimal number with "," or "." as separator; 0 when unreadable.
double StrToDouble(std::u16string_view text);
double StrToDouble(std::string_view text);

// --- texts --------------------------------------------------------------------------------
// Backslash escapes resolved: \n \r \t \\, any other escaped unit stands for itself, units of
// 128 and above pass unchanged, a trailing backslash disappears.
std::u16string decodeESC(std::u16string_view text);

// UTF-8 made from every UTF-16 code unit on its own (1 to 3 bytes; surrogates not combined).
std::string uni2utf(std::u16string_view text);
// One UTF-16 code unit per sequence, the sequence length taken from the lead byte alone;
// a stray continuation byte or a lead byte 0xF8-0xFF gives U+0000; a sequence cut short by the
// end of the string is dropped. Undoes uni2utf exactly.
std::u16string utf2uni(std::string_view bytes);

// UTF-8 as standard interfaces (the database) expect it: a surrogate pair becomes one 4-byte
// sequence, a lone surrogate U+FFFD.
std::string uni2utf8(std::u16string_view text);
// Standard UTF-8 back to UTF-16: a code point above U+FFFF becomes a surrogate pair; every
// malformed, overlong or cut-short sequence and every encoded surrogate becomes U+FFFD.
std::u16string utf8to16(std::string_view bytes);

// "__hex__" followed by 4 upper-case hexadecimal digits per UTF-16 code unit.
std::string uni2hex(std::u16string_view text);
// The "__hex__" form decoded ("?" for an unreadable group); any other string as UTF-8.
std::u16string hex2uni(std::string_view bytes);

}  // namespace vyr4
