/*
 * Implements the Painter's out-of-line drawing calls. Each shape is placed inside a pushed matrix
 * so the caller's transform stays intact afterward, while Objpos replaces the current matrix with
 * the device's frame.
 */
#include "lib/gfx/gfx_painter.h"

namespace vyr4 {

void Painter::Objpos() {
  gl.LoadIdentity();
  gl.Translated(s.pos.x, s.pos.y, s.pos.z);
  const auto& r = s.data.punkte[kGfxRotation];
  // GL applies the last rotation first, so a vertex is turned about z, then y, then x, and then
  // moved to pos.
  gl.Rotated(r[0], 1, 0, 0);
  gl.Rotated(r[1], 0, 1, 0);
  gl.Rotated(r[2], 0, 0, 1);
}

void Painter::Placed(std::uint32_t list, double x, double y, double z, double sx, double sy,
                     double sz) {
  Local([&] {
    gl.Translated(x, y, z);
    gl.Scaled(sx, sy, sz);
    gl.CallList(list);
  });
}

void Painter::TubeTurned(double x, double y, double z, double length, double ax, double ay,
                         double az) {
  Local([&] {
    gl.Translated(x, y, z);
    // A -90 degree turn about y takes +z to -x, and about x it takes +z to +y. Those are the two
    // directions TubeMinusX and TubePlusY give.
    gl.Rotated(-90, ax, ay, az);
    // Only z is scaled, so the tube keeps its radius and gets the requested length.
    gl.Scaled(1, 1, length);
    gl.CallList(lst::kTube);
  });
}

void Painter::Carrier(double x, double y, double z, double turnY) {
  Local([&] {
    gl.Translated(x, y, z);
    if (turnY != 0) gl.Rotated(turnY, 0, 1, 0);
    gl.CallList(lst::kCarrier);
  });
}

void Painter::Quad(const std::array<dVektorTAG, 4>& c, const dVektorTAG& n,
                   const std::array<std::array<double, 2>, 4>* uv) {
  gl.Begin(gl::kQuads);
  gl.Normal3d(n.x, n.y, n.z);
  for (int i = 0; i < 4; ++i) {
    if (uv != nullptr) gl.TexCoord2d((*uv)[i][0], (*uv)[i][1]);
    gl.Vertex3d(c[i].x, c[i].y, c[i].z);
  }
  gl.End();
}

void Painter::FrontQuad(double x0, double x1, double y, double z0, double z1, bool textured) {
  // The corners run up x0, across the top, then down x1. The matching u goes from 1 to 0, so a
  // texture reads correctly when viewed from +y.
  const std::array<dVektorTAG, 4> c{{{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}}};
  const std::array<std::array<double, 2>, 4> uv{{{1, 0}, {1, 1}, {0, 1}, {0, 0}}};
  Quad(c, {0, 1, 0}, textured ? &uv : nullptr);
}

void Painter::Lines(std::initializer_list<dVektorTAG> points) {
  gl.Begin(gl::kLines);
  for (const auto& p : points) gl.Vertex3d(p.x, p.y, p.z);
  gl.End();
}

void Painter::SphereAndTube() {
  DeviceColour();
  SphereAt(0, 0, 0);
  TubeZ(0, 0, -0.1, 0.1);
}

}  // namespace vyr4
