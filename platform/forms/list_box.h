// A list box: lines the program shows, in its order (the scheduler host's holiday lists).
// The user only looks at them.
// Thread: `setItems` on the owner's loop thread; getters any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/control.h"

namespace vyr4::forms {

class ListBox : public Control {
 public:
  ListBox(std::string name, Bounds bounds)
      : Control(ControlKind::kListBox, std::move(name), bounds) {}

  // The lines shown; the view is told only when they changed.
  void setItems(std::vector<std::u16string> items);
  std::vector<std::u16string> items() const;

 private:
  std::vector<std::u16string> items_;
};

}  // namespace vyr4::forms
