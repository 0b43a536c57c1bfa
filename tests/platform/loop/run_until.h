// Test helper: runs a loop until a condition holds or a deadline only a hang misses passes.
#pragma once

#include <chrono>
#include <functional>

#include "platform/loop/event_loop.h"
#include "tests/fixtures/hang_deadline.h"

namespace vyr4::plat::testing {

inline bool runUntil(EventLoop& loop, const std::function<bool()>& done,
                     std::chrono::milliseconds deadline = test::kHangDeadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    loop.runFor(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace vyr4::plat::testing
