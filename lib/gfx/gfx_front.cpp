// The front list (drawfront): the status-coloured faces the operator reads a device by.
#include "lib/gfx/gfx_painter.h"

namespace vyr4 {

namespace {

// The common station front: a quad 0.3 (x) by 0.2 (z) at y 0.1 in the status colour
// (base grey 0.6) with the label strip 0.01 before it.
void CommonFront(Painter& p) {
  p.StatusColourOf(0.6);
  // Spans x 0..0.3 at y 0.1, from z 0 to 0.2.
  p.FrontQuad(0, 0.3, 0.1, 0, 0.2);
  p.Placed(lst::kLabel, 0.25, 0.1, 0.1);
}

void CommonFrontAt(Painter& p, double x, double y, double z) {
  p.Local([&] {
    p.gl.Translated(x, y, z);
    CommonFront(p);
  });
}

void ZoneFront(Painter& p) {
  const std::uint8_t code = p.Status(st::kState);
  p.Local([&] {
    p.gl.Translated(0.1, 0, 0);
    // Texture slot and colour are both chosen from the state code.
    p.Texture(ZoneFrontSlot(code));
    p.Colour(ZoneFrontColour(code));
    p.FrontQuad(0, 0.3, 0.1, 0, 0.2, true);
    // Untextured again so later faces are not textured.
    p.NoTexture();
  });
}

// A five-faced box open towards +y (the pointer inside stays visible), current colour.
void InnerBox(Painter& p, double x, double y, double z, double sx, double sy, double sz) {
  p.Local([&] {
    p.gl.Translated(x, y, z);
    p.gl.Scaled(sx, sy, sz);
    p.Quad({{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}}, {0, 1, 0});
    p.Quad({{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}}, {-1, 0, 0});
    p.Quad({{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}}, {1, 0, 0});
    p.Quad({{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}}, {0, 0, -1});
    p.Quad({{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}}, {0, 0, 1});
  });
}

// Front panel of the stations: a face `wide` x `high` in the status colour 0.025 before a
// frame 0.3 wide in the device colour; built from its origin towards -x and +z.
void PanelFront(Painter& p, double wide, double high, double stripScale) {
  // Half the margin between the 0.3 frame and the face: wide 0.2 gives m 0.05, so the face runs
  // from -0.25 to -0.05.
  const double m = (0.3 - wide) / 2;
  const dVektorTAG a{0, 0, 0}, b{-m, 0.025, 0}, c{0, 0, high};
  const dVektorTAG a2{-0.3, 0, 0}, b2{-0.3 + m, 0.025, 0}, c2{-0.3, 0, high};
  p.DeviceColour();
  // Two slanted quads join the frame edges at x 0 and -0.3 to the face edges 0.025 further out in
  // y, each with a normal from three of its corners.
  p.Quad({{a, b, {b.x, b.y, high}, c}}, Normale(c, b, a));
  p.Quad({{a2, c2, {b2.x, b2.y, high}, b2}}, Normale(b2, c2, a2));
  p.StatusColourOf(0.6);
  p.FrontQuad(-0.3 + m, -m, 0.025, 0, high);
  // The label sits just inside the face's right edge, 0.06 below its top, stretched in x by
  // `stripScale`.
  p.Placed(lst::kLabel, -m - 0.01, 0.025, high - 0.06, stripScale, 1, 1);
}

void PanelFrontAt(Painter& p, double x, double y, double z, double wide, double high,
                  double stripScale) {
  p.Local([&] {
    p.gl.Translated(x, y, z);
    PanelFront(p, wide, high, stripScale);
  });
}

// A bevelled block 0.3 wide (towards -x), 0.15 deep (+y) and `high` high.
void BevelBlock(Painter& p, double high, bool label) {
  // Outline seen from +z, counter-clockwise: back, right side, bevel, front, bevel, left.
  const std::array<std::array<double, 2>, 6> o{
      {{0, 0}, {0, 0.1}, {-0.05, 0.15}, {-0.25, 0.15}, {-0.3, 0.1}, {-0.3, 0}}};
  // Quad between outline corners i and i+1. Side 2 (the front) is drawn by FrontQuad, and side 5
  // (the back at y 0) is not drawn.
  auto side = [&](int i, const dVektorTAG& n) {
    const auto& u = o[i];
    const auto& v = o[(i + 1) % 6];
    p.Quad({{{u[0], u[1], 0}, {v[0], v[1], 0}, {v[0], v[1], high}, {u[0], u[1], high}}}, n);
  };
  // ≈ 1/√2, the unit normal of the 45° bevels.
  const double d = 0.7071;
  p.Grey(0.7);
  side(0, {1, 0, 0});
  side(4, {-1, 0, 0});
  p.gl.Begin(gl::kQuads);  // top and bottom caps
  // Each cap is two quads: the 0.3 × 0.1 rectangle and the 0.2-wide strip out to y 0.15.
  for (double z : {0.0, high}) {
    p.gl.Normal3d(0, 0, z == 0 ? -1 : 1);
    p.gl.Vertex3d(0, 0, z);
    p.gl.Vertex3d(0, 0.1, z);
    p.gl.Vertex3d(-0.3, 0.1, z);
    p.gl.Vertex3d(-0.3, 0, z);
    p.gl.Vertex3d(-0.05, 0.1, z);
    p.gl.Vertex3d(-0.05, 0.15, z);
    p.gl.Vertex3d(-0.25, 0.15, z);
    p.gl.Vertex3d(-0.25, 0.1, z);
  }
  p.gl.End();
  p.Grey(0.8);
  side(1, {d, d, 0});
  side(3, {-d, d, 0});
  // The front face, side 2, in the status colour.
  p.StatusColourOf(0.6);
  p.FrontQuad(-0.25, -0.05, 0.15, 0, high);
  if (label) p.Placed(lst::kLabel, -0.06, 0.15, high - 0.05, 0.8, 0.8, 1);
}

void TurnStationFront(Painter& p, int typ) {  // 27, 28
  p.Local([&] {
    p.gl.Translated(0.2, 0.05, typ == 27 ? 0.3 : -0.2);
    BevelBlock(p, 0.15, true);
    // Relative to the first block, so the second one sits 0.25 lower.
    p.gl.Translated(0, 0, -0.25);
    BevelBlock(p, 0.05, false);
  });
}

void MagazineFront(Painter& p) {  // 38, 48, 50
  p.Grey(0.7);
  p.Quad({{{-0.02, 0, -0.35}, {0.02, 0, -0.35}, {0.02, 0.25, -0.35}, {-0.02, 0.25, -0.35}}},
         {0, 0, 1});
  p.StatusColourOf(0.5);
  constexpr double h = 0.35, k = 0.15, z = -0.37;
  // With the two quads after it, this forms an octagon with corners at (±0.35, ±0.15) and (±0.15,
  // ±0.35).
  p.Quad({{{-h, -k, z}, {h, -k, z}, {h, k, z}, {-h, k, z}}}, {0, 0, 1});
  p.Quad({{{-h, k, z}, {h, k, z}, {k, h, z}, {-k, h, z}}}, {0, 0, 1});
  p.Quad({{{-k, -h, z}, {k, -h, z}, {h, -k, z}, {-h, -k, z}}}, {0, 0, 1});
  p.Placed(lst::kTube, 0, 0, -0.5, 0.7, 0.7, 0.6);
}

void CabinetFront(Painter& p) {  // 43
  p.Local([&] {
    p.gl.Translated(0.15, 0.25, -0.2);
    // A selected cabinet turns its front -90° about z.
    if (p.s.selected) p.gl.Rotated(-90, 0, 0, 1);
    p.StatusColourOf(0.6);
    p.FrontQuad(-0.3, 0, 0, 0, 0.15);
    p.Placed(lst::kLabel, -0.05, 0, 0.1);
    // Reset because the kLabel list leaves white current.
    p.StatusColourOf(0.6);
    p.FrontQuad(-0.3, 0, 0.001, -0.1, 0.05);
    p.Placed(lst::kLabel, -0.05, 0.001, 0);
    p.StatusColourOf(0.6);
    // 0.15 × 5.6 = 0.84 high, from z -0.7 to 0.14.
    p.FrontQuad(-0.3, 0, 0, -0.7, -0.7 + 0.15 * 5.6);
  });
}

void AirFront(Painter& p) {  // 52
  GlColour c{0.7, 0.7, 0.7, 1};
  StatusColour(p.s.status, c);
  // Air flag bit 0x80 forces red over the status colour.
  if (p.Status(st::kAirFlags) & 0x80) c = {1, 0, 0, 1};
  p.Colour(c);
  p.Texture(AirFrontSlot(p.s.status, p.s.luft));
  p.FrontQuad(-0.1, 0.1, 0.06, -0.25, -0.05, true);
  p.NoTexture();
}

}  // namespace

void drawfront(GlApi& gl, const GfxDevState& s) {
  Painter p(gl, s);
  const int typ = s.data.typ;
  // Numbered from the device address, like the drive list but from kFrontListBase.
  gl.NewList(s.data.adr + kFrontListBase, gl::kCompile);
  p.Objpos();
  switch (typ) {
    case 4:
      ZoneFront(p);
      break;
    case 20:
      CommonFrontAt(p, -0.35, -0.14, 0);
      break;
    case 32:
    case 33:
    case 34:
      CommonFrontAt(p, -0.35, -0.14, 0.45);
      break;
    case 42:
      CommonFrontAt(p, 0.2, -0.09, -0.09);
      break;
    case 39:
      // Type 39 shows its front only while state bit 0x80 is set.
      if (p.Status(st::kState) & 0x80) CommonFrontAt(p, -0.35, -0.12, 0.2);
      break;
    case 49:
      CommonFrontAt(p, -0.45, -0.12, -0.4);
      break;
    case 54:
      p.Local([&] {
        gl.Translated(-0.45, -0.12, -0.4);
        // Variant 3 turns the front 90° about y. Otherwise it shifts by (0.3, 0, 0.2) and turns
        // 180°.
        if (s.data.flags & kGfxFlagVariant3) {
          gl.Rotated(90, 0, 1, 0);
        } else {
          gl.Translated(0.3, 0, 0.2);
          gl.Rotated(180, 0, 1, 0);
        }
        CommonFront(p);
      });
      break;
    case 12:
    case 13:
    case 37:
      p.StatusColourOf(0.6);
      InnerBox(p, -0.145, -0.045, -0.445, 0.29, 0.19, 0.39);
      break;
    case 21:
    case 22:
      PanelFrontAt(p, 0.05, 0.05, -0.35, 0.25, 0.3, 1.0);
      break;
    case 25:
    case 45:
    case 47:
      PanelFrontAt(p, 0.15, 0.15, -0.45, 0.2, 0.4, 0.9);
      break;
    case 23:
    case 24:
    case 26:
      PanelFrontAt(p, 0.15, 0.05, -0.45, 0.2, 0.4, 0.9);
      break;
    case 29:
    case 40:
      PanelFrontAt(p, 0.15, 0.2, 0.05, 0.2, 0.4, 0.9);
      break;
    case 30:
    case 41:
      PanelFrontAt(p, 0.15, 0.2, -0.45, 0.2, 0.4, 0.9);
      break;
    case 27:
    case 28:
      TurnStationFront(p, typ);
      break;
    case 38:
    case 48:
    case 50:
      MagazineFront(p);
      break;
    case 43:
      CabinetFront(p);
      break;
    case 44:
      p.StatusColourOf(0.6);
      p.FrontQuad(-0.05, 0.05, 0.095, -0.05, 0.05);
      break;
    case 52:
      AirFront(p);
      break;
    // Other types get a list without front faces.
    default:
      break;
  }
  gl.EndList();
}

}  // namespace vyr4
