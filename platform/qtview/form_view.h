// A Qt window that shows a form model and hands the user's input back to the program.
//
// The view owns only Qt widgets. It never changes a model itself: clicks, typed text and the
// close button are posted to the program's loop through `Post`, where the form's logic runs.
// Every 100 ms it copies the models whose revision moved into their widgets. Where the user
// moves, resizes, maximises or restores the window, the view posts the new placement to the
// form model, so the program saves where the window really is. A form's bounds are the window's
// outer edge: the window is placed by its frame's top-left corner, so that a window manager's
// title bar lies where the form says, and the frame the window gets is told to the form. A grid's
// fixed header row stays in view as the table's header. A label's text is never cut: too long for
// the label, it runs on to the next control on its row, and beyond that it wraps at its words
// (downwards as far as it needs). Each widget is named after its control.
// Thread: constructed and used on the Qt (GUI) thread; the models it reads are thread safe.
#pragma once

#include <QMargins>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/forms/form.h"

class QTimer;

namespace vyr4::qtview {

class FormView : public QWidget {
 public:
  using Post = std::function<void(std::function<void()>)>;

  FormView(forms::Form& form, Post post);
  ~FormView() override;

  // Copies every changed model into its widget now (the timer does this every 100 ms).
  void refresh();

  // Lets the next close event through (the program has decided to end).
  void allowClose() { closeAllowed_ = true; }

  // The window follows the form's visible and modal flags (a dialog shows and hides with its
  // model, above other windows when it stays on top), takes every key press of the window and posts
  // it to the form in typing order (its controls take no keyboard focus), posts a press of the
  // left button on a control (the form moves its focus there) and posts mouse moves over the
  // window and over its drag-carrying controls with their screen position and the left-button
  // state.
  void followForm();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Binding;
  void bind(forms::Control& control);
  // Mouse input of `widget` and everything inside it belongs to `control`.
  void watchMouse(QWidget* widget, forms::Control& control);
  void postMouseMove(forms::Control* sender, const QMouseEvent& event);
  void applyPlacement();
  void applyLook();
  void applyVisibility();
  void applyCursor();
  // Raises a shown window the form asked to bring to the front.
  void applyFrontRequests();
  bool shown(const forms::Control& control) const;
  // The width free to the right of `area`'s left edge before the next control beside it.
  int roomRightOf(const forms::Control& owner, const forms::Bounds& area) const;
  // Posts the window's placement to the form when the user changed it.
  void reportPlacement();
  // Tells the form the frame its shown window got when that changed; true then. The window is
  // placed again from the form once the form has taken the frame.
  bool followFrame();

  forms::Form& form_;
  Post post_;
  std::vector<std::unique_ptr<Binding>> bindings_;
  std::unordered_map<const QObject*, forms::Control*> mouseOwners_;
  std::uint64_t formRevision_ = 0;
  bool closeAllowed_ = false;
  bool followsForm_ = false;
  bool borderless_ = false;
  bool stayOnTop_ = false;
  std::uint64_t frontRequests_ = 0;
  bool applying_ = false;  // the view itself is placing the window
  QMargins frame_;         // the frame around the client area, as last seen and told to the form
  forms::Bounds reportedBounds_;
  forms::WindowState reportedState_ = forms::WindowState::kNormal;
  // Placements posted to the form and not yet applied there: until they are, the form's
  // placement is older than the window's and is not copied back.
  std::shared_ptr<std::atomic<int>> pendingReports_ = std::make_shared<std::atomic<int>>(0);
  QTimer* timer_ = nullptr;
};

}  // namespace vyr4::qtview
