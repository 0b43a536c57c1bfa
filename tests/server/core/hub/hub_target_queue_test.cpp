#include "server/core/hub/hub_target_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/server/core/hub/hub_test_util.h"

namespace vyr4 {
namespace {

using hubtest::Bytes;

// The ring's bytes, taken out.
std::string Drain(HubRing& ring) {
  std::string out;
  while (!ring.Empty()) {
    const auto part = ring.ReadableSpan();
    out.append(part.begin(), part.end());
    ring.Consume(part.size());
  }
  return out;
}

// Frames larger than the queue's blocks and the ring go in whole and come out in order, as
// the ring makes room; the budget counts what waits, per queue and for all queues.
TEST(HubTargetQueue, FramesComeOutInOrderAsTheRingMakesRoomWithinTheBudget) {
  HubQueueBudget budget(300000, 400000);
  HubTargetQueue a, b;
  HubRing ring;
  ASSERT_TRUE(ring.Allocate());
  std::string expected;
  for (int i = 0; i < 3; ++i) {
    const std::string head = "head" + std::to_string(i);
    const std::string rest(90000 + i, static_cast<char>('a' + i));  // beyond one block
    ASSERT_TRUE(a.Push(Bytes(head), Bytes(rest), budget));
    expected += head + rest;
  }
  EXPECT_EQ(a.Size(), expected.size());
  EXPECT_EQ(budget.Used(), expected.size());
  EXPECT_FALSE(a.Push(Bytes(std::string(30000, 'x')), {}, budget)) << "past its own limit";
  ASSERT_TRUE(b.Push(Bytes(std::string(120000, 'y')), {}, budget));
  EXPECT_FALSE(b.Push(Bytes(std::string(10000, 'y')), {}, budget)) << "past the limit of all";

  std::string out;
  ASSERT_TRUE(ring.Append(Bytes(std::string(100000, '-'))));
  EXPECT_EQ(a.MoveTo(ring, budget), HubRing::kCapacity - 100000);  // only the room there is
  out += Drain(ring).substr(100000);
  while (!a.Empty()) {
    ASSERT_GT(a.MoveTo(ring, budget), 0u);
    out += Drain(ring);
  }
  EXPECT_TRUE(out == expected) << "bytes lost, doubled or out of order";
  EXPECT_EQ(budget.Used(), 120000u);
  b.Clear(budget);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(budget.Used(), 0u);
  EXPECT_EQ(a.MoveTo(ring, budget), 0u);
}

// The process's resident memory.
std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// What a full queue held goes back to the system once it has emptied, whether its bytes moved
// on into the ring or were dropped with the connection.
TEST(HubTargetQueue, ItsMemoryGoesBackToTheSystemWhenItEmpties) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::vector<std::uint8_t> frame(60000, 'q');
  for (const bool movedOn : {true, false}) {
    SCOPED_TRACE(movedOn ? "moved on" : "dropped");
    HubQueueBudget budget(64 * kMiB, 64 * kMiB);
    HubTargetQueue queue;
    HubRing ring;
    ASSERT_TRUE(ring.Allocate());
    const std::size_t before = ResidentBytes();
    while (queue.Push(frame, {}, budget)) {
    }
    ASSERT_GT(queue.Size(), 60 * kMiB);
    ASSERT_GT(ResidentBytes(), before + 48 * kMiB);
    if (movedOn) {
      while (queue.MoveTo(ring, budget) > 0) ring.Discard();
    } else {
      queue.Clear(budget);
    }
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(budget.Used(), 0u);
    // (A sanitizer keeps an eighth of what was mapped as its shadow.)
    EXPECT_LT(ResidentBytes(), before + 16 * kMiB);
  }
}

}  // namespace
}  // namespace vyr4
