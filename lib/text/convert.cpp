/*
 * Number and text conversions built on a few private helpers. parse_int_of is the one integer
 * reader behind parse_int, StrToIntDef, hextoint, hextoint64_def and hex2uni, each adding a prefix
 * or a default around it. read_decimal rewrites decimal text into the form std::from_chars reads,
 * and StrToDouble tries it twice with the separators swapped. Two UTF-8 families sit side by side:
 * uni2utf and utf2uni convert each UTF-16 unit on its own, while uni2utf8 and utf8to16 handle
 * whole code points through appendUtf8 and nextCodePoint.
 */
#include "lib/text/convert.h"

#include <charconv>
#include <cstdlib>

namespace vyr4 {
namespace {

// Returns -1 for any character that is not a hex digit, which parse_int_of treats as unreadable.
int hex_digit_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

template <typename Char>
std::optional<std::int32_t> parse_int_of(std::basic_string_view<Char> text) {
  // Only blanks (U+0020) are skipped, and only at the front; a trailing blank makes the text
  // unreadable.
  std::size_t i = 0;
  while (i < text.size() && text[i] == Char(' ')) ++i;
  bool negative = false;
  // The sign comes before any prefix: "-$10" is read, "$-10" is not.
  if (i < text.size() && (text[i] == Char('-') || text[i] == Char('+'))) {
    negative = text[i] == Char('-');
    ++i;
  }
  bool hex = false;
  // Only "$", or "0x" with a lower-case x, marks hexadecimal; "0X10" fails at the X.
  if (i < text.size() && text[i] == Char('$')) {
    hex = true;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == Char('0') && text[i + 1] == Char('x')) {
    hex = true;
    i += 2;
  }
  // Empty text, blanks only, or a sign or prefix with no digit after it is unreadable.
  if (i == text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char32_t c = static_cast<char32_t>(text[i]);
    if (hex) {
      const int d = hex_digit_value(c);
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(d);
      // The bound is checked after every digit, so value stays far below the 64-bit limit; leading
      // zeros are allowed because only the value counts.
      if (value > 0xFFFFFFFFu) return std::nullopt;
    } else {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
      // The bound is 2^31 rather than 2^31 - 1 so that -2147483648 can be read; the positive case
      // is refused just below.
      if (value > 0x80000000u) return std::nullopt;
    }
  }
  if (!hex && value == 0x80000000u && !negative) return std::nullopt;
  // Negation is done in unsigned arithmetic and the low 32 bits are kept: "-$1" gives 0xFFFFFFFF,
  // that is -1, and "-$FFFFFFFF" gives 1.
  const std::uint32_t pattern = static_cast<std::uint32_t>(negative ? 0u - value : value);
  return static_cast<std::int32_t>(pattern);
}

template <typename Char>
std::int32_t hextoint_of(std::basic_string_view<Char> text) {
  // The added "0x" forces hexadecimal, so text with its own sign, blank, "$" or "0x" becomes
  // unreadable and yields 0; "FFFFFFFF" gives -1.
  std::basic_string<Char> prefixed{Char('0'), Char('x')};
  prefixed.append(text);
  return parse_int_of<Char>(prefixed).value_or(0);
}

// One part of hextoint64_def: "0x" + part read with the default 0x7FFFFFFF, which counts as
// unreadable unless the part is written exactly "7FFFFFFF".
template <typename Char>
std::optional<std::uint32_t> hex_part(std::basic_string_view<Char> part) {
  std::basic_string<Char> prefixed{Char('0'), Char('x')};
  prefixed.append(part);
  const std::int32_t v = parse_int_of<Char>(prefixed).value_or(0x7FFFFFFF);
  if (v == 0x7FFFFFFF) {
    static constexpr char kMax[] = "7FFFFFFF";
    if (part.size() != 8) return std::nullopt;
    for (std::size_t k = 0; k < 8; ++k) {
      if (part[k] != Char(kMax[k])) return std::nullopt;
    }
  }
  // A part above 7FFFFFFF comes back from parse_int_of negative and keeps its bit pattern here:
  // "FFFFFFFF" gives 0xFFFFFFFF.
  return static_cast<std::uint32_t>(v);
}

template <typename Char>
std::uint64_t hextoint64_of(std::basic_string_view<Char> text, std::uint64_t def) {
  // Only one lower-case "0x" is stripped; what remains must be 1 to 16 characters.
  if (text.size() >= 2 && text[0] == Char('0') && text[1] == Char('x')) text.remove_prefix(2);
  const std::size_t len = text.size();
  if (len == 0 || len > 16) return def;
  // Up to 8 digits fit one 32-bit parse; longer text is split so each part stays within that
  // limit.
  if (len <= 8) {
    const auto v = hex_part(text);
    return v ? *v : def;
  }
  // The low part is always the last 8 digits and the high part the rest: "123456789" splits into
  // "1" and "23456789", giving 0x123456789.
  const auto high = hex_part(text.substr(0, len - 8));
  const auto low = hex_part(text.substr(len - 8));
  if (!high || !low) return def;
  return (static_cast<std::uint64_t>(*high) << 32) | *low;
}

// Reads "[blanks][sign]digits[.digits][(e|E)[sign]digits][blanks]" with `separator` as the
// decimal separator; at least one digit before or after it.
std::optional<double> read_decimal(std::string_view text, char separator) {
  // Blanks are trimmed at both ends, unlike parse_int_of, which accepts leading ones only.
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  std::string normal;
  std::size_t i = b;
  // normal is rebuilt in the form from_chars reads, which takes no leading '+', so only '-' is
  // carried over.
  if (i < e && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') normal += '-';
    ++i;
  }
  int digits = 0;
  while (i < e && text[i] >= '0' && text[i] <= '9') normal += text[i++], ++digits;
  if (i < e && text[i] == separator) {
    // Whatever the separator in the input, normal always gets '.'.
    normal += '.';
    ++i;
    while (i < e && text[i] >= '0' && text[i] <= '9') normal += text[i++], ++digits;
  }
  // Digits on either side count, so ".5" and "5." pass this test, while a bare sign or separator
  // does not.
  if (digits == 0) return std::nullopt;
  if (i < e && (text[i] == 'e' || text[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < e && (text[i] == '+' || text[i] == '-')) normal += text[i++];
    int exp_digits = 0;
    while (i < e && text[i] >= '0' && text[i] <= '9') normal += text[i++], ++exp_digits;
    // An 'e' with no digits after it makes the whole text unreadable rather than being ignored.
    if (exp_digits == 0) return std::nullopt;
  }
  // Any leftover character, such as a second separator or a letter, refuses the text.
  if (i != e) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  // Out-of-range values such as "1e999" also end here, since from_chars reports them through ec.
  if (ec != std::errc() || end != normal.data() + normal.size()) return std::nullopt;
  return value;
}

// Upper-case digits indexed by nibble value, used by uni2hex.
constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr std::string_view kHexPrefix = "__hex__";

}  // namespace

std::optional<std::int32_t> parse_int(std::string_view text) {
  return parse_int_of(text);
}
std::optional<std::int32_t> parse_int(std::u16string_view text) {
  return parse_int_of(text);
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t def) {
  return parse_int_of(text).value_or(def);
}
std::int32_t StrToIntDef(std::u16string_view text, std::int32_t def) {
  return parse_int_of(text).value_or(def);
}

std::int32_t BCDtoInt(std::uint32_t bcd, bool& error) {
  error = false;
  std::uint32_t sum = 0;
  std::uint32_t weight = 1;
  // Nibbles are taken from the least significant up with weights 1 to 10^7: 0x1234 gives 4 + 30 +
  // 200 + 1000 = 1234. The largest sum, all nibbles 0xF, is 166,666,665 and fits the int32 result.
  for (int pos = 0; pos < 8; ++pos) {
    const std::uint32_t nibble = (bcd >> (4 * pos)) & 0xF;
    if (nibble > 9) error = true;
    sum += nibble * weight;
    weight *= 10;
  }
  return static_cast<std::int32_t>(sum);
}

std::uint8_t DezToBCD(std::uint8_t value) {
  // Values above 99 give more than one byte before the cast; for example, 255 gives 25 * 16 + 5 =
  // 405, which becomes 0x95.
  return static_cast<std::uint8_t>((value / 10) * 16 + value % 10);
}

std::uint32_t IntToBCD(std::uint32_t value) {
  if (value > 99'999'999u) return 0;
  std::uint32_t result = 0;
  // Digits are shifted in from the highest of eight, so leading zeros become zero nibbles: 1234
  // gives 0x00001234.
  for (std::uint32_t divisor = 10'000'000; divisor > 0; divisor /= 10) {
    result = (result << 4) | (value / divisor);
    value %= divisor;
  }
  return result;
}

std::int32_t hextoint(std::string_view text) {
  return hextoint_of(text);
}
std::int32_t hextoint(std::u16string_view text) {
  return hextoint_of(text);
}

std::uint64_t hextoint64_def(std::string_view text, std::uint64_t def) {
  return hextoint64_of(text, def);
}
std::uint64_t hextoint64_def(std::u16string_view text, std::uint64_t def) {
  return hextoint64_of(text, def);
}

std::string padded_decimal(std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  // A width of 0 or below leaves the text as std::to_string made it.
  if (width > 0 && digits.size() < static_cast<std::size_t>(width)) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  }
  return digits;
}

std::u16string inttostr_def(std::int32_t value, int width) {
  const std::string digits = padded_decimal(value, width);
  // Each ASCII digit or '-' becomes one UTF-16 unit.
  return std::u16string(digits.begin(), digits.end());
}

double StrToDouble(std::string_view text) {
  // The '.' reading is tried first; only on failure are ',' and '.' swapped and the text read
  // again. So "1,5" gives 1.5, while "1.234,5" fails both ways ("1,234.5" after the swap) and
  // gives 0.
  if (const auto v = read_decimal(text, '.')) return *v;
  std::string swapped(text);
  for (char& c : swapped) {
    if (c == ',') {
      c = '.';
    } else if (c == '.') {
      c = ',';
    }
  }
  return read_decimal(swapped, '.').value_or(0.0);
}

double StrToDouble(std::u16string_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (const char16_t u : text) {
    if (u >= 0x80) return 0.0;  // no number holds such a unit
    // Every unit copied here is ASCII, so the cast keeps its value and the byte version decides.
    narrow += static_cast<char>(u);
  }
  return StrToDouble(std::string_view(narrow));
}

std::u16string decodeESC(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  bool pending = false;
  for (const char16_t u : text) {
    // Units of 128 and above are tested before the escape state and copied as they are.
    if (u >= 128) {
      out += u;
    } else if (pending) {
      pending = false;
      switch (u) {
        case u'n':
          out += u'\n';
          break;
        case u'r':
          out += u'\r';
          break;
        case u't':
          out += u'\t';
          break;
        default:
          out += u;
          break;
      }
    } else if (u == u'\\') {
      pending = true;
    } else {
      out += u;
    }
  }
  return out;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Callers pass at most 0x10FFFF; the branch is chosen by size, so for example U+00E9 gives the two
// bytes C3 A9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One code point of well-formed UTF-8 at `i` (advanced past it), or U+FFFD with `i` past the
// longest start of a valid sequence (at least one byte).
char32_t nextCodePoint(std::string_view bytes, std::size_t& i) {
  // b0 is consumed in every case, so the loop in utf8to16 always advances.
  const unsigned b0 = static_cast<unsigned char>(bytes[i++]);
  if (b0 < 0x80) return b0;
  int more = 0;
  char32_t cp = 0;
  char32_t lowest = 0;
  // Leads 0xC0 and 0xC1, continuation bytes 0x80-0xBF and 0xF5 upward fall through to the
  // replacement branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    more = 1;
    cp = b0 & 0x1F;
    lowest = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    more = 2;
    cp = b0 & 0x0F;
    lowest = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    more = 3;
    cp = b0 & 0x07;
    lowest = 0x10000;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < more; ++k) {
    // On a missing or non-continuation byte, i is left at that byte, so it is read again as the
    // start of the next sequence.
    if (i >= bytes.size()) return kReplacement;
    const unsigned b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  // Overlong, out-of-range and surrogate results are caught after decoding: E0 80 80 decodes to 0,
  // below 0x800, and all three bytes are consumed.
  if (cp < lowest || cp > 0x10FFFF || isHighSurrogate(cp) || isLowSurrogate(cp)) {
    return kReplacement;
  }
  return cp;
}

}  // namespace

std::string uni2utf(std::u16string_view text) {
  std::string out;
  // Each unit needs at most 3 bytes here, because appendUtf8 takes its 4-byte branch only from
  // 0x10000.
  out.reserve(text.size() * 3);
  for (const char16_t u : text) appendUtf8(out, u);
  return out;
}

std::u16string utf2uni(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned b0 = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 1;
    // Unlike nextCodePoint, 0xC0, 0xC1 and 0xF5-0xF7 are accepted as leads here; the bytes after a
    // lead are not checked, only masked.
    if (b0 >= 0xC0 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF7) {
      length = 4;
    }
    // Breaking rather than skipping drops every remaining byte, and there are fewer of them than
    // the sequence length.
    if (i + length > bytes.size()) break;  // sequence cut short: dropped
    auto at = [&](std::size_t k) {
      return static_cast<unsigned>(static_cast<unsigned char>(bytes[i + k])) & 0x3Fu;
    };
    unsigned unit = 0;
    if (b0 < 0x80) {
      unit = b0;
    } else if (length == 2) {
      unit = ((b0 & 0x1F) << 6) | at(1);
    } else if (length == 3) {
      unit = ((b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
    } else if (length == 4) {
      // A four-byte sequence keeps only its low 16 bits: F0 9F 98 80 decodes to 0x1F600 and is
      // stored as 0xF600.
      unit = ((b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    }  // else 0x80-0xBF and 0xF8-0xFF: U+0000
    out += static_cast<char16_t>(unit & 0xFFFF);
    i += length;
  }
  return out;
}

std::string uni2utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t u = text[i];
    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98
    // 80.
    if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      appendUtf8(out, isHighSurrogate(u) || isLowSurrogate(u) ? kReplacement : u);
    }
  }
  return out;
}

std::u16string utf8to16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char32_t cp = nextCodePoint(bytes, i);
    if (cp >= 0x10000) {
      // 0x1F600 splits into 0xD800 + 0x3D and 0xDC00 + 0x200, the pair D83D DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string uni2hex(std::u16string_view text) {
  std::string out(kHexPrefix);
  out.reserve(kHexPrefix.size() + text.size() * 4);
  for (const char16_t u : text) {
    // Each unit is written most significant nibble first, so 'A' (0x41) gives "0041".
    for (int shift = 12; shift >= 0; shift -= 4) out += kHexUpper[(u >> shift) & 0xF];
  }
  return out;
}

std::u16string hex2uni(std::string_view bytes) {
  // Without the prefix, the bytes go to utf2uni, the per-unit decoder, not to utf8to16.
  if (bytes.substr(0, kHexPrefix.size()) != kHexPrefix) return utf2uni(bytes);
  std::u16string out;
  for (std::size_t i = kHexPrefix.size(); i < bytes.size(); i += 4) {
    // substr cuts the last group short when the length after the prefix is not a multiple of 4:
    // "__hex__41" reads the group "41" as 0x41.
    const std::string_view group = bytes.substr(i, 4);
    std::string prefixed = "0x";
    prefixed.append(group);
    // Each group is read by parse_int's rule after "0x", so a group holding a sign, a blank or a
    // non-hex character takes the default; the mask keeps the low 16 bits.
    out += static_cast<char16_t>(StrToIntDef(std::string_view(prefixed), 63) & 0xFFFF);
  }
  return out;
}

}  // namespace vyr4
