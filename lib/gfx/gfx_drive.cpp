// The drive list (drawantrieb): tube switches, carriers and the moving parts of a device.
#include <algorithm>
#include <optional>

#include "lib/gfx/gfx_painter.h"

namespace vyr4 {

namespace {

// RGBA colours. Carrier grey is drawn with alpha 0.4.
constexpr GlColour kGreen{0, 1, 0, 1};
constexpr GlColour kDarkGreen{0, 0.7, 0, 1};
constexpr GlColour kDarkYellow{0.7, 0.7, 0, 1};
constexpr GlColour kDarkRed{0.7, 0, 0, 1};
constexpr GlColour kCarrierGrey{0.7, 0.7, 0.7, 0.4};

// A digit quad 0.1 wide and 0.2 high facing +y, x from x0 to x0 + 0.1.
void Digit(Painter& p, int digit, double x0) {
  // Selects texture slot `digit`, so the digit textures sit at slots 0..9.
  p.Texture(digit);
  p.FrontQuad(x0, x0 + 0.1, 0.05, -0.1, 0.1, true);
}

// Each of the eight switches enabled in `rohrschalter` is drawn at switch place triple 16 + i,
// converted from tenths and added to the device position. LoadIdentity makes each switch
// independent of the incoming matrix.
void drawrohrschalter(Painter& p) {
  const auto& s = p.s;
  // A switch counts as active when its bit is set in either the old or the current switch word.
  const std::uint32_t active =
      GetU32(s.status, st::kOldSwitchBits) | GetU32(s.status, st::kSwitchBits);
  const std::uint32_t reported = GetU32(s.status, st::kSwitchBits);
  p.NoTexture();
  for (int i = 0; i < 8; ++i) {
    if (!(s.data.rohrschalter & (1u << i))) continue;
    const dVektorTAG at = tenthstovector(s.data.punkte[kGfxSwitchPlaceFirst + i]);
    p.gl.LoadIdentity();
    p.gl.Translated(s.pos.x + at.x, s.pos.y + at.y, s.pos.z + at.z);
    if (active & (1u << i)) {
      // kSwitchRed holds a 1-based switch index, so 0 means none is red. Switch i = 2 is red when
      // the value is 3.
      const bool red = p.Status(st::kSwitchRed) == i + 1;
      p.Colour(red ? GlColour{1, 0, 0, 1} : kDarkGreen);
      const double k = red ? 1.515 : 1.5;
      p.SphereAt(0, 0, 0, k, k, k);
      // Capped at 99 so two digit quads suffice. For example, 37 puts a "3" at x 0..0.1 and a "7"
      // at -0.1..0. Values 0 and 1 show no digits.
      const int number = std::min<int>(p.Status(st::kSwitchNumbers + i), 99);
      if (number >= 2) {
        p.Colour(1, 1, 1);
        Digit(p, number / 10, 0);
        Digit(p, number % 10, -0.1);
        p.NoTexture();
      }
    } else {
      p.Colour(0, 0, 0.4);
      // An inactive switch is drawn larger (1.2) when `luft` is non-zero, otherwise 0.8.
      const double k = s.luft != 0 ? 1.2 : 0.8;
      p.SphereAt(0, 0, 0, k, k, k);
    }
    // Only the current switch word adds the grey carrier, turned 90°.
    if (reported & (1u << i)) {
      p.Grey(0.5);
      p.Carrier(-0.075, 0.05, 0, 90);
    }
  }
}

// Place of the carrier inside the device while status byte 6 bit 6 is set.
std::optional<dVektorTAG> CarrierPlace(Painter& p) {
  const int pos0 = p.Position(0);
  switch (p.Typ()) {
    case 20:
      return dVektorTAG{0, 0, -0.27};
    case 21:
    case 22: {
      // Positions 2–3 shift the carrier by -0.1 in x, and 4–5 by -0.2.
      const double dx = (pos0 == 2 || pos0 == 3) ? -0.1 : (pos0 == 4 || pos0 == 5) ? -0.2 : 0;
      return dVektorTAG{dx, 0, -0.53};
    }
    case 23:
    case 26:
    case 37:
      return dVektorTAG{-0.1, 0, -0.67};
    case 27:
    case 28: {
      const double z = p.Typ() == 27 ? 0.12 : -0.37;
      if (pos0 == 0) return dVektorTAG{0.1, 0.1, z};
      if (pos0 == 2) return dVektorTAG{0, 0.1, z};
      if (pos0 == 4) return dVektorTAG{0, 0, z};
      // At other positions, type 27 sits at z 0 and type 28 at its usual -0.37.
      return dVektorTAG{0, 0, p.Typ() == 27 ? 0 : z};
    }
    case 29:
      return dVektorTAG{-0.09, 0.15, 0.42};
    case 30:
      return dVektorTAG{-0.09, 0.15, -0.08};
    case 32:
    case 33:
      return dVektorTAG{0, 0, 0.3};
    case 36:
      return dVektorTAG{0, 0, -0.3};
    case 39:
      return dVektorTAG{0, 0, 0.085};
    case 49:
      return dVektorTAG{0, 0, -0.515};
    case 54:
      return dVektorTAG{0, 0, -0.315};
    case 40:
      return dVektorTAG{-0.1, 0.1, 0.42};
    case 41:
      return dVektorTAG{-0.1, 0.1, -0.08};
    case 43:
      return dVektorTAG{-0.2, 0.1, -0.475};
    case 45:
      return dVektorTAG{-0.1, 0.1, -0.67};
    // Types without a place give nullopt. drawtbh then returns at once, before the marker,
    // magazine and lift parts.
    default:
      return std::nullopt;
  }
}

// Carriers in the occupied slots 0..2 of a station with slots (24, 25, 47).
void SlotCarriers(Painter& p) {
  const bool two = p.Typ() == 24;
  const dVektorTAG places[3]{{-0.1, 0, -0.67},
                             two ? dVektorTAG{0.1, 0, -0.67} : dVektorTAG{0, 0.1, -0.67},
                             {0.1, 0, -0.67}};
  // Type 24 has two slots, so i runs 1..0; the others run 2..0. For type 24, places[1] is (0.1, 0,
  // -0.67).
  for (int i = two ? 1 : 2; i >= 0; --i) {
    // Each slot entry is 4 bytes from sl::kCarriers; a fourth byte of 0xFF means the slot is
    // empty.
    if (p.s.slot[sl::kCarriers + 4 * i + 3] == 0xFF) continue;
    p.Colour(kCarrierGrey);
    p.Carrier(places[i].x, places[i].y, places[i].z);
  }
}

struct Marker {
  dVektorTAG at;
  // Rotation in degrees passed to Carrier.
  double turn = 90;
};

// Marker place by type; none when the type has no marker.
std::optional<Marker> MarkerPlace(Painter& p) {
  switch (p.Typ()) {
    case 20:
      return Marker{{-0.075, 0, -0.6}};
    case 21:
    case 22:
      return Marker{{-0.175, 0, -0.75}};
    case 23:
    case 24:
    case 26:
    case 28:
    case 30:
    case 41:
    case 45:
      return Marker{{0.125, 0, -0.85}};
    case 27:
    case 29:
    case 40:
      return Marker{{0.125, 0, -0.35}};
    case 32:
    case 33:
      // Types 32 and 33 show no marker while state bit 0x40 (carrier inside) is set.
      if (p.Status(st::kState) & 0x40) return std::nullopt;
      return Marker{{0, 0, 0.25}};
    case 42:
      return Marker{{0, 0, 0}};
    case 43:
      return Marker{{0.35, 0.1, -0.47}, -90};
    case 49:
      switch (calcrectype(p.s.data.flags)) {
        case 2:
          return Marker{{-0.075, 0, -0.84}};
        case 3:
          // Variant 3 shows its marker only when one of carrier bits 0x13 is set.
          if (!(p.Status(st::kCarrierBits) & 0x13)) return std::nullopt;
          return Marker{{0.425, 0, -0.72}};
        default:
          return Marker{{0, 0, 0}};
      }
    default:
      return std::nullopt;
  }
}

// Lists the same types as the cases of MarkerPlace.
bool HasMarkerPlace(std::uint8_t typ) {
  switch (typ) {
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
    case 32:
    case 33:
    case 40:
    case 41:
    case 42:
    case 43:
    case 45:
    case 49:
      return true;
    default:
      return false;
  }
}

// The second marker that follows a coloured one.
void SecondMarker(Painter& p, const Marker& m, const GlColour& c) {
  switch (p.Typ()) {
    case 32:
    case 33:
      return;
    case 42: {
      p.Colour(kCarrierGrey);
      dVektorTAG at{0, 0, -0.275};
      if (p.Position(0) == 1) {
        at.x += 0.1;
        at.y += 0.1;
        // Raised 0.1 only when both elements are at position 1.
        if (p.Position(1) == 1) at.z += 0.1;
      }
      p.Carrier(at.x, at.y, at.z);
      return;
    }
    case 43:
      p.Colour(c);
      p.Carrier(m.at.x - 0.1, m.at.y, m.at.z, m.turn);
      return;
    case 49: {
      const int variant = calcrectype(p.s.data.flags);
      if (variant == 2) {
        p.Colour(c);
        p.Carrier(0, 0, -0.78);
      } else if (variant == 3) {
        p.Colour(c);
        p.Carrier(0.25, 0, -0.72, 90);
        if ((p.Status(st::kState) & 0x01) || (p.Status(st::kCarrierBits) & 0x01)) {
          p.Colour(kDarkRed);
          p.Carrier(0.25, 0, -0.72 - 0.18, 90);
        }
      } else {
        p.Colour(c);
        p.Carrier(m.at.x, m.at.y, m.at.z - 0.22, m.turn + 90);
      }
      return;
    }
    default:
      p.Colour(c);
      // The second carrier sits 0.22 below the first and is turned a further 90°, so 180° with the
      // default turn.
      p.Carrier(m.at.x, m.at.y, m.at.z - 0.22, m.turn + 90);
      return;
  }
}

void drawtbh(Painter& p) {
  const std::uint8_t typ = p.Typ();
  const std::uint8_t state = p.Status(st::kState);
  const std::uint8_t bits110 = p.Status(st::kCarrierBits);
  // 1. The carrier inside the device.
  if (state & 0x40) {
    if (typ == 24 || typ == 25 || typ == 47) {
      SlotCarriers(p);
    } else if (typ != 42) {
      const auto place = CarrierPlace(p);
      // This returns from drawtbh, not just from this step.
      if (!place) return;
      p.Colour(kCarrierGrey);
      p.Carrier(place->x, place->y, place->z);
    }
  }
  // 2. The marker carrier.
  if (p.Status(st::kCarrier) != 0 || (state & 0x01) || (bits110 & 0x13)) {
    // Returning here also skips steps 3 and 4 for these types.
    if (!HasMarkerPlace(typ)) return;
    const auto marker = MarkerPlace(p);
    if (marker) {
      const bool coloured = (state & 0x01) || (bits110 & 0x03);
      // Carrier bits 0x03 equal to 2 give yellow. Values 1 or 3, or state bit 0 alone, give red.
      // No bits give translucent grey.
      const GlColour c = !coloured ? kCarrierGrey : (bits110 & 0x03) == 2 ? kDarkYellow : kDarkRed;
      p.Colour(c);
      p.Carrier(marker->at.x, marker->at.y, marker->at.z, marker->turn);
      if (coloured) SecondMarker(p, *marker, c);
    }
  }
  // 3. Carriers in the magazine's positions.
  if (typ == 38 || typ == 48 || typ == 50) {
    // A 16-bit mask with one bit per magazine position. Each occupied position is mapped through
    // element 0's position to a ring place.
    const std::uint32_t occupied = GetU32(p.s.slot, sl::kOccupied);
    for (int pos = 0; pos < 16; ++pos) {
      if (!(occupied & (1u << pos))) continue;
      const RingPlace& r = kRingPlaces[RingPlaceOf(pos, p.Position(0))];
      p.Colour(kCarrierGrey);
      p.Carrier(r.x, r.y, -0.3);
    }
  }
  // 4. The extra carrier place of the lifts.
  if ((typ == 39 || typ == 49) && (p.s.data.opt & 0x02) && (p.Status(st::kExtraCarrier) & 0x10)) {
    p.Colour(kCarrierGrey);
    p.Carrier(0, 0, 0.3);
  }
}

void DiverterPointer(Painter& p) {  // 12, 13, 37
  const int typ = p.Typ();
  // Type 37 counts one step per two positions: position 3 gives k 1.
  const int k = typ == 37 ? p.Position(0) / 2 : p.Position(0);
  p.ElementColourOf(0, p.s.colour);
  p.Local([&] {
    p.gl.Translated(0, 0, -0.1);
    p.gl.Rotated(180, 0, 1, 0);
    // Type 12 turns 180° per step; types 13 and 37 turn 90°.
    p.gl.Rotated(k * (typ == 12 ? 180.0 : 90.0), 0, 0, 1);
    p.Call(lst::kPointer);
  });
}

void Slider(Painter& p, double x, double y, double z, double sx, double sy, double sz) {
  p.Cube(x, y, z, sx, sy, sz);
}

void Sliders(Painter& p) {  // 15, 32, 33
  const int typ = p.Typ();
  const double z0 = typ == 15 ? 0 : 0.2;
  if (typ == 32) {
    // Type 32 only: element 4's state bit 0 moves the small bar 0.045 towards -x and makes it
    // yellow. Element 14 tilts the flap by -75°.
    const int q = ElementState(p.s.status, 4) & 1;
    p.Colour(q ? kDarkYellow : kGreen);
    p.Cube(-0.08 - 0.045 * q, 0.005, 0.41, 0.04, 0.01, 0.01);
    const int q2 = ElementState(p.s.status, 14) & 1;
    p.Colour(q2 ? kDarkYellow : kGreen);
    p.Local([&] {
      p.gl.Translated(0.06, 0.06, 0.4);
      p.gl.Rotated(180, 0, 0, 1);
      p.gl.Rotated(-75.0 * q2, 0, 1, 0);
      p.gl.Scaled(0.12, 0.12, 0.01);
      p.Call(lst::kCube);
    });
  }
  // Each step moves the slider 0.04 towards -x; position 2 on type 15 puts it at x -0.18.
  const int step = typ == 33 ? TwoStep(p.State(0)) : std::min(p.Position(0), 2);
  p.ElementColourOf(0, kGreen);
  Slider(p, -0.1 - 0.04 * step, -0.05, z0, 0.15, 0.1, 0.01);
  if (typ == 33) {
    const int step1 = TwoStep(p.State(1));
    p.ElementColourOf(1, kGreen);
    Slider(p, -0.1, -0.05, -0.04 * step1, 0.01, 0.1, 0.15);
  }
}

void MagazineDrive(Painter& p) {  // 38, 48, 50
  GlColour c{0, 0.7, 0.7, 0.2};
  if (p.State(0) & 0x80) c = {0.7, 0.7, 0, 0.2};
  // Checked last, so a fault of 2 or more overrides the busy bit 0x80. Only the fault colour is
  // opaque.
  if (p.Fault(0) >= 2) c = {0.8, 0, 0, 1};
  p.Colour(c);
  for (const auto& r : kRingPlaces) p.TubeZ(r.x, r.y, -0.35, 0.3);
  p.Local([&] {
    // 22.5° per position, 16 positions per turn. Position 20 wraps to 4, i.e. 90°.
    p.gl.Rotated((p.Position(0) % 16) * 22.5, 0, 0, 1);
    p.Quad({{{-0.015, 0, -0.3}, {0.015, 0, -0.3}, {0.015, 0.25, -0.3}, {-0.015, 0.25, -0.3}}},
           {0, 0, 1});
  });
}

void LiftDrive(Painter& p) {  // 39, 49, 54
  const int typ = p.Typ();
  // Type 39 parts sit at their nominal heights. Types 49 and 54 are 0.6 lower, though type 54 uses
  // kLower54 for its sliders.
  const double down = typ == 39 ? 0 : 0.6;
  p.Colour(0, 0.7, 0.7, 0.2);
  p.TubeZ(0, 0, 0.05 - down, 0.45);
  const std::uint8_t opt = p.s.data.opt;
  // How far each part sits below its place on a type 39: type 54 staggers its four parts.
  constexpr double kLower54[4]{0.15, 0.3, 0.6, 0.9};
  // `bit` is the opt bit number 0..3. For type 54, part 0 sits at 0.05 − 0.15 = -0.1.
  auto lower = [&](int bit) { return typ == 54 ? kLower54[bit] : down; };
  if (opt & 0x01) {
    p.ElementColourOf(0, kGreen);
    Slider(p, -0.1 - 0.04 * CappedStep(p.State(0)), -0.05, 0.05 - lower(0), 0.15, 0.1, 0.01);
  }
  if (opt & 0x02) {
    p.ElementColourOf(1, kGreen);
    Slider(p, -0.1 - 0.04 * CappedStep(p.State(1)), -0.05, 0.265 - lower(1), 0.15, 0.1, 0.01);
  }
  if (opt & 0x04) {
    p.ElementColourOf(1, kGreen);
    // Moves up 0.04 per step and is coloured, like the 0x02 part, from element 1.
    Slider(p, -0.085, -0.05, 0.55 + 0.04 * CappedStep(p.State(1)) - lower(2), 0.01, 0.1, 0.15);
  }
  if (opt & 0x08) {
    p.ElementColourOf(2, kGreen);
    Slider(p, -0.1 - 0.02 * CappedStep(p.State(2)), -0.05, 0.52 - lower(3), 0.1, 0.1, 0.01);
  }
}

void Drive42(Painter& p) {
  p.ElementColourOf(1, kDarkGreen);
  // The tube rises 0.1 when element 1 is at position 1.
  p.Placed(lst::kTube, 0.1, 0.1, -0.4 + (p.Position(1) == 1 ? 0.1 : 0), 0.4, 0.4, 0.1);
  p.Grey(0.6, 0.5);
  p.Cube(0.08, 0.08, -0.4, 0.04, 0.04, 0.1);
  GlColour c{0, 0.7, 0.7, 0.4};
  if (p.State(0) & 0x80) c = {1, 1, 0, 0.4};
  if (p.Fault(0) >= 2) c = {1, 0, 0, 0.4};
  p.Colour(c);
  // Element 0 at position 1 shifts the tube 0.1 in both x and y.
  const double shift = p.Position(0) == 1 ? 0.1 : 0;
  p.TubeZ(shift, shift, -0.3, 0.2);
}

void Drive43(Painter& p) {
  GlApi& gl = p.gl;
  // The turning part with its slider and tube.
  p.Local([&] {
    gl.Translated(0.15, 0.2, -0.3);
    // Element 0 turns the part -90° per position; element 1 slides it 0.03 per position.
    gl.Rotated(-90.0 * p.Position(0), 0, 0, 1);
    p.ElementColourOf(1, kGreen);
    p.Cube(-0.1 + 0.03 * p.Position(1), -0.05, 0, 0.2, 0.1, 0.01);
    p.Colour((p.State(0) & 0x80) ? GlColour{1, 1, 0, 0.4} : GlColour{0, 0.7, 0.7, 0.4});
    p.TubeZ(0, 0, 0.01, 0.15);
  });
  // Colours only from the busy bit 0x80 (yellow) or green; faults are not shown.
  const auto never_red = [&](int element) {
    p.Colour((p.State(element) & 0x80) ? GlColour{1, 1, 0, 1} : kGreen);
  };
  never_red(6);
  p.Cube(0.05, 0.15, -0.85 + 0.21 * p.Position(6), 0.2, 0.1, 0.01);
  never_red(7);
  p.Cube(0.3, 0.15, -0.85 + 0.06 * p.Position(7), 0.15, 0.1, 0.01);
  never_red(8);
  p.Cube(0.5 + 0.2 * TwoStep(p.State(8)), 0.05, -0.3, 0.1, 0.1, 0.01);
  never_red(9);
  p.Cube(0.5, 0.05, -0.2 + 0.05 * TwoStep(p.State(9)), 0.01, 0.1, 0.1);
  never_red(10);
  p.Local([&] {
    gl.Translated(0.6, 0.15, -0.05);
    // The flap stands at 90° when element 10 is off position 0 or busy, otherwise at 180°.
    gl.Rotated((p.Position(10) != 0 || (p.State(10) & 0x80)) ? 90 : 180, 0, 1, 0);
    gl.Scaled(0.1, 0.02, 0.02);
    p.Call(lst::kCube);
  });
  p.Grey(0.6, 0.8);
  p.Cube(0.03, 0.22, -0.6, 0.44, 0.04, 0.02);
  p.Cube(0.03, 0.22, -0.9, 0.44, 0.04, 0.02);
}

void Drive44(Painter& p) {
  // Element 14's state bit 0 makes the lid yellow and tilts it -75° about x; otherwise it lies
  // flat and grey.
  const bool set = ElementState(p.s.status, 14) & 1;
  if (set) {
    p.Colour(kDarkYellow);
  } else {
    p.Grey(0.5);
  }
  p.Local([&] {
    p.gl.Translated(-0.04, 0.095, -0.04);
    if (set) p.gl.Rotated(-75, 1, 0, 0);
    p.gl.Scaled(0.08, 0.01, 0.08);
    p.Call(lst::kCube);
  });
}

}  // namespace

void drawantrieb(GlApi& gl, const GfxDevState& s) {
  Painter p(gl, s);
  // One list per device address; compiling again under the same number replaces it.
  gl.NewList(s.data.adr + kDriveListBase, gl::kCompile);
  drawrohrschalter(p);
  // drawrohrschalter leaves the matrix at the last switch's translation, so Objpos is called
  // before the carriers are placed.
  p.Objpos();
  drawtbh(p);
  p.Objpos();
  p.NoTexture();
  switch (s.data.typ) {
    case 12:
    case 13:
    case 37:
      DiverterPointer(p);
      break;
    case 15:
    case 32:
    case 33:
      Sliders(p);
      break;
    case 21:
    case 22:
      p.ElementColourOf(0, s.colour);
      // 0.05 towards -x per position, capped at position 4, i.e. -0.2.
      p.Placed(lst::kTrough, -0.05 * std::min(p.Position(0), 4), 0, -0.35);
      break;
    case 25:
      p.ElementColourOf(1, kGreen);
      p.Cube(-0.09, -0.05, 0.04 * TwoStep(p.State(1)) - 0.055, 0.01, 0.1, 0.15);
      break;
    case 27:
    case 28:
      p.ElementColourOf(0, s.colour);
      p.Local([&] {
        gl.Translated(0.05, 0.05, s.data.typ == 27 ? 0.1 : -0.4);
        // 45° per position, eight positions per turn.
        gl.Rotated(45.0 * p.Position(0), 0, 0, 1);
        gl.Scaled(0.9, 0.9, 1);
        p.Call(lst::kTurner);
      });
      break;
    case 38:
    case 48:
    case 50:
      MagazineDrive(p);
      break;
    case 39:
    case 49:
    case 54:
      LiftDrive(p);
      break;
    case 42:
      Drive42(p);
      break;
    case 43:
      Drive43(p);
      break;
    case 44:
      Drive44(p);
      break;
    default:
      break;
  }
  gl.EndList();
}

}  // namespace vyr4
