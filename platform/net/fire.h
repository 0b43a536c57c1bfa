// Calls an owner's event handler through a copy, so the owner may replace the handlers or
// destroy the component inside the call (platform inside).
#pragma once

#include <utility>

namespace vyr4::plat {

template <typename Handler, typename... Args>
void fire(const Handler& handler, Args&&... args) {
  if (!handler) return;
  Handler copy = handler;
  copy(std::forward<Args>(args)...);
}

}  // namespace vyr4::plat
