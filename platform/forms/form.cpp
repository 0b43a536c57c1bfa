/*
 * Keeps a window's state behind one mutex and bumps a revision counter on each change, so a view
 * can compare revisions to know when to redraw. Size setters clear the built-size flag so that a
 * later frame only grows a size the form was built with. Showing, through setVisible or ShowModal,
 * first asks placedForShowing for owner-centred bounds. Keys pass through the form's handlers
 * before the focused edit, and screen mouse positions are turned into client coordinates.
 * ShowModal stores a continuation that CloseModal runs once after hiding the dialog.
 */
#include "platform/forms/form.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/forms/text_controls.h"

namespace vyr4::forms {

Form::Form(std::string name, std::u16string caption, Bounds bounds)
    : name_(std::move(name)),
      caption_(std::move(caption)),
      bounds_(bounds),
      builtWidth_(bounds.width),
      builtHeight_(bounds.height) {}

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
  // Only a size change ends the built size; a move with the same width and height keeps it.
  if (bounds.width != bounds_.width || bounds.height != bounds_.height) builtSize_ = false;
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
  if (width != bounds_.width) builtSize_ = false;
  bounds_.width = width;
  touch();
}

void Form::setHeight(int height) {
  std::lock_guard guard(mutex_);
  if (height != bounds_.height) builtSize_ = false;
  bounds_.height = height;
  touch();
}

FrameMargins Form::frame() const {
  std::lock_guard guard(mutex_);
  return frame_;
}

void Form::setFrame(const FrameMargins& frame) {
  std::lock_guard guard(mutex_);
  // Equal margins return early, so there is no revision bump and no resize.
  if (frame_ == frame) return;
  frame_ = frame;
  if (builtSize_) {
    // Recomputed from the const built size, never from the current bounds, so repeated frames
    // don't add up: built 400x300 with margins left 4, top 30, right 4, bottom 4 gives 408x334
    // each time.
    bounds_.width = builtWidth_ + frame.left + frame.right;
    bounds_.height = builtHeight_ + frame.top + frame.bottom;
  }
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
  // No lock is taken, and with no handler set a close request does nothing.
  if (onClose_) onClose_();
}

bool Form::visible() const {
  std::lock_guard guard(mutex_);
  return visible_;
}

void Form::setVisible(bool visible) {
  // placedForShowing and bounds() take mutex_ themselves, so the placement is reckoned before
  // locking; the check is then repeated under the lock.
  if (this->visible() == visible) return;
  const Bounds placed = visible ? placedForShowing(true) : bounds();
  std::lock_guard guard(mutex_);
  if (visible_ == visible) return;
  visible_ = visible;
  // Hiding writes back the bounds just read; showing writes the centred ones.
  bounds_ = placed;
  touch();
}

Cursor Form::cursor() const {
  std::lock_guard guard(mutex_);
  return cursor_;
}

void Form::setCursor(Cursor cursor) {
  std::lock_guard guard(mutex_);
  if (cursor_ == cursor) return;
  cursor_ = cursor;
  touch();
}

bool Form::stayOnTop() const {
  std::lock_guard guard(mutex_);
  return stayOnTop_;
}

void Form::setStayOnTop(bool stayOnTop) {
  std::lock_guard guard(mutex_);
  if (stayOnTop_ == stayOnTop) return;
  stayOnTop_ = stayOnTop;
  touch();
}

void Form::setOwner(const Form& owner, Position position) {
  // Stored without the lock, like position_ and shownOnce_.
  owner_ = &owner;
  position_ = position;
}

Bounds Form::placedForShowing(bool showing) {
  Bounds placed = bounds();
  // Read before shownOnce_ is set, so kOwnerCentreFirst centres on the very call that makes the
  // first showing.
  const bool first = !shownOnce_;
  if (showing) shownOnce_ = true;
  if (owner_ == nullptr || position_ == Position::kDesigned) return placed;
  if (position_ == Position::kOwnerCentreFirst && !first) return placed;
  const Bounds over = owner_->bounds();
  // Integer halves of the spare room: owner left 100 and width 800 with a form width of 400 gives
  // left 300; a form wider than its owner gets a negative offset and sits left of the owner's
  // edge.
  placed.left = over.left + (over.width - placed.width) / 2;
  placed.top = over.top + (over.height - placed.height) / 2;
  return placed;
}

std::uint32_t Form::color() const {
  std::lock_guard guard(mutex_);
  return color_;
}

void Form::setColor(std::uint32_t rgb) {
  std::lock_guard guard(mutex_);
  if (color_ == rgb) return;
  color_ = rgb;
  touch();
}

bool Form::borderless() const {
  std::lock_guard guard(mutex_);
  return borderless_;
}

void Form::setBorderless(bool borderless) {
  std::lock_guard guard(mutex_);
  borderless_ = borderless;
  touch();
}

std::optional<std::uint32_t> Form::frameColor() const {
  std::lock_guard guard(mutex_);
  return frameColor_;
}

void Form::setFrameColor(std::optional<std::uint32_t> rgb) {
  std::lock_guard guard(mutex_);
  frameColor_ = rgb;
  touch();
}

Control* Form::focusedControl() const {
  std::lock_guard guard(mutex_);
  return focused_;
}

void Form::setFocus(Control* control) {
  std::lock_guard guard(mutex_);
  // No touch: the focus is not part of the revision.
  focused_ = control;
}

void Form::typeKey(const KeyEvent& event) {
  // A local copy, so a key-down handler that sets it to 0 also skips the Tab move below.
  int code = event.key;
  if (code != key::kNone && onKeyDown_) onKeyDown_(code, event.shift);
  if (code == key::kTab) focusNextEdit();
  char16_t ch = event.ch;
  // A key-press handler may zero ch as well; a plain character then stops here, but control text
  // still reaches the edit, as a NUL.
  if (ch != 0 && onKeyPress_) onKeyPress_(ch);
  if (ch != 0 || event.controlText) {
    Control* target = focusedControl();
    // Only enabled edits take the character; unlike takesText, visibility is not checked here.
    if (target != nullptr && target->enabled() &&
        (target->kind() == ControlKind::kEdit || target->kind() == ControlKind::kLabeledEdit)) {
      static_cast<TextControl*>(target)->typeChar(ch, event.controlText);
    }
  }
  // Reset from the event, so key-up sees the original key even when key-down consumed it.
  code = event.key;
  if (code != key::kNone && onKeyUp_) onKeyUp_(code, event.shift);
}

namespace {

// The controls that Tab and a click may focus: edits and labelled edits that are visible and
// enabled.
bool takesText(const Control* c) {
  return (c->kind() == ControlKind::kEdit || c->kind() == ControlKind::kLabeledEdit) &&
         c->visible() && c->enabled();
}

}  // namespace

bool carriesDrag(const Control& c) {
  switch (c.kind()) {
    case ControlKind::kLabel:
    case ControlKind::kImage:
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton:
    case ControlKind::kPanel:
      return true;
    default:
      return false;
  }
}

void Form::focusNextEdit() {
  Control* current = focusedControl();
  // A focus outside controls_, nullptr included, starts the search at index 0.
  const auto at = std::find(controls_.begin(), controls_.end(), current);
  const std::size_t start =
      at == controls_.end() ? 0 : static_cast<std::size_t>(at - controls_.begin()) + 1;
  // Wraps once around: with four controls and the focus at 2 it checks 3, 0, 1, then 2, so a lone
  // edit keeps the focus; with no controls the loop never runs.
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    Control* next = controls_[(start + i) % controls_.size()];
    if (takesText(next)) {
      setFocus(next);
      return;
    }
  }
}

void Form::mouseMove(Control* sender, bool leftButton, int x, int y) {
  if (onMouseMove_) onMouseMove_(sender, leftButton, x, y);
}

void Form::mouseMoveOnScreen(Control* sender, bool leftButton, int screenX, int screenY) {
  // Moves over active controls are dropped before any coordinates are reckoned.
  if (sender != nullptr && !carriesDrag(*sender)) return;
  const Bounds form = bounds();
  const FrameMargins edge = frame();
  const Bounds at = sender != nullptr ? sender->bounds() : Bounds{};
  // Screen to sender coordinates: screenX 150, form left 100, frame left 8, control left 20 gives
  // x 22; with no sender the control offset is zero, which leaves client coordinates.
  mouseMove(sender, leftButton, screenX - form.left - edge.left - at.left,
            screenY - form.top - edge.top - at.top);
}

void Form::mouseDown(Control* control) {
  // A click on anything else leaves the focus where it is.
  if (control != nullptr && takesText(control)) setFocus(control);
}

void Form::activate() {
  if (onActivate_) onActivate_();
}

void Form::ShowModal(std::function<void()> onClosed) {
  // One counter shared by all forms, so every ShowModal anywhere gets a larger modalOrder than the
  // one before.
  static std::atomic<std::uint64_t> order{0};
  // Reckoned before locking because placedForShowing locks mutex_ itself.
  const Bounds placed = placedForShowing(true);
  {
    std::lock_guard guard(mutex_);
    bounds_ = placed;
    modal_ = true;
    visible_ = true;
    modalOrder_ = ++order;
    touch();
  }
  onModalClosed_ = std::move(onClosed);
  // Runs after the lock is released and the continuation is stored, so the activate handler may
  // call back into the form.
  activate();
}

void Form::CloseModal() {
  // A second close finds modal_ false and returns, so the continuation runs once.
  if (!modal()) return;
  // Moved out and emptied before it runs, so a continuation that shows the dialog again installs
  // its own continuation without having it cleared afterwards.
  std::function<void()> next = std::move(onModalClosed_);
  onModalClosed_ = nullptr;
  {
    std::lock_guard guard(mutex_);
    modal_ = false;
    visible_ = false;
    touch();
  }
  // Called outside the lock, since the continuation may call the form's locking methods.
  if (next) next();
}

void Form::AbandonModal() {
  // The continuation is dropped without running.
  onModalClosed_ = nullptr;
  std::lock_guard guard(mutex_);
  modal_ = false;
  visible_ = false;
  touch();
}

bool Form::modal() const {
  std::lock_guard guard(mutex_);
  return modal_;
}

std::uint64_t Form::modalOrder() const {
  std::lock_guard guard(mutex_);
  return modalOrder_;
}

std::uint64_t Form::revision() const {
  std::lock_guard guard(mutex_);
  return revision_;
}

void Form::touch() {
  // Callers hold mutex_; revision_ starts at 1 and each touch adds one.
  ++revision_;
}  // under the lock

}  // namespace vyr4::forms
