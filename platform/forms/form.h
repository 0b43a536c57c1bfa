// A form (window) model: component name, caption, outer bounds and window state, and the
// controls it shows. The bounds are the window's outer edge, the frame a window manager draws
// included; the size a form is built with is its client area until its window learns the frame.
// A concrete form owns its controls as members and registers them in the order a view should
// stack them. Closing is a request the program handles on its loop.
//
// Input reaches the form first: `typeKey` runs the form's key-down handler, then its key-press
// handler with the typed character, then hands the character to the focused edit, then runs
// the key-up handler (the window sees keys before its controls). Tab moves the focus to the
// next edit.
//
// A modal dialog never runs a nested loop: `ShowModal` shows it and returns at once; the rest of
// the caller's work is the continuation, run once when the dialog closes with `CloseModal`.
// `AbandonModal` hides it without running the continuation (the program ends under it).
// Thread: setters, input and modal calls on the owner's loop thread; getters any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/control.h"
#include "platform/forms/keys.h"

namespace vyr4::forms {

enum class WindowState { kNormal = 0, kMinimized = 1, kMaximized = 2 };

// The room a window manager's frame (title bar and borders) takes around the client area.
struct FrameMargins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const FrameMargins&) const = default;
};

// The mouse cursor over a window: the arrow, or the move and size cursors of a borderless one.
enum class Cursor { kDefault, kMove, kSizeWE, kSizeNS, kSizeNWSE, kSizeNESW };

// Where a window appears when it is shown: where its bounds say, centred over its owner at
// every showing, or centred over its owner at its first showing only (then where the user left
// it).
enum class Position { kDesigned, kOwnerCentre, kOwnerCentreFirst };

// Controls that do nothing with the mouse themselves (labels, images, indicators, panels): a
// drag that starts on one of them drags a borderless window.
bool carriesDrag(const Control& control);

class Form {
 public:
  Form(std::string name, std::u16string caption, Bounds bounds);
  virtual ~Form() = default;
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // The component name ("Main"): also the section of the window-placement file.
  const std::string& name() const { return name_; }

  std::u16string caption() const;
  void setCaption(std::u16string caption);

  Bounds bounds() const;
  void setBounds(const Bounds& bounds);
  void setTop(int top);
  void setLeft(int left);
  void setWidth(int width);
  void setHeight(int height);

  // The frame around the window's client area, as its view found it (none until then, and none
  // for a borderless window). While the form still has the size it was built with, that size is
  // its client area and the outer size grows by the frame; a size set since (restored, dragged)
  // is the outer size already and stays.
  FrameMargins frame() const;
  void setFrame(const FrameMargins& frame);

  WindowState windowState() const;
  void setWindowState(WindowState state);

  bool visible() const;
  void setVisible(bool visible);

  // Background colour as 0xRRGGBB; a borderless window has no frame of the platform.
  std::uint32_t color() const;
  void setColor(std::uint32_t rgb);
  bool borderless() const;
  void setBorderless(bool borderless);
  // A one-pixel frame drawn inside the client area; nullopt draws none.
  std::optional<std::uint32_t> frameColor() const;
  void setFrameColor(std::optional<std::uint32_t> rgb);

  // The cursor the mouse shows over the window and its controls.
  Cursor cursor() const;
  void setCursor(Cursor cursor);

  // Kept above other windows while it is shown.
  bool stayOnTop() const;
  void setStayOnTop(bool stayOnTop);
  // The window this one belongs to (set once, while the program is built; it outlives this
  // form). With kOwnerCentre, every showing (`ShowModal`, `setVisible(true)`) first centres
  // this form over the owner's bounds; with kOwnerCentreFirst only the first one does.
  void setOwner(const Form& owner, Position position);
  const Form* owner() const { return owner_; }
  // Asks the view to bring the shown window to the front; `frontRequests` counts the asks.
  void bringToFront() { frontRequests_.fetch_add(1, std::memory_order_acq_rel); }
  std::uint64_t frontRequests() const { return frontRequests_.load(std::memory_order_acquire); }

  // The control that typed characters go to (an edit), or nullptr.
  Control* focusedControl() const;
  void setFocus(Control* control);

  // Keyboard: a handler may set the key (or the character) to 0 to consume it.
  using KeyHandler = std::function<void(int& key, ShiftState shift)>;
  using KeyPressHandler = std::function<void(char16_t& ch)>;
  void setOnKeyDown(KeyHandler handler) { onKeyDown_ = std::move(handler); }
  void setOnKeyUp(KeyHandler handler) { onKeyUp_ = std::move(handler); }
  void setOnKeyPress(KeyPressHandler handler) { onKeyPress_ = std::move(handler); }
  void typeKey(const KeyEvent& event);

  // Mouse moves over the form (sender nullptr) or one of its controls, with the left-button
  // state and the position in the sender's coordinates.
  using MouseMoveHandler = std::function<void(Control* sender, bool leftButton, int x, int y)>;
  void setOnMouseMove(MouseMoveHandler handler) { onMouseMove_ = std::move(handler); }
  void mouseMove(Control* sender, bool leftButton, int x, int y);
  // A mouse move at a screen position, as a view sees it, over the form's surface (sender
  // nullptr) or over one of its controls. The position is handed to `mouseMove` in the sender's
  // coordinates reckoned from the form's bounds now, never from a window that has not yet
  // followed them, so dragging a borderless window works from the true position whichever part
  // of it the drag started on. Moves over controls that use the mouse themselves (edits,
  // buttons, grids, tabs, memos) are not handed on: only the form's surface and its passive
  // controls (labels, images, indicators, panels) carry a drag. Positions are reckoned from the
  // client area, inside the form's frame.
  void mouseMoveOnScreen(Control* sender, bool leftButton, int screenX, int screenY);
  // The left button went down on a control (nullptr: the form's surface): a control that takes
  // typed text (a visible, enabled edit) takes the focus.
  void mouseDown(Control* control);

  // Runs when the form is shown as a dialog (and when the program activates it).
  void setOnActivate(std::function<void()> handler) { onActivate_ = std::move(handler); }
  void activate();

  void ShowModal(std::function<void()> onClosed);
  void CloseModal();
  void AbandonModal();
  bool modal() const;
  // Grows with every `ShowModal`: the most recently shown open dialog takes the keys.
  std::uint64_t modalOrder() const;

  // Controls in view order; pointers stay valid for the form's life.
  const std::vector<Control*>& controls() const { return controls_; }

  // The user (or the program) asks the window to close; the handler decides and acts.
  void setOnCloseRequest(std::function<void()> handler) { onClose_ = std::move(handler); }
  void requestClose();

  std::uint64_t revision() const;

 protected:
  void addControl(Control& control) { controls_.push_back(&control); }

 private:
  void touch();
  // Tab: the next visible, enabled edit in view order takes the focus.
  void focusNextEdit();
  // The bounds that centre this form over its owner, or the current ones; `showing` counts the
  // showing as done.
  Bounds placedForShowing(bool showing);

  const std::string name_;
  mutable std::mutex mutex_;
  std::u16string caption_;
  Bounds bounds_;
  // The client size the form was built with, and whether its size is still that one.
  const int builtWidth_;
  const int builtHeight_;
  bool builtSize_ = true;
  FrameMargins frame_;
  WindowState state_ = WindowState::kNormal;
  std::uint64_t revision_ = 1;
  bool visible_ = true;
  std::uint32_t color_ = 0xF0F0F0;
  bool borderless_ = false;
  std::optional<std::uint32_t> frameColor_;
  Cursor cursor_ = Cursor::kDefault;
  bool stayOnTop_ = false;
  const Form* owner_ = nullptr;
  Position position_ = Position::kDesigned;
  bool shownOnce_ = false;
  std::atomic<std::uint64_t> frontRequests_{0};
  bool modal_ = false;
  std::uint64_t modalOrder_ = 0;
  Control* focused_ = nullptr;
  std::vector<Control*> controls_;
  std::function<void()> onClose_;
  std::function<void()> onModalClosed_;
  std::function<void()> onActivate_;
  KeyHandler onKeyDown_;
  KeyHandler onKeyUp_;
  KeyPressHandler onKeyPress_;
  MouseMoveHandler onMouseMove_;
};

}  // namespace vyr4::forms
