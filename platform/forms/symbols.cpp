/*
 * Image and spin-button behaviour: each input method runs its handler only when one is set and the
 * control is visible and enabled, and the transparency setter records only real changes.
 */
#include "platform/forms/symbols.h"

#include <utility>

namespace vyr4::forms {

Image::Image(std::string name, Bounds bounds, Symbol symbol, bool transparent)
    : Control(ControlKind::kImage, std::move(name), bounds),
      symbol_(symbol),
      transparent_(transparent) {}

bool Image::transparent() const {
  auto guard = lock();
  return transparent_;
}

void Image::setTransparent(bool transparent) {
  {
    auto guard = lock();
    // The flag changes under the lock, but touch runs after the guard's scope ends; setting the
    // same value never calls touch.
    if (transparent_ == transparent) return;
    transparent_ = transparent;
  }
  touch();
}

void Image::click() {
  if (takesInput() && onClick_) onClick_();
}

void Image::mouseEnter() {
  if (takesInput() && onEnter_) onEnter_();
}

void Image::mouseLeave() {
  if (takesInput() && onLeave_) onLeave_();
}

void SpinButton::clickUp() {
  if (visible() && enabled() && onUp_) onUp_();
}

void SpinButton::clickDown() {
  if (visible() && enabled() && onDown_) onDown_();
}

}  // namespace vyr4::forms
