// Real OpenGL: the device lists compiled and drawn in a Mesa context without a window.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <random>

#include "lib/gfx/gl_real.h"
#include "lib/gfx/offscreen_gl.h"
#include "lib/gfx/vyr4x_gfx_dev.h"

namespace vyr4 {
namespace {

constexpr int kSize = 64;

// Mesa's software driver starts rasteriser and shader-cache threads by default. The leak check
// at the end of the sanitizer build stops every thread of the process with ptrace, and a driver
// thread that ended at that moment made it fail on a busy machine. The scenes are 64 x 64
// pixels: the driver draws them on the calling thread, with no threads of its own.
const bool kDriverWithoutThreads = [] {
  setenv("LP_NUM_THREADS", "0", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  return true;
}();

int ThreadsOfThisProcess() {
  int count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

class RealGlScene : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!context.Ready())
      GTEST_SKIP() << "no EGL display for an offscreen context: " << context.Error();
    ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    ASSERT_TRUE(kDriverWithoutThreads);
    EXPECT_EQ(ThreadsOfThisProcess(), 1) << "the GL driver started threads of its own";
  }

  // Camera in the projection (the lists own the modelview matrix): orthographic, 1 x 1
  // model units around (cx, cz), looking from +y towards -y with z up; a white light
  // from +y, colours as material.
  void FrontView(double cx, double cz) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-0.5, 0.5, -0.5, 0.5, -10, 10);
    const GLdouble view[16] = {-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, cx, -cz, 0, 1};
    glMultMatrixd(view);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLfloat fromFront[4] = {0, 1, 0, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, fromFront);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // Pixel of the world point (x, z) in the front view around (cx, cz).
  std::uint32_t Probe(double x, double z, double cx, double cz) const {
    const int px = static_cast<int>((-(x - cx) + 0.5) * kSize);
    const int py = static_cast<int>(((z - cz) + 0.5) * kSize);
    return context.PixelAt(px, py);
  }

  OffscreenGl context{kSize, kSize};
  RealGl gl;
  PlateFont font;
  PlateFont smallFont{12};  // same drawing, small textures: Mesa fills big ones slowly
};

TEST_F(RealGlScene, EveryTypeBuildsAndDrawsWithoutGlErrors) {
  std::mt19937 rng(99);
  auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
  FrontView(0, 0);
  for (int typ = 0; typ < 256; ++typ) {
    vyr4xgfxdata d;
    d.typ = static_cast<std::uint8_t>(typ);
    d.adr = static_cast<std::uint16_t>(rng());
    d.flags = byte();
    d.opt = byte();
    d.rohrschalter = rng();
    d.farbe = rng();
    for (auto& t : d.punkte) {
      for (auto& v : t) v = static_cast<std::int32_t>(rng() % 201) - 100;
    }
    if (typ % 7 == 0) SetGfxName(d, u"Custom \u00C4\u00DF name");
    TVyr4xGfxDev device(gl, typ % 32 == 0 ? font : smallFont);
    device.Init(d);
    vyr4xstatus_stuct s;
    for (auto& b : s.bytes) b = byte();
    vyr4xslotinfo_stuct slots;
    for (auto& b : slots.bytes) b = byte();
    device.setstatus(s);
    device.setslotinfo(slots);
    device.setzonestatus(rng());
    device.setluft(1);
    device.setselected(true);
    device.seteditmode(true);
    glCallList(device.DeviceList());
    ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "type " << typ;
    EXPECT_NE(device.texture(10), 0u) << "type " << typ;
  }
}

TEST_F(RealGlScene, StationFrontShowsItsStatusColour) {
  TVyr4xGfxDev station(gl, font);
  vyr4xgfxdata d;
  d.typ = 20;
  d.adr = 0x0101;
  d.farbe = 0x808080;
  station.Init(d);
  struct Case {
    std::uint8_t byte6, byte78;
    std::uint32_t rgbaMask, rgbaExpect;
  };
  // Red state: pure red. Marked by the zone's controller report: dark green, lit.
  for (const Case c : {Case{0x80, 0, 0xFFFFFF00, 0xFF000000}, Case{0, 1, 0xFF00FF00, 0x00000000}}) {
    vyr4xstatus_stuct s = station.getstatus();
    s.bytes[6] = c.byte6;
    s.bytes[78] = c.byte78;
    station.setstatus(s);
    FrontView(0, 0);
    glCallList(station.DeviceList());
    ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    const std::uint32_t front = Probe(-0.2, 0.05, 0, 0);  // the front quad below its label
    EXPECT_EQ(front & c.rgbaMask, c.rgbaExpect) << std::hex << front;
    if (c.byte78 != 0) {
      EXPECT_GT((front >> 16) & 0xFF, 150u) << std::hex << front;
    }
    EXPECT_EQ(Probe(0.45, -0.45, 0, 0), 0x0000FFFFu);  // background
    // The name plate at the device's position is drawn with its texture (text and paper).
    const std::uint32_t plate = Probe(0.2, 0.12, 0, 0);
    EXPECT_NE(plate, 0x0000FFFFu);
  }
}

}  // namespace
}  // namespace vyr4

// Mesa 22's software driver loses about 100 bytes each time a display list holding a
// textured GLU sphere is compiled again (list 40 at every Init); that memory is the
// driver's, not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:swrast_dri.so\n";
}
