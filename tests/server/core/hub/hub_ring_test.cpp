#include "server/core/hub/hub_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace vyr4 {
namespace {

std::vector<std::uint8_t> Seq(std::size_t n, std::uint8_t first = 0) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(HubRing, AppendsWholeChunksOnlyAndKeepsOneByteFree) {
  HubRing ring;
  ASSERT_TRUE(ring.Allocate());
  EXPECT_FALSE(ring.Append(Seq(HubRing::kSize - 1 + 1)));  // would fill the ring exactly
  EXPECT_TRUE(ring.Empty());
  EXPECT_TRUE(ring.Append(Seq(HubRing::kSize - 2)));  // leaves two bytes free
  EXPECT_FALSE(ring.Append(Seq(2)));                  // would leave none
  EXPECT_EQ(ring.Backlog(), HubRing::kSize - 2);
  EXPECT_TRUE(ring.Append(Seq(1)));  // leaves one
  EXPECT_EQ(ring.Free(), 0u);
  EXPECT_FALSE(ring.Empty());
}

TEST(HubRing, WrapsAroundTheEnd) {
  HubRing ring;
  ASSERT_TRUE(ring.Allocate());
  ASSERT_TRUE(ring.Append(Seq(HubRing::kSize - 10)));
  ring.Consume(HubRing::kSize - 10);
  const auto chunk = Seq(30, 7);
  ASSERT_TRUE(ring.Append(chunk));
  // The readable span stops at the end of the storage; the rest follows from the start.
  EXPECT_EQ(ring.ReadableSpan().size(), 10u);
  std::vector<std::uint8_t> out(30);
  ring.Peek(0, out);
  EXPECT_EQ(out, chunk);
  EXPECT_EQ(ring.PeekByte(12), chunk[12]);
  // Bytes rewritten in place across the end land on both sides of it.
  const std::vector<std::uint8_t> patch = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  ring.Overwrite(7, patch);
  auto patched = chunk;
  std::copy(patch.begin(), patch.end(), patched.begin() + 7);
  ring.Peek(0, out);
  EXPECT_EQ(out, patched);
  ring.Consume(10);
  EXPECT_EQ(ring.ReadableSpan().size(), 20u);
  EXPECT_EQ(ring.ReadableSpan()[0], patched[10]);
}

TEST(HubRing, WritableSpanIsBoundedByFreeSpaceAndTheEnd) {
  HubRing ring;
  EXPECT_TRUE(ring.WritableSpan().empty());  // nothing mapped yet
  ASSERT_TRUE(ring.Allocate());
  EXPECT_EQ(ring.WritableSpan().size(), HubRing::kCapacity);
  ring.CommitWrite(100);
  ring.Consume(100);
  EXPECT_EQ(ring.WritableSpan().size(), HubRing::kSize - 100);  // up to the end of storage
  ring.CommitWrite(HubRing::kSize - 100);
  EXPECT_EQ(ring.WritableSpan().size(), 99u);  // wrapped: up to one byte before the reader
}

TEST(HubRing, AllocateAgainStartsEmptySoAReusedNumberGetsNoStaleBytes) {
  HubRing ring;
  ASSERT_TRUE(ring.Allocate());
  ASSERT_TRUE(ring.Append(Seq(50)));
  ASSERT_TRUE(ring.Allocate());
  EXPECT_TRUE(ring.Empty());
  ASSERT_TRUE(ring.Append(Seq(5)));
  ring.Release();
  EXPECT_FALSE(ring.Allocated());
  EXPECT_EQ(ring.Backlog(), 0u);
  EXPECT_FALSE(ring.Append(Seq(1)));  // a released ring takes nothing
}

}  // namespace
}  // namespace vyr4
