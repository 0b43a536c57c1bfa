/*
 * Pins the byte layout of the fixed-size graphics record. ReadGfxData takes little-endian fields
 * from fixed offsets and WriteGfxData puts them back, so any byte array survives a round trip,
 * including bytes no field gives meaning to. The name helpers convert between a string and the
 * fixed 32-character name field.
 */
#include "lib/gfx/gfx_data.h"

#include <gtest/gtest.h>

#include <random>

namespace vyr4 {
namespace {

TEST(GfxData, FieldsSitAtTheirOffsetsLittleEndian) {
  std::array<std::uint8_t, kGfxDataSize> b{};
  b[0] = 0xA5;  // not read, kept
  b[1] = 0x1E;
  // Bytes 2 and 3 form adr little-endian: 0x0C, 0x03 gives 0x030C.
  b[2] = 0x0C;  // adr 0x030C: zone 3, device 12
  b[3] = 0x03;
  b[4] = 20;
  b[5] = 7;
  b[7] = 0x0F;
  b[8] = 0x81;   // rohrschalter
  b[12] = 0x11;  // farbe 0x332211
  b[13] = 0x22;
  b[14] = 0x33;
  b[16] = 0xF6;  // x = -10
  // x is a signed 32-bit field at offset 16: F6 FF FF FF reads as -10.
  b[17] = b[18] = b[19] = 0xFF;
  b[24] = 0x10;  // z = 0x2710 = 10000
  b[25] = 0x27;
  // punkte starts at offset 28 with three 4-byte values per triple, so triple 25 component 2 sits
  // at 28 + 77 * 4 = 336.
  const std::size_t rotZ = 28 + (25 * 3 + 2) * 4;  // punkte[25][2]
  b[rotZ] = 90;
  b[352] = 'A';  // name[0]
  // The name holds 16-bit characters from offset 352, so name[31] sits at 352 + 62 = 414.
  b[414] = 'Z';  // name[31]

  const vyr4xgfxdata d = ReadGfxData(b);
  EXPECT_EQ(d.reserved0, 0xA5);
  EXPECT_EQ(d.flags, 0x1E);
  EXPECT_EQ(d.adr, 0x030C);
  EXPECT_EQ(d.typ, 20);
  EXPECT_EQ(d.devbefore, 7);
  EXPECT_EQ(d.opt, 0x0F);
  EXPECT_EQ(d.rohrschalter, 0x81u);
  EXPECT_EQ(d.farbe, 0x332211u);
  EXPECT_EQ(d.x, -10);
  EXPECT_EQ(d.z, 10000);
  EXPECT_EQ(d.punkte[kGfxRotation][2], 90);
  EXPECT_EQ(d.name[0], u'A');
  EXPECT_EQ(d.name[31], u'Z');
  // Writing must rebuild every byte, including the unread byte 0 and the zero gaps.
  EXPECT_EQ(WriteGfxData(d), b);
}

TEST(GfxData, AnyRecordSurvivesARoundTrip) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::array<std::uint8_t, kGfxDataSize> b;
    for (auto& v : b) v = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(WriteGfxData(ReadGfxData(b)), b);
  }
}

TEST(GfxData, NameEndsAtFirstZeroOrFieldEnd) {
  vyr4xgfxdata d;
  SetGfxName(d, u"Lab");
  EXPECT_EQ(GfxName(d), u"Lab");
  const std::u16string longName(40, u'x');
  SetGfxName(d, longName);
  // A 40-character name is cut to the 32 characters the field holds.
  EXPECT_EQ(GfxName(d), longName.substr(0, 32));
}

}  // namespace
}  // namespace vyr4
