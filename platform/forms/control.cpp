/*
 * Stores the base control state under the model's lock, with each setter bumping the revision only
 * when a value really changed.
 */
#include "platform/forms/control.h"

#include <utility>

namespace vyr4::forms {

Control::Control(ControlKind kind, std::string name, Bounds bounds)
    : kind_(kind), name_(std::move(name)), bounds_(bounds) {}

Bounds Control::bounds() const {
  auto guard = lock();
  return bounds_;
}

void Control::setBounds(const Bounds& bounds) {
  {
    auto guard = lock();
    // An equal value returns early so that views are not told to copy an unchanged model.
    if (bounds_ == bounds) return;
    bounds_ = bounds;
  }
  // Called after the lock is released, so that a view seeing the new revision also finds the new
  // state.
  touch();
}

bool Control::enabled() const {
  auto guard = lock();
  return enabled_;
}

void Control::setEnabled(bool enabled) {
  {
    auto guard = lock();
    if (enabled_ == enabled) return;
    enabled_ = enabled;
  }
  touch();
}

bool Control::visible() const {
  auto guard = lock();
  return visible_;
}

void Control::setVisible(bool visible) {
  {
    auto guard = lock();
    if (visible_ == visible) return;
    visible_ = visible;
  }
  touch();
}

}  // namespace vyr4::forms
