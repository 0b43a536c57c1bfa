#include "server/can/devstate/device_tables.h"

#include <gtest/gtest.h>

namespace vyr4::devstate {
namespace {

// The records of a zone get their initial content when the zone is first used, so a fresh
// table costs memory only for the zones in use; what a record reads never depends on that.
TEST(DeviceStateTables, RecordsReadAsTheirInitialContentAndOnlyUsedZonesAreStarted) {
  const auto t = DeviceStateTables::Create();
  for (std::size_t a = 0; a < kAddresses; ++a)
    ASSERT_FALSE(t->Valid(static_cast<std::uint16_t>(a)));
  for (std::size_t zone = 0; zone < 256; ++zone) {
    EXPECT_FALSE(t->status.ZoneUsed(zone * 256)) << "a validity scan starts no zone " << zone;
  }

  for (const std::uint16_t a : {0x0000, 0x0305, 0x03FF, 0x8001, 0xFFFF}) {
    const vyr4xstatus_stuct& s = t->status[a];
    EXPECT_EQ(s.usedlen(), kStatusUsedLength) << a;
    EXPECT_EQ(s.u16(status_field::kAddress), a);
    EXPECT_EQ(s.u8(status_at::kAirUnitMark), 255);
    EXPECT_EQ(s.u32(status_at::kZoneValue), 0u);
    EXPECT_EQ(t->slot[a], vyr4xslotinfo_stuct{}) << a;
  }
  EXPECT_TRUE(t->status.ZoneUsed(0x0300));
  EXPECT_FALSE(t->status.ZoneUsed(0x0400));

  t->status[0x0412].set_u8(status_at::kState, 7);
  t->slot[0x0412].set_u8(slot_at::kMask, 1);
  EXPECT_EQ(t->status[0x0412].u8(status_at::kState), 7);
  EXPECT_EQ(t->status[0x0413].u16(status_field::kAddress), 0x0413) << "its neighbours started too";
  EXPECT_EQ(t->slot[0x0412].u8(slot_at::kMask), 1);
  EXPECT_EQ(t->slot[0x0512], vyr4xslotinfo_stuct{});
}

// The per-address marks and counters start at zero without being written (zero pages) and
// keep what is written to them; the mark count follows the marks the sweep can reach.
TEST(DeviceStateTables, AddressMarksStartClearAndKeepTheirCount) {
  const auto t = DeviceStateTables::Create();
  for (std::size_t a = 0; a < kAddresses; ++a) {
    ASSERT_EQ(t->deviceChanged[a], 0) << a;
    ASSERT_EQ(t->deviceDest[a], 0) << a;
    ASSERT_EQ(t->silentCount[a], 0u) << a;
    ASSERT_EQ(t->twinFlags[a], 0) << a;
  }
  EXPECT_EQ(t->marks, 0u);
  EXPECT_EQ(t->zoneValues[7], kNoZoneValue);

  t->MarkDevice(0x0305, 12);
  t->MarkDevice(0x0305, 13);  // once marked, counted once
  t->MarkDevice(0x0001);      // outside the sweep: kept, not counted
  t->silentCount[0xFFFF] = 9;
  t->twinFlags[0x0305] = 3;
  EXPECT_EQ(t->marks, 1u);
  EXPECT_EQ(t->deviceDest[0x0305], 13);
  EXPECT_EQ(t->deviceChanged[0x0001], 1);
  EXPECT_EQ(t->silentCount[0xFFFF], 9u);
  EXPECT_EQ(t->twinFlags[0x0305], 3);
  t->ClearDevice(0x0305);
  EXPECT_EQ(t->marks, 0u);
  EXPECT_EQ(t->deviceDest[0x0305], 0);
}

}  // namespace
}  // namespace vyr4::devstate
