// gfxrender: draws device types with the device graphics component into PNG files, so a
// person can look at the drawings without the graphics program.
//
//   gfxrender OUTDIR [TYPE...]
//
// For every type (default: the zone, an area and every type with a housing of its own) it
// writes typeNNN.png (idle) and typeNNN_busy.png (carriers, moving and faulty elements,
// active tube switches, air on).
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/gfx/gl_real.h"
#include "lib/gfx/offscreen_gl.h"
#include "lib/gfx/vyr4x_gfx_dev.h"
#include "png_file.h"

namespace vyr4 {
namespace {

constexpr int kSize = 512;

// Camera in the projection matrix (the device lists own the modelview matrix): looking at
// the device's front (+y) from the right and above; a white light from the camera's side.
void SetCamera() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(30, 1, 0.1, 50);
  gluLookAt(0.9, 2.4, 0.8, 0, 0, -0.3, 0, 0, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const GLfloat light[4] = {0.4f, 1.0f, 0.8f, 0};
  const GLfloat ambient[4] = {0.35f, 0.35f, 0.35f, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, light);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glEnable(GL_LIGHT0);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_NORMALIZE);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glClearColor(0.93f, 0.93f, 0.9f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The owner's textures: digits, label strip, zone and air-unit fronts, route texture.
std::vector<std::uint32_t> MakeOwnerTextures(GlApi& gl, const PlateFont& font) {
  std::vector<std::uint32_t> slots(32, 0);
  auto text = [&](int slot, const std::u16string& t) {
    bitmaptotexture(gl, font.RenderPlate(t), slots[slot]);
  };
  for (int d = 0; d < 10; ++d) text(d, std::u16string(1, static_cast<char16_t>(u'0' + d)));
  text(12, u"LABEL");
  text(13, u"GB 1");
  text(14, u"GB 2");
  text(15, u"GB");
  text(16, u"GB 1*");
  text(17, u"GB 2*");
  text(18, u"GB !");
  text(19, u"@@@@");
  for (int code = 0; code <= 10; ++code) {
    std::u16string t = u"Zone ";
    for (char c : std::to_string(code)) t.push_back(static_cast<char16_t>(c));
    text(20 + code, t);
  }
  return slots;
}

vyr4xgfxdata Description(int typ) {
  vyr4xgfxdata d;
  d.typ = static_cast<std::uint8_t>(typ);
  d.adr = typ == 4 ? 0x0300 : 0x030C;
  d.farbe = 0xB08040;
  d.opt = 0x0F;
  d.rohrschalter = 0x03;
  d.punkte[16] = {-4, 1, 3};
  d.punkte[17] = {4, 1, 3};
  d.punkte[0] = {0, 0, -9};
  d.punkte[1] = {6, 0, 0};
  d.punkte[2] = {0, 0, -4};
  d.punkte[kGfxAreaSize] = {20, 15, 6};
  d.punkte[kGfxPlateOffset] = {1, 0, 3};
  return d;
}

void MakeBusy(TVyr4xGfxDev& dev) {
  vyr4xstatus_stuct s = dev.getstatus();
  s.bytes[6] = 0x41;    // carrier inside, red carrier marker
  s.bytes[14] = 0x81;   // element 0 moving towards position 1
  s.bytes[18] = 2;      // element 1 at position 2
  s.bytes[19] = 2;      // ... with a fault
  s.bytes[22] = 1;      // element 2 at position 1
  s.bytes[30] = 1;      // element 4
  s.bytes[70] = 1;      // element 14
  s.bytes[74] = 1;      // element 15
  s.set_u32(80, 0x01);  // tube switch 0 set by the latest report
  s.bytes[85] = 0x10;
  s.bytes[96] = 1;
  s.bytes[100] = 42;
  s.bytes[109] = 1;
  dev.setstatus(s);
  vyr4xslotinfo_stuct slots = dev.getslotinfo();
  slots.set_u32(4, 0x8421);
  for (int i = 0; i < 32; ++i) slots.set_u32(8 + 4 * i, i < 2 ? 0x1000u + i : 0xFF000000u);
  dev.setslotinfo(slots);
  if (dev.gettyp() == 4) dev.setzonestatus(3);
  dev.setluft(1);
}

bool Render(OffscreenGl& context, RealGl& gl, const PlateFont& font,
            const std::vector<std::uint32_t>& textures, int typ, bool busy,
            const std::filesystem::path& file) {
  TVyr4xGfxDev dev(gl, font);
  for (int slot = 0; slot < 32; ++slot) dev.SetTexture(slot, textures[slot], false);
  dev.Init(Description(typ));
  if (busy) MakeBusy(dev);
  SetCamera();
  glCallList(dev.DeviceList());
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    std::fprintf(stderr, "type %d: GL error 0x%x\n", typ, error);
    return false;
  }
  return WritePng(file.string(), context.Width(), context.Height(), context.ReadPixels());
}

std::vector<int> DefaultTypes() {
  std::vector<int> types{0, 4};
  for (int t : {11, 12, 13, 15, 16, 17, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 32, 33,
                34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 47, 48, 49, 50, 52, 54}) {
    types.push_back(t);
  }
  return types;
}

}  // namespace
}  // namespace vyr4

int main(int argc, char** argv) {
  using namespace vyr4;
  if (argc < 2) {
    std::fprintf(stderr, "usage: gfxrender OUTDIR [TYPE...]\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  std::vector<int> types;
  for (int i = 2; i < argc; ++i) types.push_back(std::atoi(argv[i]) & 0xFF);
  if (types.empty()) types = DefaultTypes();

  OffscreenGl context(kSize, kSize);
  if (!context.Ready()) {
    std::fprintf(stderr, "gfxrender: %s\n", context.Error().c_str());
    return 1;
  }
  RealGl gl;
  const PlateFont font;
  if (!font.Ready()) std::fprintf(stderr, "gfxrender: DejaVu Sans Bold not found\n");
  const std::vector<std::uint32_t> textures = MakeOwnerTextures(gl, font);
  int failures = 0;
  for (int typ : types) {
    char name[32];
    for (bool busy : {false, true}) {
      std::snprintf(name, sizeof name, "type%03d%s.png", typ, busy ? "_busy" : "");
      if (!Render(context, gl, font, textures, typ, busy, out / name)) ++failures;
    }
  }
  std::printf("gfxrender: %zu types drawn into %s\n", types.size(), out.string().c_str());
  return failures == 0 ? 0 : 1;
}
