// Test helper: runs a loop until a condition holds or a generous deadline passes.
#pragma once

#include <chrono>
#include <functional>

#include "platform/loop/event_loop.h"

namespace vyr4::plat::testing {

inline bool runUntil(EventLoop& loop, const std::function<bool()>& done,
                     std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    loop.runFor(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace vyr4::plat::testing
