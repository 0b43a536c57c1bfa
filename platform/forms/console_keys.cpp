/*
 * Decodes console bytes into KeyEvents one byte at a time. `take` runs a small UTF-8 state machine
 * across calls, passing whole code points to `codePoint` and ASCII bytes to `control`; `afterCr_`
 * links a CR to a following LF.
 */
#include "platform/forms/console_keys.h"

namespace vyr4::forms {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}

std::vector<KeyEvent> ConsoleKeyDecoder::feed(std::string_view bytes) {
  std::vector<KeyEvent> out;
  // Only a hint: a cut-short sequence can add one extra key for a byte.
  out.reserve(bytes.size());
  for (char c : bytes) take(static_cast<std::uint8_t>(c), out);
  return out;
}

void ConsoleKeyDecoder::take(std::uint8_t byte, std::vector<KeyEvent>& out) {
  if (need_ > 0) {
    // Example: é is C3 A9. C3 sets pending 0x03, need 1, min 0x80; A9 gives (0x03 << 6) | 0x29 =
    // 0xE9, which passes every check. An overlong C0 80 gives 0, below min 0x80, and types U+FFFD.
    if ((byte & 0xC0) == 0x80) {
      pending_ = (pending_ << 6) | (byte & 0x3F);
      if (--need_ == 0) {
        const bool valid =
            pending_ >= min_ && pending_ <= 0x10FFFF && (pending_ < 0xD800 || pending_ > 0xDFFF);
        codePoint(valid ? pending_ : kReplacement, out);
      }
      return;
    }
    need_ = 0;  // cut short: the byte starts something new
    codePoint(kReplacement, out);
  }
  if (byte < 0x80) {
    control(byte, out);
  } else if ((byte & 0xE0) == 0xC0) {
    pending_ = byte & 0x1F, need_ = 1, min_ = 0x80;
  } else if ((byte & 0xF0) == 0xE0) {
    pending_ = byte & 0x0F, need_ = 2, min_ = 0x800;
  } else if ((byte & 0xF8) == 0xF0) {
    pending_ = byte & 0x07, need_ = 3, min_ = 0x10000;
  } else {
    // A stray continuation byte, or a lead byte from F8 upward.
    codePoint(kReplacement, out);
  }
}

void ConsoleKeyDecoder::control(std::uint8_t byte, std::vector<KeyEvent>& out) {
  // CR LF types one Enter, while LF LF types two.
  const bool lfAfterCr = byte == '\n' && afterCr_;
  afterCr_ = byte == '\r';
  if (lfAfterCr) return;
  switch (byte) {
    case '\r':
    case '\n':
      out.push_back(enterKey());
      return;
    case 0x1B:
      out.push_back(escapeKey());
      return;
    case 0x08:
    case 0x7F:
      out.push_back(KeyEvent{key::kBack, {}, u'\b'});
      return;
    case 0x00:
    case 0x09:
    case 0x1D:
      out.push_back(controlTextKey(byte));
      return;
    default:
      if (byte >= 0x20) out.push_back(charKey(byte));
  }
}

// Example: U+1F600 minus 0x10000 is 0xF600; the high part is 0xD800 + 0x3D = 0xD83D and the low
// part is 0xDC00 + 0x200 = 0xDE00.
void ConsoleKeyDecoder::codePoint(char32_t cp, std::vector<KeyEvent>& out) {
  afterCr_ = false;
  if (cp < 0x10000) {
    out.push_back(charKey(static_cast<char16_t>(cp)));
    return;
  }
  cp -= 0x10000;
  out.push_back(charKey(static_cast<char16_t>(0xD800 + (cp >> 10))));
  out.push_back(charKey(static_cast<char16_t>(0xDC00 + (cp & 0x3FF))));
}

}  // namespace vyr4::forms
