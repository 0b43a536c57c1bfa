#include "platform/forms/form.h"

#include <utility>

namespace vyr4::forms {

Form::Form(std::string name, std::u16string caption, Bounds bounds)
    : name_(std::move(name)), caption_(std::move(caption)), bounds_(bounds) {}

std::u16string Form::caption() const {
  std::lock_guard guard(mutex_);
  return caption_;
}

void Form::setCaption(std::u16string caption) {
  std::lock_guard guard(mutex_);
  caption_ = std::move(caption);
  touch();
}

Bounds Form::bounds() const {
  std::lock_guard guard(mutex_);
  return bounds_;
}

void Form::setBounds(const Bounds& bounds) {
  std::lock_guard guard(mutex_);
  bounds_ = bounds;
  touch();
}

void Form::setTop(int top) {
  std::lock_guard guard(mutex_);
  bounds_.top = top;
  touch();
}

void Form::setLeft(int left) {
  std::lock_guard guard(mutex_);
  bounds_.left = left;
  touch();
}

void Form::setWidth(int width) {
  std::lock_guard guard(mutex_);
  bounds_.width = width;
  touch();
}

void Form::setHeight(int height) {
  std::lock_guard guard(mutex_);
  bounds_.height = height;
  touch();
}

WindowState Form::windowState() const {
  std::lock_guard guard(mutex_);
  return state_;
}

void Form::setWindowState(WindowState state) {
  std::lock_guard guard(mutex_);
  state_ = state;
  touch();
}

void Form::requestClose() {
  if (onClose_) onClose_();
}

std::uint64_t Form::revision() const {
  std::lock_guard guard(mutex_);
  return revision_;
}

void Form::touch() { ++revision_; }  // under the lock

}  // namespace vyr4::forms
