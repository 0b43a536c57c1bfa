// The event derivation as a table: every row of the event codes with its condition met and
// not met, the rows with memory, the data-length rows, the special form and unknown codes.
#include "server/can/canscan/event_derivation.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lib/time/datetime.h"

namespace vyr4 {
namespace {

// Passed to derive as the position; every event must return it in value3, and rows 16, 17 and 22
// also return it in value1.
constexpr std::uint32_t kPos = 4440;

// A frame of `data` bytes from byte 26 on, command `command`, addresses A and B, time 2024-03-05
// 14:00; every other byte 0 unless set in `extra` (offset, value).
std::unique_ptr<canmsg40_stuct> frame(
    std::uint8_t command, std::uint16_t a, std::uint16_t b, std::vector<std::uint8_t> data,
    std::initializer_list<std::pair<int, std::uint8_t>> extra = {}) {
  auto f = std::make_unique<canmsg40_stuct>();
  // The header takes 26 bytes, so data starts at byte 26 and the length counts it; with no data
  // the length is exactly 26.
  f->setLength(static_cast<std::uint16_t>(26 + data.size()));
  f->setRxtime(*encodeDateTime({2024, 3, 5, 14, 0, 0, 0}));
  f->setAddr1(a);
  f->setAddr2(b);
  f->setCommand(command);
  for (std::size_t i = 0; i < data.size(); ++i) f->b[26 + i] = data[i];
  // Extra bytes are written after the data, so they may set header bytes or bytes past the length,
  // as in row "1 L=1".
  for (const auto& [at, value] : extra) f->b[static_cast<std::size_t>(at)] = value;
  return f;
}

struct Expect {
  std::uint16_t address;
  std::uint8_t code;
  std::uint32_t v1;
  std::uint32_t v2;
};

struct Row {
  const char* name;
  std::unique_ptr<canmsg40_stuct> frame;
  std::optional<Expect> event;
};

void checkRow(EventDerivation& d, const Row& row) {
  // Every row uses a known command, so known must be true whether or not an event is written.
  const Derived out = d.derive(*row.frame, kPos);
  EXPECT_TRUE(out.known) << row.name;
  // ASSERT returns from checkRow only, so a row whose event presence differs is reported and the
  // loop goes on with the next row.
  ASSERT_EQ(out.event.has_value(), row.event.has_value()) << row.name;
  if (!row.event) return;
  EXPECT_EQ(out.event->address, row.event->address) << row.name;
  EXPECT_EQ(out.event->code, row.event->code) << row.name;
  EXPECT_EQ(out.event->value1, row.event->v1) << row.name;
  EXPECT_EQ(out.event->value2, row.event->v2) << row.name;
  EXPECT_EQ(out.event->value3, kPos) << row.name;
  // time is always the frame's receive time, unchanged.
  EXPECT_EQ(out.event->time, row.frame->rxtime()) << row.name;
}

TEST(EventDerivation, RowsWithoutMemory) {
  const std::uint16_t A = 0x0305;
  const std::uint16_t B = 0x0407;
  // Packs year 24, month 3, day 5 and hour 14 one byte each, high to low, for the frame time
  // 2024-03-05 14:00: 0x1803050E.
  const std::uint32_t hour = (24u << 24) + (3u << 16) + (5u << 8) + 14u;
  std::vector<Row> rows;
  // Bytes 26 and 27 form value1 high byte first, 0x0102, and byte 28 gives value2 3.
  rows.push_back({"0", frame(10, A, B, {1, 2, 3}), Expect{A, 0, 0x0102, 3}});
  rows.push_back({"1", frame(29, A, B, {9, 0}), Expect{A, 1, 9, 0}});
  // The buffer holds 16 at byte 27, past the length of 27, and it reads as 0: the row yields code
  // 1 as for {9, 0}, not code 23.
  rows.push_back({"1 L=1", frame(29, A, B, {9}, {{27, 16}}), Expect{A, 1, 9, 0}});
  rows.push_back({"23", frame(29, A, B, {9, 16, 1, 2, 3, 4}), Expect{A, 23, 0x01020304, 0}});
  // Code 24 is the one row of command 29 addressed to B, not to A.
  rows.push_back({"24", frame(29, A, B, {9, 1}), Expect{B, 24, 0, 0}});
  rows.push_back({"25", frame(29, A, B, {9, 2, 1, 2, 3, 4}), Expect{A, 25, 0x01020304, 0}});
  rows.push_back({"29 other", frame(29, A, B, {9, 3}), std::nullopt});
  rows.push_back({"2", frame(150, A, B, {1, 2, 3, 4, 5, 6}), Expect{A, 2, 0x0102, 0x03040506}});
  // Code 3 needs address A to be 0 and is written for B.
  rows.push_back({"3", frame(5, 0, B, {7}), Expect{B, 3, 7, 0}});
  rows.push_back({"3 A not 0", frame(5, A, B, {7}), std::nullopt});
  rows.push_back({"4", frame(151, A, B, {0, 1, 2, 3, 4}), Expect{A, 4, 0x01020304, 0}});
  rows.push_back({"6 L=5", frame(152, A, B, {7, 1, 2, 3, 4}), Expect{A, 6, 7, 0x01020304}});
  rows.push_back({"6 L=4", frame(152, A, B, {7, 1, 2, 3}), Expect{A, 6, 7, 0}});
  // Bytes 0 and 5 give value2 261; in the next row byte 28 lies past the length, so value2 is 0
  // though the buffer holds 5 there.
  rows.push_back({"7 L=3", frame(50, A, B, {7, 0, 5}), Expect{A, 7, 7, 261}});
  rows.push_back({"7 L=2", frame(50, A, B, {7, 0}, {{28, 5}}), Expect{A, 7, 7, 0}});
  rows.push_back({"8", frame(20, A, B, {0x11}), Expect{A, 8, 0x11, 0}});
  rows.push_back({"8 no bit 4", frame(20, A, B, {0x0F}), std::nullopt});
  rows.push_back({"9 from 55, 4", frame(55, A, B, {4, 0, 0, 2, 1}), Expect{A, 9, 4, 0x0102}});
  rows.push_back({"9 from 55, 64", frame(55, A, B, {64, 1, 2}), Expect{A, 9, 64, 0x0102}});
  rows.push_back({"9 from 55, 7", frame(55, A, B, {7, 1, 2}), Expect{A, 9, 7, 0}});
  rows.push_back({"9 device 0", frame(55, 0x0300, B, {128, 1, 2}), Expect{0x0300, 9, 128, 0x0102}});
  // With sub 128 the device matters: address 0x0300 keeps 128 in value1, and 0x0305 turns it into
  // 129.
  rows.push_back({"9 device 5", frame(55, A, B, {128, 1, 2}), Expect{A, 9, 129, 0x0102}});
  rows.push_back({"9 from 57", frame(57, A, B, {97, 0, 0, 0, 0, 4, 1, 2, 3, 4}),
                  Expect{A, 9, 97, 0x01020304}});
  // The value bytes lie past the length of 32, so value2 reads 0 while the event is still written.
  rows.push_back(
      {"9 from 57, past the end", frame(57, A, B, {48, 0, 1, 2, 3, 200}), Expect{A, 9, 48, 0}});
  rows.push_back({"9 from 57, other", frame(57, A, B, {49, 0, 1, 2, 3}), std::nullopt});
  rows.push_back({"10", frame(81, A, B, {}), Expect{A, 10, 0, 0}});
  rows.push_back(
      {"14", frame(16, 0x0300, 0x04FF, {0, 0, 1, 2, 3, 4}), Expect{0x0300, 14, 0x01020304, 0}});
  // Code 14 needs the low byte of B to be 255, as in 0x04FF above.
  rows.push_back({"14 not 255", frame(16, 0x0300, 0x0400, {0, 0, 1, 2, 3, 4}), std::nullopt});
  // Byte 16 must be 1 and the first data byte picks the code: '1' gives 16, '2' 17 and '3' 22,
  // each with kPos and the packed hour.
  rows.push_back({"16", frame(201, A, B, {'1'}, {{16, 1}}), Expect{A, 16, kPos, hour}});
  rows.push_back({"17", frame(201, A, B, {'2'}, {{16, 1}}), Expect{A, 17, kPos, hour}});
  rows.push_back({"22", frame(201, A, B, {'3'}, {{16, 1}}), Expect{A, 22, kPos, hour}});
  rows.push_back({"201 b16 0", frame(201, A, B, {'1'}), std::nullopt});
  rows.push_back({"201 sub 4", frame(201, A, B, {'4'}, {{16, 1}}), std::nullopt});
  rows.push_back({"18", frame(165, A, B, {1, 2, 3, 4}, {{16, 1}}), Expect{A, 18, 0x01020304, 0}});
  rows.push_back({"18 b16 0", frame(165, A, B, {1, 2, 3, 4}), std::nullopt});
  rows.push_back({"21", frame(155, A, B, {65, 9}), Expect{A, 21, 9, 0}});
  // Code 26 goes to B, and value1 takes bytes 26 and 27 low byte first, 0x0201.
  rows.push_back({"26", frame(140, A, B, {1, 2, 3, 4, 5, 6}), Expect{B, 26, 0x0201, 0x03040506}});
  rows.push_back(
      {"28", frame(155, A, B, {97, 1, 2, 3, 4, 5, 6}), Expect{A, 28, 0x01020304, 0x0506}});
  rows.push_back({"30", frame(155, A, B, {80, 9}), Expect{A, 30, 9, 0}});
  rows.push_back({"31", frame(155, A, B, {84, 1, 2}), Expect{A, 31, 0x0102, 0}});
  rows.push_back({"155 other", frame(155, A, B, {99, 1, 2}), std::nullopt});
  for (std::uint8_t sub : {0, 1, 2, 3}) {
    const std::uint8_t codes[] = {27, 33, 34, 35};
    // The special form has both addresses 252 and byte 23 set to 255; sub 0 to 3 maps to codes 27,
    // 33, 34 and 35, and the second data byte, 17, becomes the event's address.
    rows.push_back({"special", frame(155, 252, 252, {sub, 17, 1, 2, 3, 4, 5, 6, 7, 8}, {{23, 255}}),
                    Expect{17, codes[sub], 0x01020304, 0x05060708}});
  }
  rows.push_back({"special 4", frame(155, 252, 252, {4, 17}, {{23, 255}}), std::nullopt});
  // Any other command in the special form: known, nothing written (command 71 stays enabled).
  rows.push_back({"special 71", frame(71, 252, 252, {5}, {{23, 255}}), std::nullopt});
  // Bit 0x80 in byte 4 marks a receive error: the command stays known, but no event is written.
  rows.push_back({"receive error", frame(81, A, B, {}, {{4, 0x80}}), std::nullopt});
  EventDerivation d;
  for (const Row& row : rows) checkRow(d, row);
}

TEST(EventDerivation, UnknownCodesAreNotKnown) {
  EventDerivation d;
  // Exactly eighteen commands are known, and an unknown one never yields an event.
  for (int command = 0; command < 256; ++command) {
    const Derived out =
        d.derive(*frame(static_cast<std::uint8_t>(command), 0x0101, 0x0202, {1, 2, 3, 4}), 0);
    const bool known = command == 5 || command == 8 || command == 10 || command == 16 ||
                       command == 20 || command == 29 || command == 50 || command == 55 ||
                       command == 57 || command == 71 || command == 81 || command == 140 ||
                       command == 150 || command == 151 || command == 152 || command == 155 ||
                       command == 165 || command == 201;
    EXPECT_EQ(out.known, known) << command;
    if (!known) {
      EXPECT_FALSE(out.event.has_value());
    }
  }
}

TEST(EventDerivation, RowsWithMemory) {
  // One derivation runs through all rows in order, so each row's result depends on the rows before
  // it.
  EventDerivation d;
  const std::uint16_t A = 0x0305;
  std::vector<Row> rows;
  // Code 11 is written only when the zone's state changes: a repeat of 4 in zone 0x03 writes
  // nothing, 6 does, and a new zone writes its first state.
  rows.push_back({"11 first", frame(71, A, 0, {4}), Expect{A, 11, 4, 0}});
  rows.push_back({"11 same", frame(71, 0x0309, 0, {4}), std::nullopt});  // same zone
  rows.push_back({"11 other", frame(71, A, 0, {6}), Expect{A, 11, 6, 0}});
  rows.push_back({"11 other zone", frame(71, 0x0405, 0, {6}), Expect{0x0405, 11, 6, 0}});
  // Absent bytes show as 0xFF at the top: 0xFF000201 for L=4 and 0xFF040301 for L=5, while L=6
  // fills all four bytes, low byte first, as 0x06040501.
  rows.push_back({"32 L=4", frame(155, A, 0, {0, 7, 1, 2}), Expect{A, 32, 7, 0xFF000201}});
  // A repeat for index 7 writes nothing, though its third byte differs from the row before.
  rows.push_back({"32 same", frame(155, A, 0, {0, 7, 9, 2}), std::nullopt});
  rows.push_back({"32 L=5", frame(155, A, 0, {0, 7, 1, 3, 4}), Expect{A, 32, 7, 0xFF040301}});
  rows.push_back({"32 L=6", frame(155, A, 0, {0, 7, 1, 5, 4, 6}), Expect{A, 32, 7, 0x06040501}});
  rows.push_back({"32 other index", frame(155, A, 0, {0, 8, 1, 5}), Expect{A, 32, 8, 0xFF000501}});
  // 'D' names bit 1 of device 0x0309 (zone of A, device b28): first seen, then confirmed.
  rows.push_back({"D first", frame(155, A, 0, {'D', 2, 9, 0x02, 3}), std::nullopt});
  rows.push_back(
      {"D again", frame(155, A, 0, {'D', 2, 9, 0x02, 3}), Expect{0x0309, 5, 0x02, 0x0203}});
  rows.push_back({"8 reported bit", frame(8, 0x0309, 0, {0x03}), std::nullopt});
  // Bits 0x03 hold bit 1, which 'D' already reported, so nothing is written; 0x0C brings new bits
  // and writes code 5.
  rows.push_back({"8 new bits", frame(8, 0x0309, 0, {0x0C}), Expect{0x0309, 5, 0x0C, 1}});
  for (const Row& row : rows) checkRow(d, row);

  // reset clears the memory: zone 0x03's unchanged state 6 is written again, and 'D' counts as
  // first seen once more.
  d.reset();
  checkRow(d, {"11 after reset", frame(71, A, 0, {6}), Expect{A, 11, 6, 0}});
  checkRow(d, {"D after reset", frame(155, A, 0, {'D', 2, 9, 0x02, 3}), std::nullopt});
}

// Bytes at or past the length read as 0, whatever the buffer holds there.
TEST(EventDerivation, BytesPastTheLengthReadAsZero) {
  EventDerivation d;
  auto f = frame(150, 0x0101, 0, {1, 2});
  // The length is 28, so bytes 28 to 59 lie past it; filling them with 0xEE shows value2 still
  // reads 0.
  for (int i = 28; i < 60; ++i) f->b[static_cast<std::size_t>(i)] = 0xEE;
  const Derived out = d.derive(*f, 0);
  ASSERT_TRUE(out.event.has_value());
  EXPECT_EQ(out.event->value2, 0u);
  // A frame shorter than its header: addresses and command read as 0 too.
  auto tiny = frame(150, 0x0101, 0, {});
  // A length of 20 leaves the frame shorter than its 26-byte header.
  tiny->setLength(20);
  EXPECT_FALSE(d.derive(*tiny, 0).known);  // command 0 is no known code
}

}  // namespace
}  // namespace vyr4
