// Keyboard input as the form models take it: a key code, the shift state and the character the
// key typed (0 for keys that type none, such as F1). Character keys carry key code 0; only the
// keys a form reacts to by code have one.
#pragma once

namespace vyr4::forms {

namespace key {
constexpr int kNone = 0;
constexpr int kBack = 8;
constexpr int kTab = 9;
constexpr int kReturn = 13;
constexpr int kEscape = 27;
constexpr int kF1 = 0x70;
}  // namespace key

struct ShiftState {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool operator==(const ShiftState&) const = default;
};

struct KeyEvent {
  int key = key::kNone;
  ShiftState shift;
  char16_t ch = 0;
  // `ch` is a control character typed as text (a scanner's TAB, GS or NUL inside a code),
  // not a key: it goes into the focused field as it is, NUL included.
  bool controlText = false;
  bool operator==(const KeyEvent&) const = default;
};

// The typed character of a plain key, without a key code.
inline KeyEvent charKey(char16_t ch) {
  return KeyEvent{key::kNone, {}, ch};
}
inline KeyEvent controlTextKey(char16_t ch) {
  return KeyEvent{key::kNone, {}, ch, true};
}
inline KeyEvent enterKey() {
  return KeyEvent{key::kReturn, {}, u'\r'};
}
inline KeyEvent escapeKey() {
  return KeyEvent{key::kEscape, {}, u'\x1b'};
}

}  // namespace vyr4::forms
