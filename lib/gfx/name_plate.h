// Name-plate bitmaps: the plate text rasterised in DejaVu Sans Bold (found through
// fontconfig, drawn with FreeType) as a 24-bit bitmap, and its upload as a texture.
//
// PlateFont owns the FreeType library and face; one font serves any number of devices.
// Thread: a PlateFont and its bitmaps are used by one thread at a time (FreeType faces are
// not shared between threads); bitmaptotexture on the thread whose GL context is current.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/gfx/gl_api.h"

namespace vyr4 {

// A 24-bit bitmap as a bottom-up device-independent bitmap holds it: rows from the bottom,
// blue-green-red per pixel, every row padded to a multiple of 4 bytes.
struct PlateBitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bits;

  int Stride() const { return (width * 3 + 3) & ~3; }
  // A full description: positive size and bits for every row.
  bool Valid() const;
  // Pixel (x, y) with y counted from the top; blue, green, red.
  const std::uint8_t* Pixel(int x, int yFromTop) const;
  std::uint8_t* Pixel(int x, int yFromTop);
};

inline constexpr int kPlatePointSize = 128;

class PlateFont {
 public:
  // Looks up "DejaVu Sans:bold" through fontconfig and opens it at `pointSize` points
  // (96 dpi); name plates use 128.
  explicit PlateFont(int pointSize = kPlatePointSize);
  ~PlateFont();
  PlateFont(const PlateFont&) = delete;
  PlateFont& operator=(const PlateFont&) = delete;

  // False when no font file could be found or opened; plates then stay without texture.
  bool Ready() const;
  // The file the font was loaded from (empty when not ready).
  const std::string& FileName() const;

  // Advance width of the text in pixels (UTF-16; surrogate pairs joined).
  int TextWidth(std::u16string_view text) const;
  // Line height (ascent plus descent) in pixels.
  int TextHeight() const;
  // The plate bitmap: trunc(1.1 w) wide, h high, white, the text in black from
  // x = trunc((1.1 w - w) / 2), y = 0. Width 0 when the font is not ready or the text
  // is empty.
  PlateBitmap RenderPlate(std::u16string_view text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Fills a black band from the top down to trunc(0.12 h) and one from trunc(h - 0.12 h)
// to the bottom: the plate of the selected device.
void AddSelectionBands(PlateBitmap& bitmap);

// Uploads the bitmap as a mipmapped texture into `slot`, making a texture name when the
// slot holds 0. False, and nothing changed, when the bitmap is not valid.
bool bitmaptotexture(GlApi& gl, const PlateBitmap& bitmap, std::uint32_t& slot);

}  // namespace vyr4
