// Image symbols and spin buttons: small clickable controls of borderless windows.
//
// An image shows one symbol (drawn simply by the view) opaque or transparent, and reports
// clicks and the mouse entering and leaving it. A spin button has an up and a down half.
// Thread: setters and input (`click`, `mouseEnter`...) on the owner's loop thread; getters any
// thread.
#pragma once

#include <functional>
#include <string>

#include "platform/forms/control.h"

namespace vyr4::forms {

enum class Symbol { kPicture, kClose, kMinimize, kMaximize, kRestore, kOptions };

class Image : public Control {
 public:
  Image(std::string name, Bounds bounds, Symbol symbol, bool transparent = true);

  Symbol symbol() const { return symbol_; }
  bool transparent() const;
  void setTransparent(bool transparent);

  void setOnClick(std::function<void()> handler) { onClick_ = std::move(handler); }
  void setOnMouseEnter(std::function<void()> handler) { onEnter_ = std::move(handler); }
  void setOnMouseLeave(std::function<void()> handler) { onLeave_ = std::move(handler); }
  // User input; a hidden or disabled image takes none.
  void click();
  void mouseEnter();
  void mouseLeave();

 private:
  bool takesInput() const { return visible() && enabled(); }

  const Symbol symbol_;
  bool transparent_;
  std::function<void()> onClick_;
  std::function<void()> onEnter_;
  std::function<void()> onLeave_;
};

class SpinButton : public Control {
 public:
  SpinButton(std::string name, Bounds bounds)
      : Control(ControlKind::kSpinButton, std::move(name), bounds) {}

  void setOnUpClick(std::function<void()> handler) { onUp_ = std::move(handler); }
  void setOnDownClick(std::function<void()> handler) { onDown_ = std::move(handler); }
  // User input; a hidden or disabled spin button takes none.
  void clickUp();
  void clickDown();

 private:
  std::function<void()> onUp_;
  std::function<void()> onDown_;
};

}  // namespace vyr4::forms
