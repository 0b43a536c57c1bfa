// Small geometry and colour helpers of the device graphics: vectors in model units, the
// normal of a face, the housing variant, the turn of a route tube and the magazine ring.
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>

#include "lib/gfx/gfx_data.h"

namespace vyr4 {

// A point or vector in model units.
struct dVektorTAG {
  double x = 0;
  double y = 0;
  double z = 0;
  bool operator==(const dVektorTAG&) const = default;
};

struct GlColour {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;
  bool operator==(const GlColour&) const = default;
};

// `farbe` (r bits 0-7, g 8-15, b 16-23) as an OpenGL colour with alpha 1.
GlColour colourtoGL(std::uint32_t farbe);
// Three tenths as a vector in model units.
dVektorTAG tenthstovector(std::int32_t x, std::int32_t y, std::int32_t z);
dVektorTAG tenthstovector(const std::array<std::int32_t, 3>& triple);

// Unit vector of (p2 - p3) x (p1 - p3); the zero vector when that cross product is zero.
dVektorTAG Normale(const dVektorTAG& p1, const dVektorTAG& p2, const dVektorTAG& p3);

// Housing variant: 2 when `flags` bit 3 is set, else 3 when bit 4 is set, else 1.
int calcrectype(std::uint8_t flags);

// How a route tube (the unit cylinder along +z) is laid onto the step d: first moved by
// `shift` along z, then turned by `angle` degrees about `axis` when `turn` is set, then
// stretched to `length`. A straight step up or down is not turned (a turn about a zero
// axis is undefined); a step straight down starts at its lower end.
struct TubeTurn {
  bool turn = false;
  double angle = 0;
  dVektorTAG axis;
  double shift = 0;
  double length = 0;
};
TubeTurn RouteTubeTurn(const dVektorTAG& d);

// Ring places 0..15 of a magazine (x, y).
struct RingPlace {
  double x;
  double y;
};
inline constexpr std::array<RingPlace, 16> kRingPlaces{{{0, 0.3},
                                                        {0.1, 0.3},
                                                        {0.2, 0.2},
                                                        {0.3, 0.1},
                                                        {0.3, 0},
                                                        {0.3, -0.1},
                                                        {0.2, -0.2},
                                                        {0.1, -0.3},
                                                        {0, -0.3},
                                                        {-0.1, -0.3},
                                                        {-0.2, -0.2},
                                                        {-0.3, -0.1},
                                                        {-0.3, 0},
                                                        {-0.3, 0.1},
                                                        {-0.2, 0.2},
                                                        {-0.1, 0.3}}};
// Ring place shown for magazine position p while the magazine stands at position pos.
inline int RingPlaceOf(int p, int pos) {
  return (p - pos) & 15;
}

}  // namespace vyr4
