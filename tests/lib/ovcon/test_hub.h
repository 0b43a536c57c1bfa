// The central server's hub on its own thread for the tests, on 127.0.0.1 with a free port.
// Only this file includes the hub; the tests see the port.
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
