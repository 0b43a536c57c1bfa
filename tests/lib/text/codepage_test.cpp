/*
 * Checks the Windows-1252 mapping both ways. Bytes 0x80–0x9F map to their 1252 characters, 0x8D
 * (undefined in 1252) maps to the same code, and other bytes map to equal code points. Characters
 * without a 1252 byte, U+0085 included, become '?'.
 */
#include "lib/text/codepage.h"

#include <gtest/gtest.h>

namespace vyr4 {
namespace {

TEST(Cp1252, MapsTheHighControlRowAndLatin1) {
  EXPECT_EQ(cp1252_to_unit(0x80), 0x20AC);
  EXPECT_EQ(cp1252_to_unit(0x9F), 0x0178);
  EXPECT_EQ(cp1252_to_unit(0x8D), 0x008D);
  EXPECT_EQ(cp1252_to_unit(0xE4), 0x00E4);
  EXPECT_EQ(cp1252_to_unit(0x41), 0x0041);
  EXPECT_EQ(utf16_to_cp1252(u"\u20AC \u00E4\u0178\u2122"), "\x80 \xE4\x9F\x99");
  EXPECT_EQ(utf16_to_cp1252(u"\u0100\u0085\u4E2D"), "???");
}

TEST(Cp1252, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // All 256 bytes, undefined ones too, survive a trip to UTF-16 and back.
  EXPECT_EQ(utf16_to_cp1252(cp1252_to_utf16(all)), all);
}

}  // namespace
}  // namespace vyr4
