// Standard input as a keyboard: turns the bytes a console (or a scanner on it, or a test)
// writes into typed keys. UTF-8 is decoded (a malformed sequence types U+FFFD; characters
// beyond the basic plane type their two UTF-16 units), a line end (LF, CR or CR LF) is Enter,
// ESC is Escape, DEL and BS are Backspace, TAB, GS (the GS1 field separator) and NUL are typed
// into the field as text (a scanner's code may hold them), other control bytes type nothing.
// Sequences may be cut anywhere between calls of `feed`.
// Thread: one owner.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/forms/keys.h"

namespace vyr4::forms {

class ConsoleKeyDecoder {
 public:
  // The keys typed by these bytes, in order.
  std::vector<KeyEvent> feed(std::string_view bytes);

 private:
  void take(std::uint8_t byte, std::vector<KeyEvent>& out);
  void control(std::uint8_t byte, std::vector<KeyEvent>& out);
  void codePoint(char32_t cp, std::vector<KeyEvent>& out);

  char32_t pending_ = 0;  // code point bits collected so far
  int need_ = 0;          // continuation bytes still expected
  char32_t min_ = 0;      // smallest code point the sequence may encode
  bool afterCr_ = false;  // a CR was the last byte: an LF right behind it is the same line end
};

}  // namespace vyr4::forms
