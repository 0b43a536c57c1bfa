// OffscreenGl: an OpenGL compatibility context without a window, for tests and tools.
//
// EGL on Mesa's surfaceless platform (EGL_MESA_platform_surfaceless); the context renders
// into a framebuffer object with an RGBA colour buffer and a depth buffer of a fixed size.
// Owns the context and the framebuffer; the EGL display is the process's shared
// surfaceless display, initialised on first use and left initialised.
// Thread: the creating thread; the context is current on it after construction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyr4 {

class OffscreenGl {
 public:
  OffscreenGl(int width, int height);
  ~OffscreenGl();
  OffscreenGl(const OffscreenGl&) = delete;
  OffscreenGl& operator=(const OffscreenGl&) = delete;

  // False when no EGL display, context or framebuffer could be had; Error() says why.
  bool Ready() const { return ready_; }
  const std::string& Error() const { return error_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The colour buffer as RGBA bytes, rows from the top.
  std::vector<std::uint8_t> ReadPixels() const;
  // One pixel (x from the left, y from the bottom) as RGBA.
  std::uint32_t PixelAt(int x, int y) const;

 private:
  bool Fail(std::string why);

  int width_;
  int height_;
  bool ready_ = false;
  std::string error_;
  void* display_ = nullptr;
  void* context_ = nullptr;
  std::uint32_t framebuffer_ = 0;
  std::uint32_t renderbuffers_[2]{};
};

}  // namespace vyr4
