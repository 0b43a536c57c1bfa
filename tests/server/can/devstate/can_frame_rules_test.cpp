/*
 * Checks how HandleCanFrame turns single frames into device-state table contents. Each test starts
 * from fresh DeviceStateTables and builds frames with CanFrame from a command, an address, a
 * second 16-bit field and data bytes. It then reads back status and slot record bytes, zone
 * values, zone slot indices and the change marks. ClearMarks resets every device and zone mark
 * between steps, so a following expectation sees only what the next frame marked.
 */
#include "server/can/devstate/can_frame_rules.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/server/can/devstate/devstate_test_util.h"

namespace vyr4::test {
namespace {

using namespace devstate;

class CanFrameRules : public ::testing::Test {
 protected:
  // Every frame goes through the same entry point as production frames, with the fixture's tables
  // as state.
  void Apply(const canmsg40_stuct& frame) { HandleCanFrame(t, frame); }
  // Status frame of device `address` itself with five data bytes.
  void OwnStatus(std::uint16_t address, std::initializer_list<int> data = {1, 2, 3, 4, 5}) {
    Apply(CanFrame(2, address, 0, data));
  }
  // A device counts as marked when its deviceChanged entry is nonzero.
  bool Marked(std::uint16_t address) const { return t.deviceChanged[address] != 0; }
  void ClearMarks() {
    // The loop covers all kAddresses devices and all kZones zones, so t.marks returns to zero.
    for (std::size_t a = 0; a < kAddresses; ++a) t.ClearDevice(static_cast<std::uint16_t>(a));
    for (std::size_t z = 0; z < kZones; ++z) t.ClearZone(static_cast<std::uint8_t>(z));
  }
  // Reads one byte of a device's status record at byte offset `at`.
  std::uint8_t S(std::uint16_t address, std::size_t at) const { return t.status[address].u8(at); }

  // `tables` is declared before `t`, so it is built first and `t` can bind to it. Each test gets
  // its own tables, so no marks or records carry over between tests.
  std::unique_ptr<DeviceStateTables> tables = DeviceStateTables::Create();
  DeviceStateTables& t = *tables;
};

TEST_F(CanFrameRules, InitialRecords) {
  // A fresh status record has used length 132, holds its own address at offset 4 and has 255 in
  // byte 11, yet is not valid.
  EXPECT_EQ(t.status[0x0305].usedlen(), 132);
  EXPECT_EQ(t.status[0x0305].u16(4), 0x0305);
  EXPECT_EQ(S(0x0305, 11), 255);
  EXPECT_FALSE(t.Valid(0x0305));
  EXPECT_EQ(t.zoneValues[7], kNoZoneValue);
  EXPECT_EQ(t.marks, 0u);
}

TEST_F(CanFrameRules, StatusOfADeviceFillsItsRecordOnceAndTheRepeatMarksNothing) {
  // The five data bytes land out of order. Data 0 goes to byte 6, data 3 to byte 7, data 1 to 8,
  // data 2 to 9 and data 4 to 10, as the checks below trace.
  Apply(CanFrame(2, 0x0305, 0, {0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(S(0x0305, 0), 1);
  EXPECT_TRUE(t.Valid(0x0305));
  EXPECT_EQ(S(0x0305, 6), 0x11);
  EXPECT_EQ(S(0x0305, 7), 0x44);
  EXPECT_EQ(S(0x0305, 8), 0x22);
  EXPECT_EQ(S(0x0305, 9), 0x33);
  EXPECT_EQ(S(0x0305, 10), 0x55);
  EXPECT_EQ(t.slot[0x0305].u8(0), 1);
  // The slot record is 394 bytes long and carries the device address at offset 392.
  EXPECT_EQ(t.slot[0x0305].usedlen(), 394);
  EXPECT_EQ(t.slot[0x0305].u16(392), 0x0305);
  EXPECT_TRUE(Marked(0x0305));
  EXPECT_EQ(t.slot[0x0305].flags() & 1, 1) << "the slot record changed too";
  ClearMarks();
  // An identical second frame changes no byte, so no mark is set.
  Apply(CanFrame(2, 0x0305, 0, {0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_FALSE(Marked(0x0305));
  // Two data bytes: bytes 7 to 9 stay, byte 10 becomes 0.
  Apply(CanFrame(73, 0x0305, 0, {0x66, 0x77}));
  EXPECT_EQ(S(0x0305, 6), 0x66);
  EXPECT_EQ(S(0x0305, 7), 0x44);
  EXPECT_EQ(S(0x0305, 10), 0);
  EXPECT_TRUE(Marked(0x0305));
  // Address 0x03F0 gets no record at all.
  Apply(CanFrame(2, 0x03F0, 0, {1}));
  EXPECT_FALSE(t.Valid(0x03F0)) << "device 240 is ignored";
}

TEST_F(CanFrameRules, ThreeReportsFromDeviceZeroMarkADeviceSilentUntilItAnswersTwice) {
  // Each report from 0x0300 names 0x0307 in the second field. Before each report bit 0x80 of byte
  // 1 is still clear; after the third the byte reads 0x81.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(S(0x0307, 1) & 0x80, 0) << i;
    Apply(CanFrame(2, 0x0300, 0x0307, {0}));
  }
  EXPECT_EQ(S(0x0307, 1), 0x81);
  OwnStatus(0x0307);
  EXPECT_EQ(S(0x0307, 1), 0x81) << "the count was 3: the first own frame only resets it";
  // Only the second own status frame clears bit 0x80, leaving 0x01.
  OwnStatus(0x0307);
  EXPECT_EQ(S(0x0307, 1), 0x01);
}

TEST_F(CanFrameRules, Zone255InAReportOfDeviceZeroMeansTheSendersZone) {
  // The second field 0xFF09 is read as zone 3 (the sender's) with device 9, so 0x0309 becomes
  // valid and 0xFF09 does not.
  Apply(CanFrame(2, 0x0300, 0xFF09, {0}));
  EXPECT_TRUE(t.Valid(0x0309));
  EXPECT_FALSE(t.Valid(0xFF09));
}

TEST_F(CanFrameRules, ZoneValueReachesEveryValidDeviceOfTheZoneOnlyWhenNew) {
  OwnStatus(0x0301);
  OwnStatus(0x03FF);
  OwnStatus(0x0405);
  ClearMarks();
  // The four data bytes form a little-endian value, {4,3,2,1} giving 0x01020304. It is stored in
  // the zone table and at status offset 128 of each valid device of zone 3, including 0x03FF.
  Apply(CanFrame(71, 0x0300, 0, {4, 3, 2, 1}));
  EXPECT_EQ(t.zoneValues[3], 0x01020304u);
  EXPECT_TRUE(t.zoneChanged[3]);
  EXPECT_EQ(t.status[0x0301].u32(128), 0x01020304u);
  EXPECT_EQ(t.status[0x03FF].u32(128), 0x01020304u);
  EXPECT_TRUE(Marked(0x0301) && Marked(0x03FF));
  EXPECT_FALSE(Marked(0x0302)) << "not valid";
  EXPECT_FALSE(Marked(0x0405)) << "another zone";
  ClearMarks();
  // A different sender in zone 3 repeats the value; because it is unchanged, nothing is marked.
  Apply(CanFrame(71, 0x0307, 0, {4, 3, 2, 1}));
  EXPECT_EQ(t.marks, 0u) << "the same value changes nothing";
}

TEST_F(CanFrameRules, ZoneValueFiveClearsTheMovedMasksOfTheZone) {
  Apply(CanFrame(8, 0x0302, 0, {0x0F, 0, 0, 0}));
  // A second device's command 8 in the same zone moves 0x0302's mask from offset 80 to offset 124.
  Apply(CanFrame(8, 0x0305, 0, {0x30, 0, 0, 0}));
  ASSERT_EQ(t.status[0x0302].u32(124), 0x0Fu);
  // A zone value with low byte 5 clears offset 124 for the zone.
  Apply(CanFrame(71, 0x0300, 0, {5, 0, 0, 0}));
  EXPECT_EQ(t.status[0x0302].u32(124), 0u);
  Apply(CanFrame(8, 0x0306, 0, {0x01, 0, 0, 0}));
  ASSERT_EQ(t.status[0x0305].u32(124), 0x30u);
  // Value 0x0105 still has low byte 5, which the zone already held, so the mask 0x30 moved from
  // 0x0305 stays.
  Apply(CanFrame(71, 0x0300, 0, {5, 1, 0, 0}));
  EXPECT_EQ(t.status[0x0305].u32(124), 0x30u) << "the low byte was 5 already";
}

TEST_F(CanFrameRules, Command8MasksAndTheirMoveInTheZone) {
  // Data bytes b26 to b31 here are 0x0F, 0x99, 0xF0, 0, 0xAA, 0xBB; b27 does not appear in either
  // stored mask.
  Apply(CanFrame(8, 0x0305, 0, {0x0F, 0x99, 0xF0, 0, 0xAA, 0xBB}));
  EXPECT_EQ(t.status[0x0305].u32(80), 0x0Fu) << "b29 = 0 uses only b26 and b28";
  EXPECT_EQ(t.status[0x0305].u32(84), 0xF0u);
  Apply(CanFrame(8, 0x0305, 0, {0x0F, 0x99, 0xF0, 16, 0xAA, 0xBB}));
  // With b29 = 16, b30 and b31 go in above b26 and b28 at bits 8 to 15.
  EXPECT_EQ(t.status[0x0305].u32(80), 0xAA0Fu);
  EXPECT_EQ(t.status[0x0305].u32(84), 0xBBF0u);
  Apply(CanFrame(8, 0x0305, 0, {0x01, 0, 0x02, 48, 0x80, 0x40}));
  EXPECT_EQ(t.status[0x0305].u32(80), 0x80000001u);
  // With b29 = 48, b30 lands at bits 24 to 31. Offset 120 holds the OR of every value written at
  // 84: 0xF0 | 0xBBF0 | 0x40000002 = 0x4000BBF2.
  EXPECT_EQ(t.status[0x0305].u32(120), 0x4000BBF2u);
  ClearMarks();
  // A mask from another device of zone 3 moves 0x0305's mask from 80 to 124 and marks 0x0305.
  Apply(CanFrame(8, 0x0309, 0, {0x04, 0, 0, 0}));
  EXPECT_EQ(t.status[0x0305].u32(80), 0u);
  EXPECT_EQ(t.status[0x0305].u32(124), 0x80000001u);
  EXPECT_TRUE(Marked(0x0305));
  EXPECT_EQ(t.status[0x0309].u32(80), 4u);
  Apply(CanFrame(8, 0x030A, 0, {0, 0, 0, 0}));
  EXPECT_EQ(t.status[0x0309].u32(80), 4u) << "a zero mask moves nothing";
  Apply(CanFrame(8, 0x030B, 0x0001, {0x08, 0, 0, 0}));
  EXPECT_EQ(t.status[0x030B].u32(80), 0u) << "b20 != 0 is ignored";
}

TEST_F(CanFrameRules, Command155SubCodes) {
  // Subcode 'F' with code 35 sets bit 3 both at offset 92 and at offset 116; code 40 changes
  // nothing.
  Apply(CanFrame(155, 0x0305, 0, {'F', 35, 1}));
  EXPECT_EQ(t.status[0x0305].u32(92), 1u << 3);
  EXPECT_EQ(t.status[0x0305].u32(116), 1u << 3);
  ClearMarks();
  Apply(CanFrame(155, 0x0305, 0, {'F', 40, 1}));
  EXPECT_EQ(t.marks, 0u);
  Apply(CanFrame(155, 0x0305, 0, {'F', 35, 0}));
  EXPECT_EQ(t.status[0x0305].u32(92), 0u);
  EXPECT_EQ(t.status[0x0305].u32(116), 1u << 3) << "ever set stays";

  // Subcode 0 with code 33 writes the four bytes little-endian into entry 7 at offset 14 + 4 * 7
  // and sets bit 7 of the mask at offset 12.
  Apply(CanFrame(155, 0x0305, 0, {0, 33, 0xA1, 0xA2, 0xA3, 0xA4}));
  EXPECT_EQ(t.status[0x0305].u16(12), 1u << 7);
  EXPECT_EQ(t.status[0x0305].u32(14 + 4 * 7), 0xA4A3A2A1u);
  Apply(CanFrame(155, 0x0305, 0, {0, 8, 0xB1, 0xB2}));
  EXPECT_EQ(t.status[0x0305].u16(12), 1u << 7) << "index 8 is written without a mask bit";
  EXPECT_EQ(t.status[0x0305].u32(14 + 4 * 8), 0x0000B2B1u)
      << "b30 only with more than 4 data bytes";
  ClearMarks();
  // Code 100 writes nothing, so no mark appears.
  Apply(CanFrame(155, 0x0305, 0, {0, 100, 1, 2, 3, 4}));
  EXPECT_EQ(t.marks, 0u);

  // Subcode 'D' addresses device 9 of the sender's zone, 0x0309. It writes the mask 5 at offset 80
  // and 0x77 at bytes 100 and 102, leaves byte 101 at 0 and puts 3 into byte 108.
  Apply(CanFrame(155, 0x0305, 0, {'D', 0x10, 9, 0x05, 0x77}));
  EXPECT_EQ(t.status[0x0309].u32(80), 5u);
  EXPECT_EQ(S(0x0309, 100), 0x77);
  EXPECT_EQ(S(0x0309, 102), 0x77);
  EXPECT_EQ(S(0x0309, 101), 0);
  EXPECT_EQ(S(0x0309, 108), 3);
  Apply(CanFrame(155, 0x0305, 0, {'G', 9, 0x42}));
  EXPECT_EQ(S(0x0309, 110), 0x42);
  // Subcode '8' writes into the slot record of 0x0301: 0x8001 at offset 4, 0x01000000 into entries
  // 0 and 15, and 0xFFFFFFFF into entry 1.
  Apply(CanFrame(155, 0x0305, 0, {'8', 0x80, 0x01}));
  EXPECT_EQ(t.slot[0x0301].u32(4), 0x8001u);
  EXPECT_EQ(t.slot[0x0301].u32(8), 0x01000000u);
  EXPECT_EQ(t.slot[0x0301].u32(8 + 4), 0xFFFFFFFFu);
  EXPECT_EQ(t.slot[0x0301].u32(8 + 4 * 15), 0x01000000u);
}

TEST_F(CanFrameRules, Command10SlotEntries) {
  // Index byte 254 selects slot entry 31, and the value is built from data bytes 1, 0, 2 and 4 as
  // 0x44331122. The mask at offset 4 gets bit 31, and the receive time is stored as an 8-byte
  // double at 136 + 8 * 31.
  canmsg40_stuct f = CanFrame(10, 0x0305, 0, {0x11, 0x22, 0x33, 254, 0x44});
  f.setRxtime(46000.25);
  Apply(f);
  EXPECT_EQ(t.slot[0x0305].u32(8 + 4 * 31), 0x44331122u);
  EXPECT_EQ(t.slot[0x0305].u32(4), 0x80000000u);
  double time = 0;
  std::memcpy(&time, t.slot[0x0305].bytes.data() + 136 + 8 * 31, 8);
  EXPECT_EQ(time, 46000.25);
  ClearMarks();
  Apply(f);
  EXPECT_TRUE(Marked(0x0305)) << "the same value counts as changed";
  ClearMarks();
  // Index 40 and sender 0x0300 both leave every mark untouched.
  Apply(CanFrame(10, 0x0305, 0, {1, 2, 3, 40, 4}));
  Apply(CanFrame(10, 0x0300, 0, {1, 2, 3, 4, 4}));
  EXPECT_EQ(t.marks, 0u);
}

TEST_F(CanFrameRules, Command5MarksOneDevicePerZoneAndItsSlotIndex) {
  // A report from 0x0300 naming 0x0304 with value 40 sets zone 3's slot index to 31 and byte 78 of
  // 0x0304 to 1.
  Apply(CanFrame(5, 0x0300, 0x0304, {40}));
  EXPECT_EQ(t.zoneSlotIndex[3], 31);
  EXPECT_EQ(S(0x0304, 78), 1);
  // Marking 0x0306 takes byte 78 off 0x0304, so one device per zone holds it.
  Apply(CanFrame(5, 0x0300, 0x0306, {2}));
  EXPECT_EQ(S(0x0304, 78), 0);
  EXPECT_EQ(S(0x0306, 78), 1);
  // A frame of the device itself with 0x08 sets byte 3 of slot entry 2 to 0xFF.
  Apply(CanFrame(5, 0x0307, 0, {0x08}));
  EXPECT_EQ(t.slot[0x0307].u8(8 + 4 * 2 + 3), 0xFF);
  // From device 0 the zone is B's.
  Apply(CanFrame(5, 0x0400, 0x0502, {7}));
  EXPECT_EQ(t.zoneSlotIndex[5], 7);
  EXPECT_EQ(t.zoneSlotIndex[4], 0);
}

TEST_F(CanFrameRules, BytesPastTheLengthReadAsZero) {
  // A long frame leaves bytes in a reused buffer; the short one must not take them.
  canmsg40_stuct f = CanFrame(2, 0x0305, 0, {1, 2, 3, 4, 5, 6});
  Apply(f);
  f.setAddr1(0x0306);
  // Length 27 leaves just data byte 0, so bytes 7 to 10 must read 0 although the buffer still
  // holds 2 to 6.
  f.setLength(27);
  Apply(f);
  EXPECT_EQ(S(0x0306, 6), 1);
  EXPECT_EQ(S(0x0306, 7), 0);
  EXPECT_EQ(S(0x0306, 10), 0);
  // A frame cut inside its header names nothing.
  canmsg40_stuct cut = CanFrame(2, 0x0305, 0, {9});
  // Length 20 is below the 26-byte header, so not even the address counts.
  cut.setLength(20);
  ClearMarks();
  Apply(cut);
  EXPECT_EQ(t.marks, 0u);
}

}  // namespace
}  // namespace vyr4::test
