/*
 * Checks name plates: the font draws black text on white into a bitmap 1.1 times the text width,
 * selection bands blacken the top and bottom rows, and bitmaptotexture rejects empty or short
 * bitmaps while keeping one texture name across uploads. The texture test runs against
 * RecordingGl, whose uploads counts Build2DMipmaps calls.
 */
#include "lib/gfx/name_plate.h"

#include <gtest/gtest.h>

#include "recording_gl.h"

namespace vyr4 {
namespace {

bool IsBlack(const std::uint8_t* px) {
  return px[0] == 0 && px[1] == 0 && px[2] == 0;
}
bool IsWhite(const std::uint8_t* px) {
  return px[0] == 255 && px[1] == 255 && px[2] == 255;
}

TEST(NamePlate, TextIsBlackOnWhiteWithAMarginEachSide) {
  const PlateFont font;
  ASSERT_TRUE(font.Ready()) << "DejaVu Sans Bold not found (fonts-dejavu-core)";
  EXPECT_NE(font.FileName().find("DejaVuSans-Bold"), std::string::npos);
  const std::u16string text = u" Z3 S12 ";
  const PlateBitmap bmp = font.RenderPlate(text);
  const int w = font.TextWidth(text);
  ASSERT_GT(w, 200);  // 128-point text
  // Width is 1.1 times the measured text, truncated, which leaves the extra width for the margins.
  EXPECT_EQ(bmp.width, static_cast<int>(1.1 * w));
  EXPECT_EQ(bmp.height, font.TextHeight());
  // Rows are padded so that each row's byte count is a multiple of 4.
  EXPECT_EQ(bmp.Stride() % 4, 0);
  ASSERT_TRUE(bmp.Valid());
  EXPECT_TRUE(IsWhite(bmp.Pixel(0, 0)));
  EXPECT_TRUE(IsWhite(bmp.Pixel(bmp.width - 1, bmp.height - 1)));
  int black = 0;
  for (int y = 0; y < bmp.height; ++y) {
    for (int x = 0; x < bmp.width; ++x) black += IsBlack(bmp.Pixel(x, y));
  }
  // At least 1/20 of all pixels must be pure black.
  EXPECT_GT(black, bmp.width * bmp.height / 20);
  // The leading blank and the margin keep the left edge white.
  for (int y = 0; y < bmp.height; ++y) EXPECT_TRUE(IsWhite(bmp.Pixel(2, y)));
  // A longer text is wider; a surrogate pair counts as one character.
  EXPECT_GT(font.TextWidth(u" Z3 S123 "), w);
  EXPECT_EQ(font.TextWidth(u"\U0001F600"), font.TextWidth(std::u16string_view(u"\U0001F600", 2)));
}

TEST(NamePlate, SelectionBandsCoverTopAndBottom) {
  PlateBitmap bmp;
  bmp.width = 10;
  bmp.height = 50;
  bmp.bits.assign(static_cast<std::size_t>(bmp.Stride()) * 50, 0xFF);
  AddSelectionBands(bmp);
  // trunc(0.12 * 50) = 6 rows at the top, from trunc(50 - 6) = 44 at the bottom.
  for (int y = 0; y < 50; ++y) {
    const bool band = y < 6 || y >= 44;
    EXPECT_EQ(IsBlack(bmp.Pixel(9, y)), band) << y;
    EXPECT_EQ(IsWhite(bmp.Pixel(0, y)), !band) << y;
  }
}

TEST(NamePlate, TextureNameIsMadeOnceAndBadBitmapsChangeNothing) {
  test::RecordingGl gl;
  std::uint32_t slot = 0;
  EXPECT_FALSE(bitmaptotexture(gl, PlateBitmap{}, slot));
  // 10 bytes cannot hold a 4 x 4 bitmap, so it fails like an empty one: slot stays 0 and nothing
  // is uploaded.
  PlateBitmap shortBits{4, 4, std::vector<std::uint8_t>(10)};
  EXPECT_FALSE(bitmaptotexture(gl, shortBits, slot));
  EXPECT_EQ(slot, 0u);
  EXPECT_EQ(gl.uploads, 0);
  PlateBitmap bmp{3, 2, std::vector<std::uint8_t>(24, 0x80)};
  ASSERT_TRUE(bitmaptotexture(gl, bmp, slot));
  const std::uint32_t name = slot;
  EXPECT_NE(name, 0u);
  // A second call with slot already set keeps that name and only uploads again.
  ASSERT_TRUE(bitmaptotexture(gl, bmp, slot));
  EXPECT_EQ(slot, name);
  EXPECT_EQ(gl.uploads, 2);
}

}  // namespace
}  // namespace vyr4
