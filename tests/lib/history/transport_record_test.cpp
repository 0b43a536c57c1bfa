// The byte layout of the transport record, its checksum, the decoding of transport blocks,
// the TAN of a frame and the display filter.
#include "lib/history/transport_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "history_fixtures.h"
#include "lib/history/display_filter.h"
#include "lib/history/transport_block.h"

namespace vyr4 {
namespace {

using namespace history_test;

TEST(TransportRecord, FieldsLieAtTheirOffsetsLittleEndian) {
  xtransport40 r;
  r.flags = 0x8083;
  r.tan = 0x11223344;
  r.recNo = 5;
  r.prevRec = 3;
  r.nextRec = 9;
  r.textPos = -1;
  r.station = 0x0A0B;
  r.carrierId = 0xFFFFFFFF;
  r.mark = -2;
  r.textLen = 0x0102;
  r.tagCount = 7;
  r.tagTarget = 100;
  r.blockKind = 10;
  r.lastTime = 1.5;
  const TransportBytes b = toBytes(r);
  // toBytes lays the record into its fixed byte array; each row below names a start offset and the
  // bytes expected there, least significant byte first, so flags 0x8083 shows up as 0x83, 0x80 at
  // offset 2 and lastTime 1.5 as the IEEE double 0x3FF8000000000000 reversed at offset 48.
  struct Expect {
    std::size_t at;
    std::vector<std::uint8_t> bytes;
  };
  const Expect table[] = {
      {2, {0x83, 0x80}},
      {4, {0x44, 0x33, 0x22, 0x11}},
      {8, {5, 0, 0, 0}},
      {16, {3, 0, 0, 0, 9, 0, 0, 0}},
      {24, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {48, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {76, {0x0B, 0x0A}},
      {84, {0xFE, 0xFF}},
      {88, {0xFF, 0xFF, 0xFF, 0xFF}},
      {115, {10, 0x02, 0x01}},
      {123, {7, 100, 0, 0, 0}},
  };
  for (const Expect& e : table) {
    for (std::size_t i = 0; i < e.bytes.size(); ++i) {
      EXPECT_EQ(b[e.at + i], e.bytes[i]) << "offset " << e.at + i;
    }
  }
  // Decoding into TransportFields and encoding again must give the same bytes, so the two types
  // share one layout and no field is lost on the way.
  TransportFields back;
  fromBytes(b, back);
  EXPECT_EQ(toBytes(back), b);
}

TEST(TransportRecord, ChecksumIsXorOfAllBytesButTheSecond) {
  TransportBytes b{};
  b[0] = 0x01;
  b[1] = 0xAA;  // never counts
  b[2] = 0x10;
  b[127] = 0x04;
  // Worked value: 0x01 ^ 0x10 ^ 0x04 = 0x15, and the 0xAA in byte 1 leaves it unchanged.
  EXPECT_EQ(calctrchecksum(b), 0x15);
  TransportFields r;
  fromBytes(b, r);
  // The overload on decoded fields must agree with the one on raw bytes.
  EXPECT_EQ(calctrchecksum(r), 0x15);
}

TEST(TransportRecord, PlaceholderIsMarkedClosedAndStandsAtItsPosition) {
  const TransportBytes b = placeholderRecord(42);
  TransportFields r;
  fromBytes(b, r);
  EXPECT_EQ(r.recNo, 42u);
  EXPECT_EQ(r.prevRec, 42u);
  EXPECT_EQ(r.textPos, -1);
  EXPECT_EQ(r.carrierId, 0xFFFFFFFFu);
  EXPECT_EQ(r.flags, 0x0083);
  EXPECT_EQ(r.tan, 0u);
  // A placeholder carries its own checksum in byte 1, which the checksum itself leaves out.
  EXPECT_EQ(calctrchecksum(b), b[1]);
}

// A transport block of `length` bytes: command 200, flag 0x02, sub-code '1', byte n = n.
std::unique_ptr<canmsg40_stuct> block(int length, std::uint8_t kind = 0) {
  auto f = std::make_unique<canmsg40_stuct>();
  // Each byte holds its index modulo 256, so a decoded value shows which offsets it came from: tan
  // 0x1B1C1D1E is bytes 27 to 30 read with the most significant byte first.
  for (int i = 0; i < 65533; ++i) f->b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  f->setLength(static_cast<std::uint16_t>(length));
  f->b[4] = 0x02;
  f->b[19] = 0x05;  // zone of the reporting controller
  f->b[22] = 200;
  f->b[26] = '1';
  f->b[76] = 0x05;  // same zone: no station override
  f->b[77] = kind;
  return f;
}

TEST(TransportBlock, RejectsWhatIsNoTransportBlock) {
  auto f = block(100);
  f->b[22] = 202;
  // Only command 200 with flag 0x02 in byte 4 counts; anything else comes back carrying just
  // kMarked.
  EXPECT_EQ(BlockToFDat(*f).flags, trflag::kMarked);
  f = block(100);
  f->b[4] = 0;
  EXPECT_EQ(BlockToFDat(*f).flags, trflag::kMarked);
  f = block(100);
  f->b[26] = '4';
  // Sub-code '4' gives a record equal to a default one, whose textPos is -1.
  const xtransport40 zero = BlockToFDat(*f);
  EXPECT_EQ(toBytes(zero), toBytes(xtransport40{}));
  EXPECT_EQ(zero.textPos, -1);
  // With D = length - 27, a block of D = 48 is rejected, while D = 49 is accepted but its kind
  // reads as 0 although byte 77 holds 7.
  EXPECT_EQ(BlockToFDat(*block(27 + 48)).flags, trflag::kMarked);
  const xtransport40 d49 = BlockToFDat(*block(27 + 49, 7));
  EXPECT_EQ(d49.flags, 0);
  EXPECT_EQ(d49.blockKind, 0);  // D = 49: no kind
}

TEST(TransportBlock, FillsTheFieldsFromTheBlockBytes) {
  auto f = block(120, 1);
  const xtransport40 r = BlockToFDat(*f);
  EXPECT_EQ(r.tan, 0x1B1C1D1Eu);
  // The high byte 0x05 comes from the zone in byte 76 and the low byte 0x22 from byte 34.
  EXPECT_EQ(r.station, 0x0522);
  EXPECT_EQ(r.origin, 0x1B1F);
  EXPECT_EQ(r.station2, 0x0523);
  EXPECT_EQ(r.target, 0x2021);
  EXPECT_EQ(r.blk36, 36);
  EXPECT_EQ(r.carrierId, 0x25262728u);
  EXPECT_EQ(r.blk41, 0x292Au);
  EXPECT_EQ(r.blk43, 0x2B2Cu);
  EXPECT_EQ(r.blk45, 0x2D2E2Fu);
  EXPECT_EQ(r.blk48, 0x303132u);
  EXPECT_EQ(r.blk51, 0x333435u);
  EXPECT_EQ(r.blk54, 0x363738u);
  EXPECT_EQ(r.blk57, 57);
  EXPECT_EQ(r.blk58, 58);
  EXPECT_EQ(r.blk59, 59);
  EXPECT_EQ(r.blk60, 60);
  EXPECT_EQ(r.blk73, 73);
  EXPECT_EQ(r.blk74, 0x4A4B);
  EXPECT_EQ(r.blockKind, 1);
  EXPECT_EQ(r.mode, 0);
  EXPECT_EQ(r.textPos, -1);

  // A zone that differs from byte 19 replaces the high byte of station and station2 with 0x09.
  f->b[76] = 0x09;
  const xtransport40 moved = BlockToFDat(*f);
  EXPECT_EQ(moved.station, 0x0922);
  EXPECT_EQ(moved.station2, 0x0923);
}

TEST(TransportBlock, KindDecidesTheLaterFields) {
  struct Case {
    std::uint8_t kind;
    std::uint8_t b78;
    std::uint8_t mode;
    std::uint32_t carrier2;
    std::uint32_t blk86;
  };
  // Kind 3 maps b78 0x20 to mode 0x11 and 0x40 to 0x12, kind 4 gives 0x20 whatever b78 holds, kind
  // 9 takes b78 as it is, and only kinds 5 and 9 here read carrierId2 from bytes 82 to 85, with
  // only kind 9 adding blk86 from bytes 86 to 88.
  const Case table[] = {
      {1, 0x20, 0x00, 0, 0}, {3, 0x20, 0x11, 0, 0},          {3, 0x40, 0x12, 0, 0},
      {4, 0x20, 0x20, 0, 0}, {5, 0x20, 0x20, 0x52535455, 0}, {9, 0x33, 0x33, 0x52535455, 0x565758},
  };
  for (const Case& c : table) {
    auto f = block(120, c.kind);
    f->b[78] = c.b78;
    const xtransport40 r = BlockToFDat(*f);
    EXPECT_EQ(r.mode, c.mode) << int(c.kind);
    EXPECT_EQ(r.carrierId2, c.carrier2) << int(c.kind);
    EXPECT_EQ(r.blk86, c.blk86) << int(c.kind);
  }
}

TEST(TransportBlock, TextOfKindTenOnlyWhenItLiesBehindByte92) {
  auto f = block(100, 10);
  // The length byte at 92 is accepted only when the text from byte 93 ends exactly at the block
  // length.
  f->b[92] = 7;  // 93 + 7 = 100 = L
  xtransport40 r = BlockToFDat(*f);
  EXPECT_EQ(r.text, std::string("\x5D\x5E\x5F\x60\x61\x62\x63", 7));
  EXPECT_EQ(r.blk91, 91);
  f->b[92] = 8;  // would reach into byte 92 and before
  EXPECT_EQ(BlockToFDat(*f).text, "");
  f->b[92] = 0;
  EXPECT_EQ(BlockToFDat(*f).text, "");
  // Bytes past the length read as 0, whatever the buffer holds there.
  auto shortKind = block(27 + 51, 10);
  // A kind-10 block of 78 bytes still reports its kind, but every later field reads as zero.
  r = BlockToFDat(*shortKind);
  EXPECT_EQ(r.blockKind, 10);
  EXPECT_EQ(r.mode, 0);
  EXPECT_EQ(r.carrierId2, 0u);
  EXPECT_EQ(r.blk86, 0u);
  EXPECT_EQ(r.text, "");
}

TEST(FrameTan, TakesTheTanOfTheFramesThatCarryOne) {
  auto f = std::make_unique<canmsg40_stuct>();
  for (int i = 0; i < 40; ++i) f->b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  f->setLength(40);
  struct Case {
    std::uint8_t command;
    std::uint8_t sub;
    bool carries;
    std::uint8_t type;
    std::uint32_t number;
  };
  // With bytes set to their index, command 151 takes type 27 from byte 27 and number 0x1C1D1E from
  // bytes 28 to 30; commands 165 and 21 start one byte earlier, 16 one byte later; command 200
  // carries a TAN only for some sub-codes.
  const Case table[] = {
      {151, 0, true, 27, 0x1C1D1E}, {165, 0, true, 26, 0x1B1C1D},   {21, 0, true, 26, 0x1B1C1D},
      {16, 0, true, 28, 0x1D1E1F},  {200, '3', true, 27, 0x1C1D1E}, {200, '4', false, 0, 0},
      {99, 0, false, 0, 0},
  };
  for (const Case& c : table) {
    f->b[22] = c.command;
    // Cases without a sub-code put back byte 26's own index, so commands that read their type from
    // byte 26 see 26.
    f->b[26] = c.sub ? c.sub : 26;
    const auto tan = frameTan(*f);
    ASSERT_EQ(tan.has_value(), c.carries) << int(c.command);
    if (!tan) continue;
    EXPECT_EQ(tan->type, c.type);
    EXPECT_EQ(tan->number, c.number) << int(c.command);
  }
}

TEST(DisplayFilter, ChecksCriteriaAndClasses) {
  TransportFields r;
  r.mark = -1;
  r.carrierId = 17;
  transportfilter f;
  f.filterOn = 0;
  // Result 1 means shown with the filter off or with no switch on.
  EXPECT_EQ(chkfilter(r, f), 1);
  f.filterOn = 1;
  EXPECT_EQ(chkfilter(r, f), 1);  // no switch on
  f.switches[filterswitch::kMark] = 1;
  // With the mark switch on, mark -1 fails (0) and mark 0 passes as class 2; adding a matching
  // carrier gives 3, a non-matching one drops back to 2, and allCriteria turns that mismatch into
  // 0.
  EXPECT_EQ(chkfilter(r, f), 0);
  r.mark = 0;
  EXPECT_EQ(chkfilter(r, f), 2);
  f.switches[filterswitch::kCarrier] = 1;
  f.carrier = 17;
  EXPECT_EQ(chkfilter(r, f), 3);
  f.carrier = 18;
  EXPECT_EQ(chkfilter(r, f), 2);
  f.allCriteria = 1;
  EXPECT_EQ(chkfilter(r, f), 0);

  transportfilter list;
  list.filterOn = 1;
  list.switches[filterswitch::kStationList] = 1;
  list.stationFlags[0][1] = 1;
  list.stations[0][1] = 0x0101;
  list.stationFlags[1][1] = 1;
  list.stations[1][1] = 0x0202;
  r.station2 = 0x0202;
  // Only the second list entry matches station2, which is enough for class 2 while allCriteria is
  // off.
  EXPECT_EQ(chkfilter(r, list), 2);
  list.allCriteria = 1;
  EXPECT_EQ(chkfilter(r, list), 0);  // the first entry failed before the match

  transportfilter threshold;
  threshold.filterOn = 1;
  threshold.switches[filterswitch::kThreshold] = 1;
  threshold.threshold = 3;
  r.blk59 = 0x31;
  // Raising blk59 from 0x31 to 0x41 with threshold 3 turns a reject (0) into a pass (1).
  EXPECT_EQ(chkfilter(r, threshold), 0);
  r.blk59 = 0x41;
  EXPECT_EQ(chkfilter(r, threshold), 1);
}

TEST(DisplayFilter, ShowsByClassSelectedTanAndNullTan) {
  transportfilter tanOnly;
  tanOnly.filterOn = 1;
  tanOnly.switches[filterswitch::kTan] = 1;
  tanOnly.tan = 5;
  TransportFields r;
  r.tan = 5;
  r.flags = trflag::kClosed;
  // The third argument selects a TAN and the fourth names the null TAN; 0xFFFFFFFF here selects
  // none.
  EXPECT_EQ(anzeigen(r, tanOnly, 0xFFFFFFFF, 0), 1);
  EXPECT_EQ(anzeigen(r, tanOnly, 6, 0), 1);  // last of its TAN, closed, not the null TAN
  // A record whose TAN equals the null TAN is hidden, unless kArrived is also set.
  EXPECT_EQ(anzeigen(r, tanOnly, 6, 5), 0);  // the null TAN
  r.flags |= trflag::kArrived;
  EXPECT_EQ(anzeigen(r, tanOnly, 6, 5), 1);
  r.nextRec = 3;
  // A following record means it is no longer the last of its TAN, so it is hidden.
  EXPECT_EQ(anzeigen(r, tanOnly, 6, 0), 0);
  r.tan = 9;  // fails the filter
  // A record that fails the filter is still shown when its TAN is the selected one, and hidden
  // otherwise.
  EXPECT_EQ(anzeigen(r, tanOnly, 9, 0), 1);
  EXPECT_EQ(anzeigen(r, tanOnly, 8, 0), 0);
}

}  // namespace
}  // namespace vyr4
