/*
 * Text-control state kept under each control's lock, with touch called once the lock is released:
 * text and whole-text selection, edit labels and masking, and check state. typeChar turns one
 * keystroke into a text change; button and check-box input run their handlers only while the
 * control is enabled.
 */
#include "platform/forms/text_controls.h"

#include <utility>

namespace vyr4::forms {

namespace {
// Copies each byte into one UTF-16 unit, so an ASCII name keeps its characters.
std::u16string widen(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}
}  // namespace

TextControl::TextControl(ControlKind kind, std::string name, Bounds bounds, std::u16string text)
    : Control(kind, std::move(name), bounds), text_(std::move(text)) {}

std::u16string TextControl::text() const {
  auto guard = lock();
  return text_;
}

void TextControl::setText(std::u16string text) {
  {
    auto guard = lock();
    // The same text still touches while a whole-text selection is on, because clearing the
    // selection changes the state.
    if (text_ == text && !allSelected_) return;
    text_ = std::move(text);
    allSelected_ = false;
  }
  touch();
}

void TextControl::selectAll() {
  {
    auto guard = lock();
    allSelected_ = true;
  }
  touch();
}

bool TextControl::allSelected() const {
  auto guard = lock();
  return allSelected_;
}

void TextControl::typeChar(char16_t ch, bool controlText) {
  {
    auto guard = lock();
    // Backspace without controlText: with the whole text selected "abc" becomes empty, otherwise
    // "abc" becomes "ab"; on empty text nothing is removed, but touch still runs.
    if (ch == u'\b' && !controlText) {
      if (allSelected_) {
        text_.clear();
      } else if (!text_.empty()) {
        text_.pop_back();
      }
    } else if (!controlText && (ch < 0x20 || ch == 0x7F)) {
      return;
    } else if (allSelected_) {
      text_.assign(1, ch);
    } else {
      text_.push_back(ch);
    }
    allSelected_ = false;
  }
  touch();
}

Edit::Edit(std::string name, Bounds bounds)
    : TextControl(ControlKind::kEdit, name, bounds, widen(name)) {}

LabeledEdit::LabeledEdit(std::string name, Bounds bounds, std::u16string label)
    : TextControl(ControlKind::kLabeledEdit, name, bounds, widen(name)), label_(std::move(label)) {}

std::u16string LabeledEdit::label() const {
  auto guard = lock();
  return label_;
}

void LabeledEdit::setLabel(std::u16string label) {
  {
    auto guard = lock();
    if (label_ == label) return;
    label_ = std::move(label);
  }
  touch();
}

bool LabeledEdit::masked() const {
  auto guard = lock();
  return masked_;
}

void LabeledEdit::setMasked(bool masked) {
  {
    auto guard = lock();
    if (masked_ == masked) return;
    masked_ = masked;
  }
  touch();
}

void Button::click() {
  if (enabled() && onClick_) onClick_();
}

bool CheckBox::checked() const {
  auto guard = lock();
  return checked_;
}

void CheckBox::setChecked(bool checked) {
  {
    auto guard = lock();
    if (checked_ == checked) return;
    checked_ = checked;
  }
  touch();
}

void CheckBox::toggle() {
  if (!enabled()) return;
  // setChecked skips touch when the state is unchanged, but onChange still runs after every
  // enabled toggle; the read and the write take the lock separately.
  setChecked(!checked());
  if (onChange_) onChange_();
}

}  // namespace vyr4::forms
