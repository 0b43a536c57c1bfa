// A form (window) model: component name, caption, outer bounds and window state, and the
// controls it shows. A concrete form owns its controls as members and registers them in the
// order a view should stack them. Closing is a request the program handles on its loop.
// Thread: setters and `requestClose` on the owner's loop thread; getters any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/forms/control.h"

namespace vyr4::forms {

enum class WindowState { kNormal = 0, kMinimized = 1, kMaximized = 2 };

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

  WindowState windowState() const;
  void setWindowState(WindowState state);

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

  const std::string name_;
  mutable std::mutex mutex_;
  std::u16string caption_;
  Bounds bounds_;
  WindowState state_ = WindowState::kNormal;
  std::uint64_t revision_ = 1;
  std::vector<Control*> controls_;
  std::function<void()> onClose_;
};

}  // namespace vyr4::forms
