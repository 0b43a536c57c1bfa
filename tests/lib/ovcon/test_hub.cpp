#include "test_hub.h"

#include <gtest/gtest.h>

#include "server/core/hub/ovano_cs.h"

namespace vyr4::test {

struct TestHub::Impl {
  explicit Impl(const Clock& clock) : hub({}, clock) {}
  TVyr4OvanoCS hub;
};

TestHub::TestHub(const Clock& clock) : impl_(std::make_unique<Impl>(clock)) {
  impl_->hub.Init(HubConfig{0, 0, "127.0.0.1"});
  EXPECT_TRUE(impl_->hub.Start());
}

// Defined here, where Impl is complete, because unique_ptr's deleter needs the full type.
TestHub::~TestHub() = default;

std::uint16_t TestHub::port() const {
  return impl_->hub.HubPort();
}

}  // namespace vyr4::test
