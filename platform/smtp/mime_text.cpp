/*
 * Encodes text for a mail. base64 feeds encodedWords, which cuts a header text into chunks at
 * UTF-8 character borders and wraps each chunk as a B-encoded word. quotedPrintableLine escapes
 * one body line byte by byte and inserts soft breaks by column. isPlainHeaderText decides whether
 * a header text needs encoded words at all.
 */
#include "platform/smtp/mime_text.h"

#include <algorithm>

namespace vyr4::plat {
namespace {

constexpr std::string_view kBase64Digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// 48 bytes make 64 base64 digits; with "=?UTF-8?B?" and "?=" a word stays at 76 characters.
constexpr std::size_t kWordBytes = 45;
// How far a word may be shortened to end between two characters.
constexpr std::size_t kMaxCharacterBytes = 4;
constexpr std::size_t kMaxPlainHeaderText = 200;
constexpr std::size_t kQuotedPrintableWidth = 75;  // plus the "=" of a soft break

// These are UTF-8 bytes of the form 10xxxxxx, which continue a character and so should not begin a
// word.
bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool isPrintableAscii(char c) {
  return c >= 0x20 && c <= 0x7E;
}

}  // namespace

std::string base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each full group of three bytes becomes four digits of six bits each.
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64Digits[v >> 18];
    out += kBase64Digits[(v >> 12) & 63];
    out += kBase64Digits[(v >> 6) & 63];
    out += kBase64Digits[v & 63];
  }
  // One or two leftover bytes are padded: "Ma" gives v = 0x4D6100 and the digits "TWE" plus one
  // "=", while a single byte gets two "=".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kBase64Digits[v >> 18];
    out += kBase64Digits[(v >> 12) & 63];
    out += rest == 2 ? kBase64Digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::vector<std::string> encodedWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    // Each word takes up to 45 bytes, which base64 turns into 60 digits.
    std::size_t end = std::min(start + kWordBytes, text.size());
    std::size_t cut = end;
    // A cut that lands inside a character moves back to that character's first byte, but never
    // below 41 bytes. With a three-byte character at 44 to 46, cut stops at 44 and the word holds
    // 44 bytes.
    while (cut < text.size() && cut > start + kWordBytes - kMaxCharacterBytes &&
           isContinuationByte(text[cut])) {
      --cut;
    }
    // When backing off stops at 41 still on a continuation byte, the word keeps all 45 bytes and
    // that run is split.
    if (cut < text.size() && isContinuationByte(text[cut])) cut = end;  // no character border near
    words.push_back("=?UTF-8?B?" + base64(text.substr(start, cut - start)) + "?=");
    start = cut;
  }
  return words;
}

bool isPlainHeaderText(std::string_view text) {
  return text.size() <= kMaxPlainHeaderText &&
         std::all_of(text.begin(), text.end(), isPrintableAscii) &&
         text.find("=?") == std::string_view::npos;
}

std::string quotedPrintableLine(std::string_view line) {
  std::string out;
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const bool last = i + 1 == line.size();
    // A blank or tab is literal except as the line's last byte, where it becomes "=20" or "=09".
    const bool literal = (c > 0x20 && c <= 0x7E && c != '=') || ((c == ' ' || c == '\t') && !last);
    const std::size_t width = literal ? 1 : 3;
    // The soft break goes before a token that would pass column 75, so an "=XX" is never split and
    // the break's "=" makes 76 at most. For example, "café" becomes "caf=C3=A9" on one line.
    if (column + width > kQuotedPrintableWidth) {
      out += "=\r\n";
      column = 0;
    }
    if (literal) {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '=';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 15];
    }
    column += width;
  }
  return out;
}

}  // namespace vyr4::plat
