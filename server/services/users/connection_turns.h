// Serving the hub connections in turn: each pass over them starts behind the connection
// served last, so a client that asks again and again never holds back another's answers.
// Thread: plain function; the caller's.
#pragma once

#include <cstddef>

namespace vyr4::users {

inline constexpr int kTurnConnections = 1000;  // hub connection numbers 0..999

// The first connection from `scan` on, going round, for which `waiting(c)` holds, with `scan`
// moved behind it; -1 when none waits.
template <class Waiting>
int TakeTurn(int& scan, Waiting&& waiting) {
  for (int k = 0; k < kTurnConnections; ++k) {
    const int c = (scan + k) % kTurnConnections;
    if (!waiting(static_cast<std::size_t>(c))) continue;
    scan = (c + 1) % kTurnConnections;
    return c;
  }
  return -1;
}

}  // namespace vyr4::users
