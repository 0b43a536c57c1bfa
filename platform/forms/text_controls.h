// Text-bearing form models: label, edit, labelled edit, button and check box.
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
  void setText(std::u16string text);

 private:
  std::u16string text_;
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

// An edit with a caption above it.
class LabeledEdit : public TextControl {
 public:
  LabeledEdit(std::string name, Bounds bounds, std::u16string label);
  const std::u16string& label() const { return label_; }

 private:
  const std::u16string label_;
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
      : TextControl(ControlKind::kCheckBox, std::move(name), bounds, std::move(caption)) {}

  bool checked() const;
  void setChecked(bool checked);
  void setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }
  // User input: flips the box and runs the change handler.
  void toggle();

 private:
  bool checked_ = false;
  std::function<void()> onChange_;
};

}  // namespace vyr4::forms
