/*
 * Stores lines under the control's lock and calls touch only when the new list differs from the
 * old.
 */
#include "platform/forms/list_box.h"

#include <utility>

namespace vyr4::forms {

void ListBox::setItems(std::vector<std::u16string> items) {
  {
    auto guard = lock();
    if (items == items_) return;
    items_ = std::move(items);
  }
  touch();
}

std::vector<std::u16string> ListBox::items() const {
  auto guard = lock();
  return items_;
}

}  // namespace vyr4::forms
