// The route list (drawrohr, calcrohr), the name-plate list (drawTAG) and the device list.
#include "lib/gfx/gfx_painter.h"

namespace vyr4 {

namespace {

// One route tube from the current origin to d.
void calcrohr(Painter& p, const dVektorTAG& d) {
  GlApi& gl = p.gl;
  p.DeviceColour();
  // A plain route tube uses half the tube radius. With luft set, the tube is textured and uses the
  // full radius.
  double factor = 0.5;
  if (p.s.luft != 0) {
    p.Texture(tex::kRouteAir);
    factor = 1.0;
  } else {
    p.NoTexture();
  }
  const TubeTurn t = RouteTubeTurn(d);
  p.Local([&] {
    // GL applies these to the tube in reverse order: stretch to length, turn, then shift. This is
    // the order TubeTurn is defined in.
    if (t.shift != 0) gl.Translated(0, 0, t.shift);
    if (t.turn) gl.Rotated(t.angle, t.axis.x, t.axis.y, t.axis.z);
    gl.Scaled(factor, factor, t.length);
    gl.CallList(lst::kTube);
  });
  // Texturing is switched off so the joint sphere drawn next is not textured.
  p.NoTexture();
}

}  // namespace

void drawrohr(GlApi& gl, const GfxDevState& s) {
  Painter p(gl, s);
  gl.NewList(s.data.adr + kRouteListBase, gl::kCompile);
  // Type 4 gets an empty route list.
  if (s.data.typ != 4) {
    gl.LoadIdentity();
    gl.Translated(s.pos.x, s.pos.y, s.pos.z);
    const double ball = s.luft != 0 ? 1.0 : 0.5;
    for (int i = 0; i < kGfxWaypointCount; ++i) {
      const auto& triple = s.data.punkte[i];
      // Zero steps are skipped, but their index can still carry the edit marker.
      if (triple[0] != 0 || triple[1] != 0 || triple[2] != 0) {
        const dVektorTAG d = tenthstovector(triple);
        calcrohr(p, d);
        // This translation stays in effect, so each later step starts from the end of the one
        // before.
        gl.Translated(d.x, d.y, d.z);
        p.SphereAt(0, 0, 0, ball, ball, ball);
      }
      // The current waypoint of the selected device in edit mode gets a small cube at the chain's
      // current end, in the inverse of the device colour.
      if (i == s.status[st::kWaypoint] && s.selected && s.editMode) {
        p.Colour(1 - s.colour.r, 1 - s.colour.g, 1 - s.colour.b, s.colour.a);
        p.Cube(-0.05, -0.05, -0.05, 0.1, 0.1, 0.1);
      }
    }
  }
  gl.EndList();
}

void drawTAG(GlApi& gl, const GfxDevState& s) {
  Painter p(gl, s);
  gl.NewList(s.data.adr + kPlateListBase, gl::kCompile);
  gl.LoadIdentity();
  const dVektorTAG off = tenthstovector(s.data.punkte[kGfxPlateOffset]);
  gl.Translated(s.pos.x + off.x, s.pos.y + off.y, s.pos.z + off.z);
  p.Texture(s.selected ? tex::kPlateSelected : tex::kPlate);
  p.DeviceColour();
  p.Placed(lst::kPlate, 0, 0, 0, PlateWidthFactor(s.data), 1, 1);
  p.NoTexture();
  p.Colour(1, 1, 1);
  // Ending with Objpos leaves the device frame set for the housing list, which calls this list and
  // then draws on top of it.
  p.Objpos();
  gl.EndList();
}

void makedevlist(GlApi& gl, const GfxDevState& s) {
  // The sublists are compiled first. The device list only records calls to them by number,
  // together with lighting.
  drawTAG(gl, s);
  makegehlist(gl, s);
  drawfront(gl, s);
  drawantrieb(gl, s);
  drawrohr(gl, s);
  const std::uint32_t a = s.data.adr;
  gl.NewList(a + kDeviceListBase, gl::kCompile);
  gl.Enable(gl::kLighting);
  gl.CallList(a + kDriveListBase);
  gl.CallList(a + kFrontListBase);
  gl.CallList(a + kHousingListBase);
  gl.CallList(a + kRouteListBase);
  gl.EndList();
}

}  // namespace vyr4
