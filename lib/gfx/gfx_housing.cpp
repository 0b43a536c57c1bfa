// The housing list (makegehlist): the fixed body of each device type, or an area's box.
#include <cstdlib>

#include "lib/gfx/gfx_painter.h"

namespace vyr4 {

namespace {

// Type 12 gets only the two tubes at x ±0.1. The other types add a third tube at y 0.1, types 25
// and 47 also get troughs and a side tube, and type 37 gets two long translucent tubes.
void Diverter(Painter& p, int typ) {  // 12, 13, 25, 37, 47
  p.Box(-0.15, -0.05, -0.45, 0.3, 0.2, 0.4);
  p.SphereAndTube();
  p.TubeZ(-0.1, 0, -0.5, 0.1);
  p.TubeZ(0.1, 0, -0.5, 0.1);
  if (typ != 12) p.TubeZ(0, 0.1, -0.5, 0.1);
  if (typ == 25 || typ == 47) {
    // There is one trough under the bottom end of each of the three tubes drawn above.
    for (auto [x, y] : {std::pair{-0.1, 0.0}, {0.1, 0.0}, {0.0, 0.1}}) {
      p.Placed(lst::kTrough, x, y, -0.5);
    }
    p.TubeMinusX(0, 0, -0.3, 0.1);
  }
  if (typ == 37) {
    // Cyan with alpha 0.5 applies to both tubes that follow.
    p.Colour(0, 0.7, 0.7, 0.5);
    p.TubeZ(-0.1, 0, -0.8, 0.3);
    p.TubeZ(0.1, 0, -1.5, 1.0);
  }
}

void Valve(Painter& p) {  // 16, 17
  p.DeviceColour();
  p.SphereAt(0, 0, 0);
  p.TubeZ(0, 0, 0, 0.2);
  p.Grey(0.2);
  p.Local([&] {
    // GL applies these to the cube in reverse order: it is flattened to 0.2 x 0.1 x 0.02, tilted
    // 45 degrees about y, then moved beside the sphere.
    p.gl.Translated(-0.0707, -0.05, 0.141);
    p.gl.Rotated(45, 0, 1, 0);
    p.gl.Scaled(0.2, 0.1, 0.02);
    p.Call(lst::kCube);
  });
}

// A thin plate 0.02 deep, with its lower edge at z, and the device sphere at the origin.
void FlatStation(Painter& p, double z) {  // 20 at z 0, 32..34 at z 0.45
  p.Box(-0.35, -0.06, z, 0.3, 0.02, 0.2);
  p.DeviceColour();
  p.SphereAt(0, 0, 0);
}

void Station20(Painter& p) {
  FlatStation(p, 0);
  p.Local([&] {  // cone 0.1 long below the sphere, widening downwards
    p.gl.Rotated(180, 1, 0, 0);
    p.gl.Scaled(1, 1, 0.1);
    p.Call(lst::kCone);
  });
  // The slot sits 0.08 in front (negative y) and 0.5 below the sphere.
  p.Placed(lst::kSlot, -0.15, -0.08, -0.5);
}

void Station21(Painter& p) {  // 21, 22
  p.Box(-0.25, -0.05, -0.35, 0.3, 0.1, 0.3);
  p.DeviceColour();
  p.SphereAt(0, 0, 0);
  p.TubeZ(0, 0, -0.35, 0.35);
  p.Placed(lst::kSlot, -0.25, -0.05, -0.65);
}

void Station23(Painter& p, int typ) {  // 23, 24, 26
  p.Box(-0.15, -0.15, -0.45, 0.3, 0.2, 0.4);
  p.SphereAndTube();
  p.TubeZ(0.1, 0, -0.5, 0.1);
  p.TubeZ(-0.1, 0, -0.5, 0.1);
  p.TubeZ(0, -0.1, -0.5, 0.1);
  p.Placed(lst::kTrough, -0.1, 0, -0.5);
  if (typ == 24) p.Placed(lst::kTrough, 0.1, 0, -0.5);
  p.Placed(lst::kSlot, 0.05, -0.15, -0.75);
}

void Station27(Painter& p, int typ) {  // 27, 28
  // Type 27 lifts everything by 0.5. Type 28 stays low and gets a 0.2 tube from z -0.6 instead of
  // the 0.1 tube.
  const double up = typ == 27 ? 0.5 : 0;
  p.Box(-0.1, -0.1, -0.45 + up, 0.3, 0.15, 0.4);
  p.Local([&] {
    p.gl.Translated(0, 0, up);
    // The lift sits inside Local so it does not carry over to the calls after it.
    p.SphereAndTube();
  });
  p.DeviceColour();
  if (typ == 28) {
    p.TubeZ(0, 0, -0.6, 0.2);
  } else {
    p.TubeZ(0, 0, -0.5 + up, 0.1);
  }
  p.TubeZ(0.1, 0, -0.5 + up, 0.1);
  p.Placed(lst::kSlot, 0.05, -0.1, -0.75 + up);
}

void Station29(Painter& p, int typ) {  // 29, 30, 40, 41
  // The two flags are independent: 29 is raised with is29 set, 30 is low with is29 set, 40 is
  // raised, and 41 is low.
  const double up = (typ == 29 || typ == 40) ? 0.5 : 0;
  const bool is29 = typ == 29 || typ == 30;
  p.Box(-0.15, -0.05, -0.45 + up, 0.3, 0.25, 0.4);
  p.Local([&] {
    p.gl.Translated(0, 0, up);
    p.SphereAndTube();
  });
  // The cone is flattened to 0.1 in z at sphere height. Its x and y positions differ between the
  // 29/30 pair and the 40/41 pair.
  p.Placed(lst::kCone, is29 ? -0.09 : -0.1, is29 ? 0.15 : 0.1, up, 1, 1, 0.1);
  p.DeviceColour();
  if (up == 0) {
    p.TubeZ(0, 0, -0.6, 0.2);
  } else {
    p.TubeZ(0, 0, -0.5 + up, 0.1);
  }
  p.TubeZ(0.1, 0.1, -0.5 + up, 0.1);
  p.Placed(lst::kSlot, 0.05, -0.05, -0.75 + up);
}

void Station32(Painter& p, int typ) {  // 32, 33, 34
  FlatStation(p, 0.45);
  p.Placed(lst::kCone, 0, 0, 0.3, 1, 1, 0.1);
  // The cyan vertical tube sits on top. Type 33 switches back to the device colour for a side tube
  // toward -x, and type 34 adds a flattened green sphere.
  p.Colour(0, 0.7, 0.7);
  p.TubeZ(0, 0, 0, 0.3);
  if (typ == 33) {
    p.DeviceColour();
    p.TubeMinusX(0, 0, 0.1, 0.1);
  }
  if (typ == 34) {
    p.Colour(0, 0.7, 0);
    p.SphereAt(-0.07, 0, 0.2, 1.5, 0.3, 1.5);
  }
}

void Magazine(Painter& p) {  // 38, 48, 50
  p.DeviceColour();
  // Each of the 16 ring places gets a short tube just below z 0 and one at z -0.4, so 32 tubes in
  // all.
  for (const auto& r : kRingPlaces) {
    p.TubeZ(r.x, r.y, -0.05, 0.05);
    p.TubeZ(r.x, r.y, -0.4, 0.05);
  }
}

void Lift39(Painter& p, double down) {  // 39; 49, 54 lowered by 0.6
  p.DeviceColour();
  p.TubeZ(0, 0, 0 - down, 0.05);
  p.TubeZ(0, 0, 0.5 - down, 0.1);
  p.TubeMinusX(0, 0, 0.6 - down, 0.1);
}

void Lift49(Painter& p, int typ) {  // 49, 54
  // The variant comes from flags: 2 for the variant-2 bit, else 3 for the variant-3 bit, else 1.
  // It chooses the extra parts below.
  const int variant = calcrectype(p.s.data.flags);
  p.Local([&] {
    p.gl.Translated(-0.45, -0.05, -0.4);
    // Because the rotation comes before the scale, the box is sized along its own axes and then
    // stood on end about y.
    if (typ == 54 && variant == 3) p.gl.Rotated(90, 0, 1, 0);
    p.gl.Scaled(0.3, 0.03, 0.2);
    p.Call(lst::kBox);
  });
  p.SphereAndTube();
  Lift39(p, 0.6);
  // With variant 1, type 49 gets no slot and no stand.
  if (typ == 49 && variant == 2) p.Placed(lst::kSlot, -0.15, -0.1, -0.75);
  if (typ == 49 && variant == 3) {
    p.Placed(lst::kSideOutline, -0.025, 0, -0.6103);
    p.Placed(lst::kStand, 0.1, 0.05, -0.8);
  }
  if (typ == 54 && variant == 3) {
    p.Local([&] {
      p.gl.Translated(-0.07, 0.05, -1.1);
      p.gl.Rotated(-90, 0, 1, 0);
      p.Call(lst::kStand);
    });
  }
}

void Station42(Painter& p) {
  p.Box(-0.05, -0.05, -0.4, 0.3, 0.2, 0.35);
  p.DeviceColour();
  p.SphereAt(0, 0, 0);
  p.Colour(0, 0.7, 0.7);
  p.TubeZ(0, 0, -0.1, 0.1);
  p.TubeZ(0.1, 0.1, -0.1, 0.1);
  // A second thin plate sits to the side at x 0.2, 0.02 deep.
  p.Box(0.2, -0.09, -0.29, 0.3, 0.02, 0.2);
}

void Cabinet43(Painter& p) {
  // Back and front walls of 0.3 x 0.1 x 0.85 from z -0.9, half-height sides.
  p.Placed(lst::kPanel, 0, 0, -0.9, 0.3, 0.1, 0.85);
  p.Placed(lst::kPanel, 0.45, 0, -0.9, 0.3, 0.1, 0.85);
  p.Placed(lst::kPanel2, 0, 0.1, -0.9, 0.75, 0.3, 0.425);
  // Two panels across the top at z -0.5, and the upper panel.
  p.Placed(lst::kPanel2, 0, 0.1, -0.5, 0.2, 0.3, 0.02);
  p.Placed(lst::kPanel2, 0.3, 0.1, -0.5, 0.45, 0.3, 0.02);
  p.Placed(lst::kPanel, 0.5, 0.05, -0.25, 0.35, 0.1, 0.25);
  p.SphereAndTube();
  // This translucent grey slab lies across the top panels at z -0.52.
  p.Grey(0.6, 0.8);
  p.Cube(0.03, 0.2, -0.52, 0.44, 0.04, 0.02);
}

void Station44(Painter& p) {
  p.Box(-0.05, 0.065, -0.05, 0.1, 0.03, 0.1);
  p.DeviceColour();
  p.SphereAt(0, 0, 0);
  p.TubePlusY(0, 0, 0, 0.1);
}

void Station45(Painter& p) {
  p.Box(-0.15, -0.15, -0.45, 0.3, 0.3, 0.4);
  p.SphereAndTube();
  p.TubeZ(-0.1, 0.1, -0.5, 0.1);
  p.TubeZ(-0.1, -0.1, -0.5, 0.1);
  p.TubeZ(0.1, -0.1, -0.5, 0.1);
  p.Placed(lst::kTrough, -0.1, 0.1, -0.5);
  p.Placed(lst::kSlot, 0.05, -0.15, -0.75);
}

void AirUnit(Painter& p) {  // 52
  GlApi& gl = p.gl;
  p.DeviceColour();
  p.Local([&] {  // fan housing along +y
    gl.Translated(0, 0, -0.5);
    gl.Rotated(-90, 1, 0, 0);
    gl.Scaled(2, 2, 0.25);
    p.Call(lst::kTube);
  });
  p.Texture(tex::kAirWheel);
  p.Local([&] {
    gl.Translated(0, 0.25, -0.5);
    // Status bit 0x08 of the air flags sets the wheel at 93 degrees; when the bit is clear it sits
    // at 260 degrees.
    gl.Rotated((p.Status(st::kAirFlags) & 0x08) ? 93 : 260, 0, 0, 1);
    gl.Scaled(2, 0.2, 2);
    p.Call(lst::kSphere);
  });
  p.NoTexture();
  p.SphereAt(0, 0, -0.5, 5, 2, 5);
  // Duct from the body up to the box: four quads narrowing from 0.16 to 0.08.
  constexpr double kLow = -0.4, kHigh = -0.25, kWide = 0.08, kNarrow = 0.04;
  // The four side faces run bottom edge, then top edge in reverse. Their normals point -y, +x, +y
  // and -x, so each one faces outward.
  p.Quad({{{-kWide, -kWide, kLow},
           {kWide, -kWide, kLow},
           {kNarrow, -kNarrow, kHigh},
           {-kNarrow, -kNarrow, kHigh}}},
         {0, -1, 0});
  p.Quad({{{kWide, -kWide, kLow},
           {kWide, kWide, kLow},
           {kNarrow, kNarrow, kHigh},
           {kNarrow, -kNarrow, kHigh}}},
         {1, 0, 0});
  p.Quad({{{kWide, kWide, kLow},
           {-kWide, kWide, kLow},
           {-kNarrow, kNarrow, kHigh},
           {kNarrow, kNarrow, kHigh}}},
         {0, 1, 0});
  p.Quad({{{-kWide, kWide, kLow},
           {-kWide, -kWide, kLow},
           {-kNarrow, -kNarrow, kHigh},
           {-kNarrow, kNarrow, kHigh}}},
         {-1, 0, 0});
  p.Box(-0.1, -0.05, -0.25, 0.2, 0.1, 0.2);
  p.Grey(0.8);
  // This grey front sits at y 0.025, just in front of the box face, spanning z -0.475 to -0.25.
  p.FrontQuad(-0.1, 0.1, 0.025, -0.475, -0.25);
  p.SphereAndTube();
  p.TubeZ(-0.05, 0, -0.35, 0.1);
  p.TubeZ(0.05, 0, -0.35, 0.1);
}

// Lines of an area's grid along one axis: at 0, 1, 2 ... while below `size` tenths.
std::uint32_t GridLines(std::int32_t size) {
  // Zero or negative sizes give no lines. The +9 rounds up: 25 tenths gives 3 lines (at 0, 1 and
  // 2), and 31 gives 4.
  if (size <= 0) return 0;
  const std::uint32_t n = (static_cast<std::uint32_t>(size) + 9) / 10;
  // The clamp keeps a huge size from the record from filling the list with millions of vertices.
  return n < kMaxGridLines ? n : kMaxGridLines;
}

void Area(Painter& p) {
  const auto& size = p.s.data.punkte[kGfxAreaSize];
  const dVektorTAG ext = tenthstovector(size);
  p.DeviceColour();
  // The shared edge list is stretched to the area's extent in model units.
  p.Placed(lst::kEdges, 0, 0, 0, ext.x, ext.y, ext.z);
  // The floor picture needs all three conditions. When it is drawn, the function returns early and
  // no grid lines are drawn.
  if (p.s.floorAvailable && p.s.useFloor && (p.s.data.flags & kGfxFlagFloorPicture)) {
    p.Texture(tex::kFloor);
    p.Colour(1, 1, 1, 0.15);
    // These texture corners are listed in the same order as the quad's corners below.
    const std::array<std::array<double, 2>, 4> uv{{{1, 1}, {0, 1}, {0, 0}, {1, 0}}};
    p.Quad({{{0, 0, 0}, {ext.x, 0, 0}, {ext.x, ext.y, 0}, {0, ext.y, 0}}}, {0, 0, 1}, &uv);
    p.NoTexture();
    return;
  }
  p.gl.Begin(gl::kLines);
  // Lines parallel to y at x = 0, 1, 2 and so on, in whole model units, while the count for
  // size[0] lasts.
  for (std::uint32_t i = 0, n = GridLines(size[0]); i < n; ++i) {
    p.gl.Vertex3d(i, 0, 0);
    p.gl.Vertex3d(i, ext.y, 0);
  }
  // Lines parallel to x at each whole y, counted from size[1].
  for (std::uint32_t i = 0, n = GridLines(size[1]); i < n; ++i) {
    p.gl.Vertex3d(0, i, 0);
    p.gl.Vertex3d(ext.x, i, 0);
  }
  p.gl.End();
}

}  // namespace

// Compiles list adr + 500000. It first sets the device frame, fill mode and no texture, then
// records a call to the name-plate list before the type's own body.
void makegehlist(GlApi& gl, const GfxDevState& s) {
  Painter p(gl, s);
  const int typ = s.data.typ;
  gl.NewList(s.data.adr + kHousingListBase, gl::kCompile);
  p.Objpos();
  gl.PolygonMode(gl::kFrontAndBack, gl::kFill);
  p.NoTexture();
  // The plate list loads its own matrix but ends with Objpos, so the device frame holds again for
  // the shapes drawn after it.
  p.Call(s.data.adr + kPlateListBase);
  switch (typ) {
    case 4:
      p.Box(0.1, 0, 0, 0.3, 0.1, 0.2);
      break;
    case 11:
    case 15: {
      // A copy is passed because StatusColour may change it. The cube is drawn only when
      // StatusColour returns true.
      GlColour c = s.colour;
      if (StatusColour(s.status, c)) {
        p.Colour(c);
        p.Cube(-0.05, -0.05, -0.05, 0.1, 0.1, 0.1);
      }
      break;
    }
    case 12:
    case 13:
    case 25:
    case 37:
    case 47:
      Diverter(p, typ);
      break;
    // Type 14 has no body beyond the name plate.
    case 14:
      break;
    case 16:
    case 17:
      Valve(p);
      break;
    case 20:
      Station20(p);
      break;
    case 21:
    case 22:
      Station21(p);
      break;
    case 23:
    case 24:
    case 26:
      Station23(p, typ);
      break;
    case 27:
    case 28:
      Station27(p, typ);
      break;
    case 29:
    case 30:
    case 40:
    case 41:
      Station29(p, typ);
      break;
    case 32:
    case 33:
    case 34:
      Station32(p, typ);
      break;
    case 35:
      p.DeviceColour();
      p.SphereAt(0, 0, 0);
      break;
    case 36: {
      p.DeviceColour();
      p.SphereAt(0, 0, 0);
      // Only the short tube takes the status colour. The long tube after it is translucent cyan.
      p.StatusColourOf(s.colour);
      p.TubeZ(0, 0, -0.1, 0.1);
      p.Colour(0, 0.7, 0.7, 0.5);
      p.TubeZ(0, 0, -0.4, 0.3);
      break;
    }
    case 38:
    case 48:
    case 50:
      Magazine(p);
      break;
    case 39:
      p.DeviceColour();
      p.SphereAt(0, 0, 0);
      Lift39(p, 0);
      break;
    case 42:
      Station42(p);
      break;
    case 43:
      Cabinet43(p);
      break;
    case 44:
      Station44(p);
      break;
    case 45:
      Station45(p);
      break;
    case 49:
    case 54:
      Lift49(p, typ);
      break;
    case 52:
      AirUnit(p);
      break;
    // Any type not listed, including unknown ones, is drawn as an area box with a grid or a floor
    // picture.
    default:
      Area(p);
      break;
  }
  gl.EndList();
}

}  // namespace vyr4
