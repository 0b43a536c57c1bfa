/*
 * Turns UTF-16 plate text into a white 24-bit bitmap with black text and uploads it as a GL
 * texture. PlateFont finds the font file through fontconfig at construction, opens a FreeType face
 * at the point size and 96 dpi, and keeps ascent and descent in whole pixels. TextWidth and
 * RenderPlate both walk the code points from CodePoints and sum glyph advances in 26.6 fixed
 * point, so width and drawing agree. AddSelectionBands darkens a bitmap in place, and
 * bitmaptotexture hands its bytes to GlApi; both first require Valid.
 */
#include "lib/gfx/name_plate.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace vyr4 {

namespace {

// Used for both axes.
constexpr int kDpi = 96;

// Code points of UTF-16 text; a lone surrogate stands for itself.
std::vector<char32_t> CodePoints(std::u16string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      out.push_back(0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(u);
    }
  }
  return out;
}

std::string FindFontFile() {
  std::string file;
  // All fontconfig objects are destroyed before returning; the path points into `match`, so it is
  // copied into `file` before `match` goes.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return file;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans:bold"));
  if (pattern != nullptr) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (match != nullptr) {
      FcChar8* path = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
        file = reinterpret_cast<const char*>(path);
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return file;
}

}  // namespace

bool PlateBitmap::Valid() const {
  return width > 0 && height > 0 &&
         bits.size() >= static_cast<std::size_t>(Stride()) * static_cast<std::size_t>(height);
}

const std::uint8_t* PlateBitmap::Pixel(int x, int yFromTop) const {
  // Rows are stored bottom-up, so with height 10, yFromTop 0 is memory row 9 at offset 9 *
  // Stride().
  return bits.data() + static_cast<std::size_t>(height - 1 - yFromTop) * Stride() + 3 * x;
}

std::uint8_t* PlateBitmap::Pixel(int x, int yFromTop) {
  return bits.data() + static_cast<std::size_t>(height - 1 - yFromTop) * Stride() + 3 * x;
}

struct PlateFont::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::string file;
  int ascent = 0;
  int descent = 0;

  // The face is released before the library it belongs to, as FreeType requires.
  ~Impl() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

PlateFont::PlateFont(int pointSize) : impl_(std::make_unique<Impl>()) {
  const std::string file = FindFontFile();
  // Every failure leaves face null and file empty, so Ready() stays false.
  if (file.empty() || FT_Init_FreeType(&impl_->library) != 0) return;
  if (FT_New_Face(impl_->library, file.c_str(), 0, &impl_->face) != 0) {
    impl_->face = nullptr;
    return;
  }
  if (FT_Set_Char_Size(impl_->face, 0, pointSize * 64, kDpi, kDpi) != 0) {
    FT_Done_Face(impl_->face);
    impl_->face = nullptr;
    return;
  }
  impl_->file = file;
  const FT_Size_Metrics& m = impl_->face->size->metrics;
  // 26.6 values are rounded up to whole pixels: 1000 (15.625 px) becomes 16.
  impl_->ascent = static_cast<int>((m.ascender + 63) >> 6);
  impl_->descent = static_cast<int>((-m.descender + 63) >> 6);
}

PlateFont::~PlateFont() = default;

bool PlateFont::Ready() const {
  return impl_->face != nullptr;
}
const std::string& PlateFont::FileName() const {
  return impl_->file;
}

int PlateFont::TextWidth(std::u16string_view text) const {
  if (!Ready()) return 0;
  long width = 0;
  for (char32_t cp : CodePoints(text)) {
    // Glyphs that fail to load are skipped and add no width; the sum is rounded to the nearest
    // pixel.
    if (FT_Load_Char(impl_->face, cp, FT_LOAD_DEFAULT) != 0) continue;
    width += impl_->face->glyph->advance.x;
  }
  return static_cast<int>((width + 32) >> 6);
}

int PlateFont::TextHeight() const {
  return Ready() ? impl_->ascent + impl_->descent : 0;
}

PlateBitmap PlateFont::RenderPlate(std::u16string_view text) const {
  PlateBitmap bmp;
  const int w = TextWidth(text);
  const int h = TextHeight();
  if (w <= 0 || h <= 0) return bmp;
  // 10% margin: for w = 200 the width is 220 and the pen starts at 10 px (640 in 26.6).
  bmp.width = static_cast<int>(1.1 * w);
  bmp.height = h;
  // Every byte, padding included, starts white.
  bmp.bits.assign(static_cast<std::size_t>(bmp.Stride()) * h, 0xFF);

  long penX = static_cast<long>((1.1 * w - w) * 0.5) * 64;
  const int baseline = impl_->ascent;
  for (char32_t cp : CodePoints(text)) {
    if (FT_Load_Char(impl_->face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = impl_->face->glyph;
    const FT_Bitmap& gb = g->bitmap;
    // The pen is rounded to the nearest pixel, and rows are placed from the baseline at the
    // ascent.
    const int left = static_cast<int>((penX + 32) >> 6) + g->bitmap_left;
    const int top = baseline - g->bitmap_top;
    for (unsigned row = 0; row < gb.rows; ++row) {
      const int y = top + static_cast<int>(row);
      if (y < 0 || y >= h) continue;
      for (unsigned col = 0; col < gb.width; ++col) {
        const int x = left + static_cast<int>(col);
        if (x < 0 || x >= bmp.width) continue;
        // The darker of the current value and 255 - coverage is kept, so overlapping glyphs never
        // lighten each other.
        const std::uint8_t cover = gb.buffer[row * gb.pitch + col];
        std::uint8_t* px = bmp.Pixel(x, y);
        const auto v = static_cast<std::uint8_t>(255 - cover);
        for (int c = 0; c < 3; ++c) px[c] = std::min(px[c], v);
      }
    }
    penX += g->advance.x;
  }
  return bmp;
}

void AddSelectionBands(PlateBitmap& bmp) {
  if (!bmp.Valid()) return;
  const int h = bmp.height;
  // For h = 100, rows 0 to 11 and 88 to 99 become black; row padding is left as it was.
  const int topEnd = static_cast<int>(0.12 * h);
  const int bottomStart = static_cast<int>(h - 0.12 * h);
  for (int y = 0; y < h; ++y) {
    if (y >= topEnd && y < bottomStart) continue;
    std::fill_n(bmp.Pixel(0, y), 3 * bmp.width, std::uint8_t{0});
  }
}

bool bitmaptotexture(GlApi& gl, const PlateBitmap& bmp, std::uint32_t& slot) {
  if (!bmp.Valid()) return false;
  // A nonzero slot is reused, so the new image replaces the old one under the same name.
  if (slot == 0) slot = gl.GenTexture();
  gl.BindTexture(gl::kTexture2D, slot);
  // Alignment 4 matches Stride's row padding and kBgr matches the pixel byte order, so GL reads
  // rows exactly as they are stored.
  gl.PixelStorei(gl::kUnpackAlignment, 4);
  gl.PixelStorei(gl::kUnpackRowLength, 0);
  gl.PixelStorei(gl::kUnpackSkipRows, 0);
  gl.PixelStorei(gl::kUnpackSkipPixels, 0);
  gl.TexParameteri(gl::kTexture2D, gl::kTextureMinFilter, gl::kLinear);
  gl.TexParameteri(gl::kTexture2D, gl::kTextureMagFilter, gl::kLinear);
  gl.TexParameteri(gl::kTexture2D, gl::kTextureWrapS, gl::kRepeat);
  gl.TexParameteri(gl::kTexture2D, gl::kTextureWrapT, gl::kRepeat);
  // Modulate multiplies the texture by the current colour.
  gl.TexEnvf(gl::kTextureEnv, gl::kTextureEnvMode, static_cast<float>(gl::kModulate));
  gl.Build2DMipmaps(gl::kTexture2D, 3, bmp.width, bmp.height, gl::kBgr, gl::kUnsignedByte,
                    bmp.bits.data());
  // Unbinding leaves no plate texture bound for later drawing.
  gl.BindTexture(gl::kTexture2D, 0);
  return true;
}

}  // namespace vyr4
