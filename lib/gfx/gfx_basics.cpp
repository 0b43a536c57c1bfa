// The shared primitive lists (makebasics).
#include <cmath>
#include <numbers>

#include "lib/gfx/gfx_painter.h"

namespace vyr4 {

namespace {

using Corners = std::array<dVektorTAG, 4>;

// The six faces of the unit cube with outward normals: -x, +x, -y, +y, -z, +z.
struct CubeFace {
  // The four corners, ordered so the cross product of the first two edges gives `n`. For -x,
  // (0,0,1)×(0,1,0) = (-1,0,0), which makes each face counter-clockwise seen from outside.
  Corners c;
  dVektorTAG n;
};
// Row order must match the `Face` enum, since Face() indexes this table with those values.
constexpr std::array<CubeFace, 6> kCubeFaces{{
    {{{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}}, {-1, 0, 0}},
    {{{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}}, {1, 0, 0}},
    {{{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}}, {0, -1, 0}},
    {{{{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}}, {0, 1, 0}},
    {{{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}}, {0, 0, -1}},
    {{{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}}, {0, 0, 1}},
}};
enum Face { kMinusX, kPlusX, kMinusY, kPlusY, kMinusZ, kPlusZ };

// `face` must be 0..5. The quad takes no colour here, so it uses whatever colour is current when
// the list is called.
void Face(Painter& p, int face) {
  p.Quad(kCubeFaces[face].c, kCubeFaces[face].n);
}

// Records every GL call made by `body` into display list `list` without running it. `body` runs
// once, between NewList and EndList.
void Compile(GlApi& gl, std::uint32_t list, auto&& body) {
  gl.NewList(list, gl::kCompile);
  body();
  gl.EndList();
}

// Sides of a prism over an outline in the x-y plane, from z 0 to `height`, one normal
// per side (outline counter-clockwise seen from +z).
template <std::size_t N>
void Prism(Painter& p, const std::array<std::array<double, 2>, N>& outline, double z0, double z1,
           std::size_t sides = N) {
  p.gl.Begin(gl::kQuads);
  // `sides` below N leaves the outline open. Trough passes 5 of its 6 corners, so the edge from
  // the last corner back to the first gets no quad.
  for (std::size_t i = 0; i < sides; ++i) {
    const auto& a = outline[i];
    // `% N` closes the outline: with sides == N, the last side runs from outline[N-1] back to
    // outline[0].
    const auto& b = outline[(i + 1) % N];
    const double dx = b[0] - a[0];
    const double dy = b[1] - a[1];
    const double len = std::sqrt(dx * dx + dy * dy);
    // (dy, -dx)/len is the edge turned -90° about z, which points outward for a counter-clockwise
    // outline. For example, (0.15,-0.05)→(0.15,0.05) gives dx 0, dy 0.1, normal (1,0,0).
    // Consecutive corners must differ, since len is a divisor.
    p.gl.Normal3d(dy / len, -dx / len, 0);
    p.gl.Vertex3d(a[0], a[1], z0);
    p.gl.Vertex3d(b[0], b[1], z0);
    p.gl.Vertex3d(b[0], b[1], z1);
    p.gl.Vertex3d(a[0], a[1], z1);
  }
  p.gl.End();
}

// The sphere gets texture coordinates and smooth normals, the cylinder texture coordinates and
// flat normals, and the cone flat normals without texture.
void SetupQuadric(GlApi& gl, GluQuadricHandle q, bool texture, std::uint32_t normals) {
  gl.QuadricOrientation(q, gl::kGluOutside);
  gl.QuadricDrawStyle(q, gl::kGluFill);
  gl.QuadricTexture(q, texture);
  gl.QuadricNormals(q, normals);
}

// Draws five of the six cube faces; +y is left out, so the box is open towards +y.
void BoxFaces(Painter& p, double greyMinusY, double greyMinusZ, double greyOthers) {
  p.Grey(greyMinusY);
  Face(p, kMinusY);
  p.Grey(greyMinusZ);
  Face(p, kMinusZ);
  p.Grey(greyOthers);
  Face(p, kMinusX);
  Face(p, kPlusX);
  Face(p, kPlusZ);
}

// Insertion slot: three frames 0.2 deep (y), joined at the corners, two cross lines.
void InsertionSlot(Painter& p) {
  p.Grey(0.2);
  const std::array<double, 3> z{0, -0.075, -0.15};
  // The widths shrink from 0.3 to 0.2 as the frames go deeper, so the slot tapers.
  const std::array<double, 3> w{0.3, 0.25, 0.2};
  p.gl.Begin(gl::kLines);
  for (int f = 0; f < 3; ++f) {
    const dVektorTAG c[4]{{0, 0, z[f]}, {w[f], 0, z[f]}, {w[f], 0.2, z[f]}, {0, 0.2, z[f]}};
    for (int i = 0; i < 4; ++i) {
      p.gl.Vertex3d(c[i].x, c[i].y, c[i].z);
      // `(i + 1) % 4` joins corner 3 back to corner 0, closing each rectangle.
      p.gl.Vertex3d(c[(i + 1) % 4].x, c[(i + 1) % 4].y, c[(i + 1) % 4].z);
    }
  }
  // Joins each frame to the next along both y edges, at x 0 and at the frame's own width, e.g. x
  // 0.3 to 0.25.
  for (double y : {0.0, 0.2}) {
    for (int f = 0; f < 2; ++f) {
      p.gl.Vertex3d(0, y, z[f]);
      p.gl.Vertex3d(0, y, z[f + 1]);
      p.gl.Vertex3d(w[f], y, z[f]);
      p.gl.Vertex3d(w[f + 1], y, z[f + 1]);
    }
  }
  // Two diagonals across the front frame at z 0.
  p.gl.Vertex3d(0, 0, 0);
  p.gl.Vertex3d(0.3, 0.2, 0);
  p.gl.Vertex3d(0.3, 0, 0);
  p.gl.Vertex3d(0, 0.2, 0);
  p.gl.End();
}

// Stand: two short posts 0.5 apart with flattened feet and two bars across.
void Stand(Painter& p) {
  p.Grey(0.3);
  for (double x : {0.0, 0.5}) {
    p.TubeZ(x, 0, 0, 0.1);
    p.SphereAt(x, 0, 0, 1, 1, 0.4);
    p.SphereAt(x, 0, 0.1, 1, 1, 0.4);
  }
  p.Cube(0, -0.02, 0.1, 0.5, 0.04, 0.08);
  p.Grey(0.45);
  p.Cube(0, -0.024, -0.072, 0.5, 0.048, 0.072);
}

// Side outline: a stepped profile 0.15 wide, 0.151 deep, drawn at y -0.03 and +0.03.
void SideOutline(Painter& p) {
  p.Colour(0.7, 0.5, 0.2);
  constexpr std::array<std::array<double, 2>, 6> kProfile{
      {{0, 0}, {0.15, 0}, {0.15, -0.075}, {0.075, -0.075}, {0.075, -0.151}, {0, -0.151}}};
  // The same profile loop at both y offsets, with profile coordinates mapped to (x, z).
  for (double y : {-0.03, 0.03}) {
    p.gl.Begin(gl::kLineLoop);
    for (const auto& v : kProfile) p.gl.Vertex3d(v[0], y, v[1]);
    p.gl.End();
  }
  // One cross line per profile corner (six in all), joining the two loops.
  p.gl.Begin(gl::kLines);
  for (const auto& v : kProfile) {
    p.gl.Vertex3d(v[0], -0.03, v[1]);
    p.gl.Vertex3d(v[0], 0.03, v[1]);
  }
  p.gl.End();
}

// Trough: five sides of an octagon 0.08 wide, open towards +y, from z 0 down to -0.2.
void Trough(Painter& p) {
  // The circumradius of a regular octagon whose sides are 0.04 from the centre, so the trough is
  // 0.08 across its flats: 0.04 / cos 22.5° ≈ 0.0433.
  const double r = 0.04 / std::cos(std::numbers::pi / 8);
  std::array<std::array<double, 2>, 6> corners{};
  for (int k = 0; k < 6; ++k) {
    // Counter-clockwise from the -x side round by -y to the +x side.
    const double a = (157.5 + 45.0 * k) * std::numbers::pi / 180.0;
    corners[k] = {r * std::cos(a), r * std::sin(a)};
  }
  // Five sides from z -0.2 to 0. The missing sixth side, between 22.5° and 157.5°, is the +y
  // opening.
  Prism(p, corners, -0.2, 0, 5);
}

// Turning element: a cross of twelve corners within +-0.15, 0.3 high.
void Turner(Painter& p) {
  constexpr std::array<std::array<double, 2>, 12> kCross{{{0.15, -0.05},
                                                          {0.15, 0.05},
                                                          {0.05, 0.05},
                                                          {0.05, 0.15},
                                                          {-0.05, 0.15},
                                                          {-0.05, 0.05},
                                                          {-0.15, 0.05},
                                                          {-0.15, -0.05},
                                                          {-0.05, -0.05},
                                                          {-0.05, -0.15},
                                                          {0.05, -0.15},
                                                          {0.05, -0.05}}};
  // All twelve sides, so the cross prism is closed around.
  Prism(p, kCross, 0, 0.3);
}

}  // namespace

// Deletes each non-null quadric and nulls all three. A second call is harmless, and a later
// makebasics creates fresh quadrics.
void DeleteQuadrics(GlApi& gl, GfxQuadrics& q) {
  for (GluQuadricHandle* h : {&q.sphere, &q.cylinder, &q.cone}) {
    if (*h != nullptr) gl.DeleteQuadric(*h);
    *h = nullptr;
  }
}

void makebasics(GlApi& gl, GfxQuadrics& q, const std::array<std::uint32_t, 32>& textures) {
  // Only missing quadrics are created, so repeated calls reuse existing ones.
  if (q.sphere == nullptr) q.sphere = gl.NewQuadric();
  if (q.cylinder == nullptr) q.cylinder = gl.NewQuadric();
  if (q.cone == nullptr) q.cone = gl.NewQuadric();
  // If any creation failed, no list is compiled. Quadrics that were created stay in `q` for
  // DeleteQuadrics.
  if (q.sphere == nullptr || q.cylinder == nullptr || q.cone == nullptr) return;
  SetupQuadric(gl, q.sphere, true, gl::kGluSmooth);
  SetupQuadric(gl, q.cylinder, true, gl::kGluFlat);
  SetupQuadric(gl, q.cone, false, gl::kGluFlat);

  // The shared lists are built with a default-constructed device state, not any device's.
  GfxDevState none;
  Painter p(gl, none);
  // These two settings take effect now; they come before any NewList, so no list records them.
  gl.PolygonMode(gl::kFrontAndBack, gl::kFill);
  gl.ShadeModel(gl::kSmooth);

  // Radius 0.04, length 1 along z, 18 slices, 1 stack. Other lists stretch it to length with
  // Placed or Scaled.
  Compile(gl, lst::kTube, [&] { gl.Cylinder(q.cylinder, 0.04, 0.04, 1, 18, 1); });
  // The colour is recorded in the list, so calling kCone leaves this translucent cyan current.
  Compile(gl, lst::kCone, [&] {
    p.Colour(0, 0.7, 0.7, 0.4);
    gl.Cylinder(q.cone, 0.04, 0.06, 1, 18, 1);
  });
  Compile(gl, lst::kSphere, [&] { gl.Sphere(q.sphere, 0.04, 18, 9); });
  // kCarrier nests kTube and records its green colour, which stays current after a call.
  Compile(gl, lst::kCarrier, [&] {
    p.NoTexture();
    p.Placed(lst::kTube, 0, 0, 0, 0.8, 0.8, 0.15);
    p.Colour(0, 0.7, 0);
    p.SphereAt(0, 0, 0, 0.8, 0.8, 0.6);
    p.SphereAt(0, 0, 0.15, 0.8, 0.8, 0.6);
  });
  Compile(gl, lst::kCube, [&] {
    for (int f = 0; f < 6; ++f) Face(p, f);
  });
  // Twelve unit-cube edges: for each axis `a`, four edges parallel to it at the corner pairs (u,
  // v) of the other two axes. For example, a 0, u 1, v 0 gives (0,1,0)→(1,0+1,0), i.e.
  // (0,1,0)→(1,1,0).
  Compile(gl, lst::kEdges, [&] {
    // Lighting is switched off so the lines take the plain current colour. It is re-enabled at the
    // end, so calling kEdges leaves lighting on.
    gl.Disable(gl::kLighting);
    gl.Begin(gl::kLines);
    for (int a = 0; a < 3; ++a) {
      for (int u = 0; u < 2; ++u) {
        for (int v = 0; v < 2; ++v) {
          double from[3]{};
          from[(a + 1) % 3] = u;
          from[(a + 2) % 3] = v;
          double to[3]{from[0], from[1], from[2]};
          to[a] = 1;
          gl.Vertex3d(from[0], from[1], from[2]);
          gl.Vertex3d(to[0], to[1], to[2]);
        }
      }
    }
    gl.End();
    gl.Enable(gl::kLighting);
  });
  Compile(gl, lst::kPlate, [&] { p.FrontQuad(0, 0.4, 0, 0, 0.25, true); });
  Compile(gl, lst::kLabel, [&] {
    // The list records white and the texture id read from `textures` at compile time. Callers
    // reset their colour after placing a label.
    p.Colour(1, 1, 1);
    gl.Enable(gl::kTexture2D);
    gl.BindTexture(gl::kTexture2D, textures[tex::kLabel]);
    p.FrontQuad(-0.2, 0, 0.01, 0, 0.03, true);
    // Texturing is turned off again so later faces draw untextured.
    gl.Disable(gl::kTexture2D);
  });
  // kBox and kPanel share the same five faces, with different greys.
  Compile(gl, lst::kBox, [&] { BoxFaces(p, 0.5, 0.4, 0.6); });
  Compile(gl, lst::kPanel, [&] { BoxFaces(p, 0.7, 0.8, 0.8); });
  Compile(gl, lst::kPanel2, [&] {
    p.Grey(0.8);
    Face(p, kMinusZ);
    Face(p, kMinusX);
  });
  // The tube joins the sphere at the origin to the one at (0.1, 0, 0.3): atan(0.1/0.3) = 18.4349°
  // and √(0.1² + 0.3²) = 0.3162, the scaled tube length.
  Compile(gl, lst::kPointer, [&] {
    p.SphereAt(0, 0, 0);
    p.Local([&] {
      gl.Rotated(18.4349, 0, 1, 0);
      gl.Scaled(1, 1, 0.3162);
      gl.CallList(lst::kTube);
    });
    p.SphereAt(0.1, 0, 0.3);
  });
  Compile(gl, lst::kTwoTubes, [&] {
    p.Colour(0, 0.7, 0.7);
    p.TubeZ(0, -0.1, 0, 0.3);
    p.TubeZ(0.1, 0, 0, 0.3);
  });
  Compile(gl, lst::kTurner, [&] { Turner(p); });
  Compile(gl, lst::kSlot, [&] { InsertionSlot(p); });
  Compile(gl, lst::kStand, [&] { Stand(p); });
  Compile(gl, lst::kSideOutline, [&] { SideOutline(p); });
  Compile(gl, lst::kTrough, [&] { Trough(p); });
}

}  // namespace vyr4
