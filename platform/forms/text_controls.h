// Text-bearing form models: label, edit, labelled edit, button, check box, radio button, panel.
// Thread: setters and `click`/`toggle` on the owner's loop thread (a view posts user input
// there); getters any thread.
#pragma once

#include <functional>
#include <string>

#include "platform/forms/control.h"

namespace vyr4::forms {

// A control with one text: the caption of a label or button, the contents of an edit.
class TextControl : public Control {
 public:
  TextControl(ControlKind kind, std::string name, Bounds bounds, std::u16string text);

  std::u16string text() const;
  // Also ends a whole-text selection.
  void setText(std::u16string text);

  // Edits: the whole text is selected, so the next typed character replaces it.
  void selectAll();
  bool allSelected() const;
  // Edits: one typed character. Backspace removes the last character (or the selection);
  // other control characters type nothing.
  // A typed character; a control character only with `controlText` (see KeyEvent).
  void typeChar(char16_t ch, bool controlText = false);

 private:
  std::u16string text_;
  bool allSelected_ = false;
};

class Label : public TextControl {
 public:
  Label(std::string name, Bounds bounds, std::u16string caption)
      : TextControl(ControlKind::kLabel, std::move(name), bounds, std::move(caption)) {}
};

// Until first written an edit shows its own name, as the designer left it.
class Edit : public TextControl {
 public:
  Edit(std::string name, Bounds bounds);
};

// An edit with a caption above it; its text may be shown masked (a password).
class LabeledEdit : public TextControl {
 public:
  LabeledEdit(std::string name, Bounds bounds, std::u16string label);
  std::u16string label() const;
  void setLabel(std::u16string label);
  bool masked() const;
  void setMasked(bool masked);

 private:
  std::u16string label_;
  bool masked_ = false;
};

class Button : public TextControl {
 public:
  Button(std::string name, Bounds bounds, std::u16string caption)
      : TextControl(ControlKind::kButton, std::move(name), bounds, std::move(caption)) {}

  void setOnClick(std::function<void()> handler) { onClick_ = std::move(handler); }
  // Runs the click handler when the button is enabled.
  void click();

 private:
  std::function<void()> onClick_;
};

class CheckBox : public TextControl {
 public:
  CheckBox(std::string name, Bounds bounds, std::u16string caption)
      : CheckBox(ControlKind::kCheckBox, std::move(name), bounds, std::move(caption)) {}

  bool checked() const;
  void setChecked(bool checked);
  void setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }
  // User input: flips the box and runs the change handler.
  void toggle();

 protected:
  CheckBox(ControlKind kind, std::string name, Bounds bounds, std::u16string caption)
      : TextControl(kind, std::move(name), bounds, std::move(caption)) {}

 private:
  bool checked_ = false;
  std::function<void()> onChange_;
};

// A radio button shown alone (an indicator): a check box drawn round.
class RadioButton : public CheckBox {
 public:
  RadioButton(std::string name, Bounds bounds, std::u16string caption)
      : CheckBox(ControlKind::kRadioButton, std::move(name), bounds, std::move(caption)) {}
};

// A panel: a container with a caption (often empty); controls inside name it as container.
class Panel : public TextControl {
 public:
  Panel(std::string name, Bounds bounds, std::u16string caption = {})
      : TextControl(ControlKind::kPanel, std::move(name), bounds, std::move(caption)) {}
};

}  // namespace vyr4::forms
