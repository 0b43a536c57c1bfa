// The central server's hub on its own thread for the tests, on 127.0.0.1 with a free port.
// Kept in its own file: the hub's headers are not included beside the client's.
#pragma once

#include <cstdint>
#include <memory>

#include "lib/time/clock.h"

namespace vyr4::test {

class TestHub {
 public:
  explicit TestHub(const Clock& clock);
  ~TestHub();
  // 0 until the hub listens.
  std::uint16_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vyr4::test
