// Base of every form model: a named control with bounds, an enabled and a visible flag, and
// optionally the container it sits in (a panel, or one tab sheet of a page control).
//
// The program's logic owns and changes the models on its loop thread. A view (the Qt
// window, when there is a display) reads them from its own thread: every model keeps its
// state under a small lock and counts its changes, so a view copies a model only when its
// revision moved. Thread: setters on the owner's loop thread; getters, `revision` any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vyr4::forms {

struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Bounds&) const = default;
};

enum class ControlKind {
  kLabel,
  kEdit,
  kLabeledEdit,
  kMemo,
  kListBox,
  kGrid,
  kButton,
  kCheckBox,
  kRadioButton,
  kPanel,
  kPageControl,
  kImage,
  kSpinButton,
};

class Control {
 public:
  Control(ControlKind kind, std::string name, Bounds bounds);
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  ControlKind kind() const { return kind_; }
  const std::string& name() const { return name_; }

  Bounds bounds() const;
  void setBounds(const Bounds& bounds);

  bool enabled() const;
  void setEnabled(bool enabled);

  // The control's own flag; a view also hides it while its container is hidden.
  bool visible() const;
  void setVisible(bool visible);

  // The container: a panel (page -1) or tab sheet `page` of a page control. Set once, while
  // the form is built; the container outlives the control.
  void setContainer(const Control& container, int page = -1) {
    container_ = &container;
    page_ = page;
  }
  const Control* container() const { return container_; }
  int containerPage() const { return page_; }

  // Any thread: grows by one with every change of the model.
  std::uint64_t revision() const { return revision_.load(std::memory_order_acquire); }

 protected:
  // Derived setters change their state under `lock()` and then call `touch()`.
  std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(mutex_); }
  void touch() { revision_.fetch_add(1, std::memory_order_acq_rel); }

 private:
  const ControlKind kind_;
  const std::string name_;
  mutable std::mutex mutex_;
  Bounds bounds_;
  bool enabled_ = true;
  bool visible_ = true;
  const Control* container_ = nullptr;
  int page_ = -1;
  std::atomic<std::uint64_t> revision_{1};
};

}  // namespace vyr4::forms
