#include "lib/can/recording_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/lib/can/can_fixtures.h"

namespace vyr4 {
namespace {

using can_test::at;
using can_test::makeFrame;

TEST(RecordingFormat, FileNames) {
  EXPECT_EQ(candbname(at(2022, 2, 17, 15, 4)), "Vyr3xCAN2022021715.CAN3");
  EXPECT_EQ(candbname(at(2022, 1, 5, 9)), "Vyr3xCAN2022010509.CAN3");
  EXPECT_EQ(candbname(at(2022, 1, 5, 23, 59, 59, 999)), "Vyr3xCAN2022010523.CAN3");
  EXPECT_EQ(candbname(at(2022, 1, 5, 23, 59, 59, 999) + 0.6 / 86400000.0),
            "Vyr3xCAN2022010600.CAN3");  // rounds to the millisecond first, as decoding does

  struct Name {
    const char* name;
    bool recording;
  } names[] = {{"Vyr3xCAN2022021715.CAN3", true},
               {"Vyr3xCAN2022021715._new.can", false},
               {"vyr3xcan2022021715.CAN3", false},
               {"Vyr3xCAN202202171.CAN3", false},
               {"Vyr3xCAN2022021715.CAN3.bak", false},
               {"Vyr3xCAN20220217AB.CAN3", false},
               {"Vyr3xCAN", false}};
  for (const Name& n : names) EXPECT_EQ(isRecordingName(n.name), n.recording) << n.name;

  struct Hour {
    const char* path;
    double hour;  // 0: no valid date and hour
  } hours[] = {
      {"/data/CAN-Data/Vyr3xCAN2022021715.CAN3", at(2022, 2, 17, 15)},
      {"2022021715.CAN3", at(2022, 2, 17, 15)},
      {"2022021715.CAN", 0},  // the ten characters in front of the last five
      {"/x/Vyr3xCANxxxx021715.CAN3", at(2007, 2, 17, 15)},  // unreadable year: 2007
      {"/x/Vyr3xCAN2022130115.CAN3", 0},
      {"/x/Vyr3xCAN2022022915.CAN3", 0},
      {"/x/Vyr3xCAN2022021724.CAN3", 0},
  };
  for (const Hour& h : hours) {
    const auto hour = hourFromRecordingPath(h.path);
    EXPECT_EQ(hour.value_or(0), h.hour) << h.path;
  }
}

TEST(RecordingFormat, RecordsOfAFrame) {
  struct Case {
    std::size_t length;
    std::size_t records;
  } cases[] = {{0, 1}, {26, 1}, {38, 1}, {39, 2}, {74, 2}, {75, 3}, {65533, 1821}};
  for (const Case& c : cases) EXPECT_EQ(recordCount(c.length), c.records) << c.length;

  auto frame = makeFrame(75, at(2022, 2, 17, 15), 3, 12, 1);
  const std::string records = can_test::recordsOf(*frame);
  ASSERT_EQ(records.size(), 120u);
  const auto* r = reinterpret_cast<const std::uint8_t*>(records.data());
  // Head: frame bytes 0-37 with kind 1, then the extra bytes.
  EXPECT_EQ(r[2], 1);
  EXPECT_EQ(std::memcmp(r, frame->b.data(), 2), 0);
  EXPECT_EQ(std::memcmp(r + 3, frame->b.data() + 3, 35), 0);
  EXPECT_EQ(r[38], 12);
  EXPECT_EQ(r[39], 1);
  // Continuation 1: frame bytes 38-73; continuation 2: byte 74, then zeros.
  EXPECT_EQ(r[40], 1);
  EXPECT_EQ(r[41], 0);
  EXPECT_EQ(r[42], 0x80);
  EXPECT_EQ(std::memcmp(r + 44, frame->b.data() + 38, 36), 0);
  EXPECT_EQ(r[80], 2);
  EXPECT_EQ(r[82], 0x80);
  EXPECT_EQ(r[84], frame->b[74]);
  EXPECT_EQ(std::string(records.data() + 85, 35), std::string(35, '\0'));
}

TEST(RecordingFormat, AssemblerTakesOnlyTheExpectedContinuations) {
  auto frame = makeFrame(75, at(2022, 2, 17, 15), 3, 12, 1);
  const std::string records = can_test::recordsOf(*frame);
  const auto* r = reinterpret_cast<const std::uint8_t*>(records.data());

  auto read = std::make_unique<canmsg40_stuct>();
  std::memcpy(read->b.data(), r, 40);
  RecordAssembler assembler;
  ASSERT_TRUE(assembler.begin(*read));
  EXPECT_EQ(read->controller(), 12);
  EXPECT_EQ(read->line(), 1);
  EXPECT_EQ(assembler.missing(), 2u);
  EXPECT_FALSE(assembler.add(*read, r + 80));  // sequence 2 before 1
  EXPECT_FALSE(assembler.add(*read, r));       // a head record
  EXPECT_TRUE(assembler.add(*read, r + 40));
  EXPECT_TRUE(assembler.add(*read, r + 80));
  EXPECT_FALSE(assembler.add(*read, r + 80));  // nothing more is taken
  EXPECT_EQ(assembler.missing(), 0u);
  read->setKind(0);
  EXPECT_TRUE(can_test::sameFrame(*read, *frame));
  EXPECT_EQ(read->b[75], 0);  // bytes beyond the length stay untouched by the last record

  // A head whose length reaches the extra bytes cannot be put together.
  read->b[0] = 0xFE;
  read->b[1] = 0xFF;
  read->b[2] = 1;
  EXPECT_FALSE(assembler.begin(*read));
}

}  // namespace
}  // namespace vyr4
