// Painter: the small drawing vocabulary the device lists are written in (boxes, tubes,
// spheres, quads and local transforms over the shared lists). Internal to lib/gfx.
// Thread: the thread whose GL context is current.
#pragma once

#include <array>
#include <initializer_list>

#include "lib/gfx/gfx_lists.h"

namespace vyr4 {

class Painter {
 public:
  Painter(GlApi& gl, const GfxDevState& s) : gl(gl), s(s) {}

  GlApi& gl;
  const GfxDevState& s;

  std::uint8_t Typ() const { return s.data.typ; }
  std::uint8_t Status(int at) const { return s.status[at]; }
  std::uint8_t State(int element) const { return ElementState(s.status, element); }
  std::uint8_t Fault(int element) const { return ElementFault(s.status, element); }
  int Position(int element) const { return State(element) & 0x7F; }

  void Colour(const GlColour& c) { gl.Color4d(c.r, c.g, c.b, c.a); }
  void Colour(double r, double g, double b, double a = 1.0) { gl.Color4d(r, g, b, a); }
  void Grey(double v, double a = 1.0) { gl.Color4d(v, v, v, a); }
  void DeviceColour() { Colour(s.colour); }
  // The base colour followed by the status-colour rules.
  void StatusColourOf(GlColour base) {
    StatusColour(s.status, base);
    Colour(base);
  }
  void StatusColourOf(double grey) { StatusColourOf(GlColour{grey, grey, grey, 1}); }
  // The element rule: `normal`, yellow while moving, red on a fault.
  void ElementColourOf(int element, GlColour normal) {
    Colour(ElementColour(State(element), Fault(element), normal));
  }
  void Texture(int slot) {
    gl.Enable(gl::kTexture2D);
    gl.BindTexture(gl::kTexture2D, s.textures[slot]);
  }
  void NoTexture() { gl.Disable(gl::kTexture2D); }

  // The device's frame: identity, position, rotation about x, then y, then z.
  void Objpos();

  // Runs `draw` with the current matrix saved and restored around it.
  template <typename Draw>
  void Local(Draw&& draw) {
    gl.PushMatrix();
    draw();
    gl.PopMatrix();
  }
  void Call(std::uint32_t list) { gl.CallList(list); }
  // Calls `list` translated to (x, y, z) and scaled by (sx, sy, sz).
  void Placed(std::uint32_t list, double x, double y, double z, double sx = 1, double sy = 1,
              double sz = 1);
  // Shared box (list 100) with its lower corner at (x, y, z) and the given size.
  void Box(double x, double y, double z, double sx, double sy, double sz) {
    Placed(lst::kBox, x, y, z, sx, sy, sz);
  }
  // Unit cube (list 70) with its lower corner at (x, y, z) and the given size.
  void Cube(double x, double y, double z, double sx, double sy, double sz) {
    Placed(lst::kCube, x, y, z, sx, sy, sz);
  }
  // Tube (list 30) from z to z + length at (x, y), radius 0.04 * factor.
  void TubeZ(double x, double y, double z, double length, double factor = 1) {
    Placed(lst::kTube, x, y, z, factor, factor, length);
  }
  // Tube of `length` from (x, y, z) along -x or +y.
  void TubeMinusX(double x, double y, double z, double length) {
    TubeTurned(x, y, z, length, 0, 1, 0);
  }
  void TubePlusY(double x, double y, double z, double length) {
    TubeTurned(x, y, z, length, 1, 0, 0);
  }
  // Tube of `length` from (x, y, z), turned -90 degrees about the axis (ax, ay, az).
  void TubeTurned(double x, double y, double z, double length, double ax, double ay, double az);
  // Sphere (list 40, radius 0.04) at (x, y, z) scaled by (sx, sy, sz).
  void SphereAt(double x, double y, double z, double sx = 1, double sy = 1, double sz = 1) {
    Placed(lst::kSphere, x, y, z, sx, sy, sz);
  }
  // Carrier (list 60) at (x, y, z), turned `turnY` degrees about y.
  void Carrier(double x, double y, double z, double turnY = 0);

  // A flat quad with one normal; texture coordinates per corner when `uv` is given.
  void Quad(const std::array<dVektorTAG, 4>& corners, const dVektorTAG& normal,
            const std::array<std::array<double, 2>, 4>* uv = nullptr);
  // Quad facing +y at depth y, x from x0 to x1, z from z0 to z1, reading correctly from +y
  // (texture u runs from 1 at x0 to 0 at x1 when x0 < x1).
  void FrontQuad(double x0, double x1, double y, double z0, double z1, bool textured = false);
  // Line segments (pairs of points).
  void Lines(std::initializer_list<dVektorTAG> points);

  // The device sphere with the short tube below it (z -0.1 to 0), device colour.
  void SphereAndTube();
};

}  // namespace vyr4
