/*
 * Converts colours, tenth-unit triples, face normals, flag bits and route steps into the values
 * the display lists use. All functions are pure. RouteTubeTurn uses Normale to find the axis that
 * turns the +z unit tube onto a step.
 */
#include "lib/gfx/gfx_geometry.h"

#include <cmath>
#include <numbers>

namespace vyr4 {

GlColour colourtoGL(std::uint32_t farbe) {
  // Red comes from bits 0-7 and blue from bits 16-23, so 0x0000FF gives (1, 0, 0, 1).
  return {(farbe & 0xFF) / 255.0, ((farbe >> 8) & 0xFF) / 255.0, ((farbe >> 16) & 0xFF) / 255.0,
          1.0};
}

dVektorTAG tenthstovector(std::int32_t x, std::int32_t y, std::int32_t z) {
  return {x * 0.1, y * 0.1, z * 0.1};
}

dVektorTAG tenthstovector(const std::array<std::int32_t, 3>& t) {
  return tenthstovector(t[0], t[1], t[2]);
}

dVektorTAG Normale(const dVektorTAG& p1, const dVektorTAG& p2, const dVektorTAG& p3) {
  const dVektorTAG a{p2.x - p3.x, p2.y - p3.y, p2.z - p3.z};
  const dVektorTAG b{p1.x - p3.x, p1.y - p3.y, p1.z - p3.z};
  dVektorTAG n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // Collinear or repeated points give len 0, and the unnormalised zero vector is returned.
  if (len > 0) n = {n.x / len, n.y / len, n.z / len};
  return n;
}

int calcrectype(std::uint8_t flags) {
  if (flags & kGfxFlagVariant2) return 2;
  if (flags & kGfxFlagVariant3) return 3;
  return 1;
}

TubeTurn RouteTubeTurn(const dVektorTAG& d) {
  constexpr double kDeg = 180.0 / std::numbers::pi;
  TubeTurn t;
  t.length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (d.x == 0 && d.y == 0) {
    // A step straight down, e.g. (0, 0, -2), moves the tube's base to z -2 so that it ends at the
    // origin.
    if (d.z < 0) t.shift = d.z;
    return t;
  }
  const double r = std::sqrt(d.x * d.x + d.y * d.y);
  t.turn = true;
  // Normale with p1 = +z, p2 = d and p3 = origin gives (d.y, -d.x, 0) normalised, so the axis
  // always lies in the xy plane.
  t.axis = Normale({0, 0, 1}, d, {0, 0, 0});
  if (d.z == 0) {
    t.angle = -90.0;
  } else if (d.z > 0) {
    t.angle = -std::atan(r / d.z) * kDeg;
  } else {
    // Example: d (1, 0, -1) gives atan(1) = 45 degrees plus 180, which is 225.
    t.angle = std::atan(r / -d.z) * kDeg + 180.0;
  }
  return t;
}

}  // namespace vyr4
