/*
 * Saves an RGBA pixel buffer as a PNG file with libpng's simplified write interface, returning
 * whether the write succeeded.
 */
#include "png_file.h"

#include <png.h>

#include <cstring>

namespace vyr4 {

bool WritePng(const std::string& path, int width, int height,
              const std::vector<std::uint8_t>& rgba) {
  // Rejects buffers shorter than width times height four-byte pixels; a 512x512 image needs
  // 1,048,576 bytes.
  if (rgba.size() < static_cast<std::size_t>(width) * height * 4) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 makes libpng take the rows as tightly packed, width*4 bytes each, with the
  // first row at the top.
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr);
  png_image_free(&image);
  return ok != 0;
}

}  // namespace vyr4
