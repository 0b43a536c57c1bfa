/*
 * Tests TVyr4xGfxDev by letting it compile display lists into a RecordingGl. The RecordingGl then
 * replays a list and reports what was drawn (primitives and quadrics in world coordinates, with
 * the chain of lists they came through), along with any problems found during replay. Each test
 * calls Init with a graphics record, changes state through setters such as setstatus, setslotinfo,
 * setluft, setselected and SetTexture, and replays one of the device's lists. The device's list
 * numbers are its address plus a base, while shared lists use fixed numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "lib/gfx/vyr4x_gfx_dev.h"
#include "recording_gl.h"

namespace vyr4 {
namespace {

using test::Drawn;
using test::Primitives;
using test::Quadrics;

const PlateFont& Font() {
  // A function-local static, so every device in every test shares one PlateFont, built on first
  // use.
  static const PlateFont font;
  return font;
}

// A device at (1, 2, 3) with address zone 3 / device 12 unless changed.
vyr4xgfxdata Device(std::uint8_t typ, std::uint16_t adr = 0x030C) {
  vyr4xgfxdata d;
  d.typ = typ;
  d.adr = adr;
  d.farbe = 0x0000FF;  // red device colour
  // Record coordinates are in tenths, so 10, 20 and 30 put the device at (1, 2, 3).
  d.x = 10;
  d.y = 20;
  d.z = 30;
  return d;
}

// The label is streamed into each failure message so that the failing call can be told apart.
void ExpectNear(const dVektorTAG& a, const dVektorTAG& b, const char* what = "") {
  EXPECT_NEAR(a.x, b.x, 1e-9) << what;
  EXPECT_NEAR(a.y, b.y, 1e-9) << what;
  EXPECT_NEAR(a.z, b.z, 1e-9) << what;
}

struct CarrierSeen {
  dVektorTAG at;   // start of the carrier, relative to the device at (1, 2, 3)
  dVektorTAG dir;  // unit direction of its axis
  GlColour colour;
};

// Carriers (list 60) drawn by the drive list, in world space relative to the device.
std::vector<CarrierSeen> Carriers(const std::vector<Drawn>& drive) {
  std::vector<CarrierSeen> seen;
  for (const auto& item : drive) {
    // Only cylinders drawn directly by list 30 and reached through list 60 count as carriers.
    if (item.kind != Drawn::kCylinder || item.lists.back() != 30 ||
        std::find(item.lists.begin(), item.lists.end(), 60u) == item.lists.end()) {
      continue;
    }
    const dVektorTAG a = item.Start(), b = item.EndPoint();
    // Dividing the axis by 0.15 turns the tube's length into a unit vector, as the expected
    // directions assume.
    seen.push_back({{a.x - 1, a.y - 2, a.z - 3},
                    {(b.x - a.x) / 0.15, (b.y - a.y) / 0.15, (b.z - a.z) / 0.15},
                    item.colour});
  }
  return seen;
}

class GfxDev : public ::testing::Test {
 protected:
  // The device's own lists are numbered from its address, which is read back from the stored
  // record.
  std::uint32_t List(std::uint32_t base) const { return dev.readgfx().adr + base; }
  std::vector<Drawn> Run(std::uint32_t base) const { return gl.Run(List(base)); }
  // This copies the current status, patches the given bytes and stores the result again, so every
  // other byte keeps its value.
  void SetStatus(std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
    vyr4xstatus_stuct s = dev.getstatus();
    for (auto [at, v] : bytes) s.bytes[at] = v;
    dev.setstatus(s);
  }

  test::RecordingGl gl;
  TVyr4xGfxDev dev{gl, Font()};
};

TEST_F(GfxDev, InitBuildsTheSharedAndTheSixDeviceLists) {
  ASSERT_TRUE(dev.Init(Device(20)));
  for (std::uint32_t shared :
       {30, 31, 40, 60, 70, 80, 90, 95, 100, 101, 102, 201, 202, 203, 300, 301, 302, 400}) {
    EXPECT_TRUE(gl.HasList(shared)) << shared;
  }
  // The device list number is the address plus 100000: 0x030C + 100000.
  EXPECT_EQ(dev.DeviceList(), 0x030Cu + 100000);
  // The device list calls drive, front, housing and route in this order, after an Enable at its
  // start.
  EXPECT_EQ(gl.CallsOf(List(kDeviceListBase)),
            (std::vector<std::uint32_t>{List(kDriveListBase), List(kFrontListBase),
                                        List(kHousingListBase), List(kRouteListBase)}));
  EXPECT_EQ(gl.List(List(kDeviceListBase)).front().name, "Enable");
  EXPECT_EQ(gl.CallsOf(List(kHousingListBase)).front(), List(kPlateListBase));
  // Both plates were uploaded; the statuses' addresses are the device's.
  EXPECT_NE(dev.texture(10), 0u);
  EXPECT_NE(dev.texture(11), 0u);
  EXPECT_EQ(gl.uploads, 2);
  EXPECT_EQ(dev.getstatus().u16(4), 0x030C);
  EXPECT_EQ(dev.getslotinfo().u16(392), 0x030C);
  // Byte 111 holds the waypoint set by setlastwp, and Init leaves it at 255.
  EXPECT_EQ(dev.getstatus().u8(111), 255);
  EXPECT_TRUE(dev.ready());
  gl.Run(dev.DeviceList());
  // The message is streamed only when the check fails, so front() is read only when problems is
  // not empty.
  EXPECT_TRUE(gl.problems.empty()) << gl.problems.front();
}

// Every type code with random records compiles lists that replay cleanly: every list called
// exists, the matrix stack stays balanced and no turn has a zero axis.
TEST_F(GfxDev, EveryTypeReplaysCleanlyWithRandomRecords) {
  // A fixed seed keeps the random records the same from run to run.
  std::mt19937 rng(42);
  auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
  for (int typ = 0; typ < 256; ++typ) {
    vyr4xgfxdata d = Device(static_cast<std::uint8_t>(typ), static_cast<std::uint16_t>(rng()));
    d.flags = byte();
    d.opt = byte();
    d.rohrschalter = rng();
    d.farbe = rng();
    for (auto& t : d.punkte) {
      // Random steps lie between -200 and 200 in each axis.
      for (auto& v : t) v = static_cast<std::int32_t>(rng() % 401) - 200;
    }
    for (auto& t : d.punkte) {
      // About a third of the triples become purely vertical steps of -10 to 10, zero included,
      // which tests straight and zero-length steps.
      if (rng() % 3 == 0) t = {0, 0, static_cast<std::int32_t>(rng() % 21) - 10};
    }
    test::RecordingGl recording;
    TVyr4xGfxDev device(recording, Font());
    device.Init(d);
    // Texture 31 with the floor flag, together with setusefloorpic, also sends area types down the
    // floor-picture path.
    device.SetTexture(31, 77, true);
    device.setusefloorpic(true);
    for (int round = 0; round < 3; ++round) {
      vyr4xstatus_stuct s;
      for (auto& b : s.bytes) b = byte();
      vyr4xslotinfo_stuct slot;
      for (auto& b : slot.bytes) b = byte();
      device.setstatus(s);
      device.setslotinfo(slot);
      device.setluft(byte() % 3);
      // Only the second round is selected, so selected and unselected lists are both replayed.
      device.setselected(round == 1);
      device.seteditmode(true);
      device.setlastwp(byte() % 16);
      recording.Run(device.DeviceList());
    }
    EXPECT_TRUE(recording.problems.empty()) << "type " << typ << ": " << recording.problems.front();
  }
}

TEST_F(GfxDev, RepeatedInitResetsSelectionAndAirBeforeBuildingAndReusesQuadrics) {
  vyr4xgfxdata d = Device(20);
  // A single step along x gives the route exactly one tube.
  d.punkte[0] = {10, 0, 0};
  dev.Init(d);
  dev.setselected(true);
  dev.seteditmode(true);
  dev.setluft(2);
  dev.setlastwp(0);
  dev.Init(d);
  EXPECT_FALSE(dev.getselected());
  EXPECT_EQ(dev.getluft(), 0);
  // The second Init drops the selection and the air, and sets the waypoint byte back to 255,
  // before it compiles the lists.
  EXPECT_EQ(dev.getstatus().u8(111), 255);
  // The lists built by the second Init show the reset state.
  const auto plate = Primitives(Run(kPlateListBase), gl::kQuads);
  ASSERT_EQ(plate.size(), 1u);
  // The plate shows texture 10 again because the selection was reset.
  EXPECT_EQ(plate[0].texture, dev.texture(10));
  const auto route = Run(kRouteListBase);
  const auto tubes = Quadrics(route, Drawn::kCylinder);
  ASSERT_EQ(tubes.size(), 1u);
  // Without air the route tube radius is 0.02, and air doubles it to 0.04.
  EXPECT_NEAR(tubes[0].WorldRadius(), 0.02, 1e-9);
  EXPECT_TRUE(Primitives(route, gl::kQuads).empty());  // no waypoint cube

  dev.Init(d);
  // A third Init creates no new quadrics: the device keeps the three it made the first time.
  EXPECT_EQ(gl.quadricsMade, 3);
  {
    TVyr4xGfxDev other(gl, Font());
    // The second device makes its own three quadrics and deletes them when it goes out of scope.
    other.Init(Device(21, 0x0101));
  }
  EXPECT_EQ(gl.quadricsMade, 6);
  EXPECT_EQ(gl.quadricsDeleted, 3);
}

TEST_F(GfxDev, PlateQuadIsThePickBox) {
  vyr4xgfxdata d = Device(20);
  d.flags = kGfxFlagCustomName;
  SetGfxName(d, u"Laboratory north");  // 16 characters: twice as wide
  d.punkte[kGfxPlateOffset] = {-5, 3, 12};
  dev.Init(d);
  const auto quads = Primitives(Run(kPlateListBase), gl::kQuads);
  ASSERT_EQ(quads.size(), 1u);
  const Drawn& q = quads[0];
  EXPECT_TRUE(q.textured);
  // The plate is tinted with the device colour: farbe 0x0000FF gives red.
  EXPECT_EQ(q.colour, (GlColour{1, 0, 0, 1}));
  double minX = 1e9, maxX = -1e9, minZ = 1e9, maxZ = -1e9;
  for (const auto& v : q.vertices) {
    minX = std::min(minX, v.x);
    maxX = std::max(maxX, v.x);
    minZ = std::min(minZ, v.z);
    maxZ = std::max(maxZ, v.z);
    // The plate quad is flat at the middle height of the pick box, and its x and z extent match
    // the box.
    EXPECT_NEAR(v.y, (dev.pickbox().min.y + dev.pickbox().max.y) / 2, 1e-9);
  }
  EXPECT_NEAR(minX, dev.pickbox().min.x, 1e-9);
  EXPECT_NEAR(maxX, dev.pickbox().max.x, 1e-9);
  EXPECT_NEAR(minZ, dev.pickbox().min.z, 1e-9);
  EXPECT_NEAR(maxZ, dev.pickbox().max.z, 1e-9);
  // This 16-character name makes the plate 0.8 wide.
  EXPECT_NEAR(maxX - minX, 0.8, 1e-9);
  // A point on the box's outer corner counts as a hit, and a point 0.01 beyond it does not.
  EXPECT_TRUE(dev.click({maxX, dev.pickbox().max.y, maxZ}));
  EXPECT_FALSE(dev.click({maxX + 0.01, dev.pickbox().max.y, maxZ}));

  dev.setselected(true);
  // setselected on its own recompiles the plate so that it uses texture 11.
  EXPECT_EQ(Primitives(Run(kPlateListBase), gl::kQuads)[0].texture, dev.texture(11));
}

TEST_F(GfxDev, RouteIsAChainOfRelativeSteps) {
  vyr4xgfxdata d = Device(20);
  // Each triple is a step from the end of the one before: (1,2,3) + (1,0,0) = (2,2,3), then the
  // zero step adds nothing, then + (0,1,0) = (2,3,3).
  d.punkte[0] = {10, 0, 0};
  d.punkte[1] = {0, 0, 0};
  d.punkte[2] = {0, 10, 0};
  dev.Init(d);
  const auto route = Run(kRouteListBase);
  const auto tubes = Quadrics(route, Drawn::kCylinder);
  // The zero step produces no tube and does not end the route, so two tubes and two end spheres
  // result.
  ASSERT_EQ(tubes.size(), 2u);
  ExpectNear(tubes[0].Start(), {1, 2, 3});
  ExpectNear(tubes[0].EndPoint(), {2, 2, 3});
  ExpectNear(tubes[1].Start(), {2, 2, 3});
  ExpectNear(tubes[1].EndPoint(), {2, 3, 3});
  EXPECT_EQ(tubes[0].colour, (GlColour{1, 0, 0, 1}));
  EXPECT_FALSE(tubes[0].textured);
  const auto balls = Quadrics(route, Drawn::kSphere);
  ASSERT_EQ(balls.size(), 2u);
  ExpectNear(balls[0].Start(), {2, 2, 3});
  ExpectNear(balls[1].Start(), {2, 3, 3});
  EXPECT_NEAR(balls[0].WorldRadius(), 0.02, 1e-9);
  EXPECT_TRUE(gl.problems.empty());

  // Air on: thicker, textured tubes and bigger balls.
  dev.SetTexture(30, 555, false);
  dev.setluft(1);
  const auto aired = Run(kRouteListBase);
  const auto airTube = Quadrics(aired, Drawn::kCylinder)[0];
  EXPECT_NEAR(airTube.WorldRadius(), 0.04, 1e-9);
  EXPECT_TRUE(airTube.textured);
  EXPECT_EQ(airTube.texture, 555u);
  EXPECT_NEAR(Quadrics(aired, Drawn::kSphere)[0].WorldRadius(), 0.04, 1e-9);
}

TEST_F(GfxDev, StepsStraightUpAndDownAreNotTurned) {
  vyr4xgfxdata d = Device(20);
  d.punkte[0] = {0, 0, 10};
  d.punkte[1] = {0, 0, -25};
  dev.Init(d);
  // A cylinder's axis already lies along z, and turning z onto ±z would need a zero axis, so
  // vertical steps are drawn without a rotation.
  for (const test::Op& op : gl.List(List(kRouteListBase))) {
    EXPECT_NE(op.name, "Rotated");
  }
  const auto tubes = Quadrics(Run(kRouteListBase), Drawn::kCylinder);
  ASSERT_EQ(tubes.size(), 2u);
  ExpectNear(tubes[0].Start(), {1, 2, 3});
  ExpectNear(tubes[0].EndPoint(), {1, 2, 4});
  // Down 2.5 from (1, 2, 4): drawn upwards from its lower end.
  ExpectNear(tubes[1].Start(), {1, 2, 1.5});
  ExpectNear(tubes[1].EndPoint(), {1, 2, 4});
}

TEST_F(GfxDev, EditModeMarksTheChosenWaypointInTheInverseColour) {
  vyr4xgfxdata d = Device(20);
  d.punkte[0] = {10, 0, 0};
  d.punkte[1] = {0, 10, 0};
  dev.Init(d);
  dev.setselected(true);
  dev.seteditmode(true);
  dev.setlastwp(1);
  // In edit mode a selected device marks the end of waypoint 1, which is (1,2,3) + (1,0,0) +
  // (0,1,0) = (2,3,3).
  const auto cubes = Primitives(Run(kRouteListBase), gl::kQuads);
  ASSERT_EQ(cubes.size(), 6u);  // one unit cube
  // The cube takes the inverse of the red device colour: (1,0,0) becomes (0,1,1).
  EXPECT_EQ(cubes[0].colour, (GlColour{0, 1, 1, 1}));
  dVektorTAG centre{};
  for (const auto& face : cubes) {
    for (const auto& v : face.vertices) {
      // Six faces of four vertices make 24 points, and their mean is the cube's centre.
      centre.x += v.x / 24;
      centre.y += v.y / 24;
      centre.z += v.z / 24;
    }
  }
  ExpectNear(centre, {2, 3, 3});
  dev.seteditmode(false);
  EXPECT_TRUE(Primitives(Run(kRouteListBase), gl::kQuads).empty());
}

TEST_F(GfxDev, ZoneObjectHasNoRouteAndAZoneFront) {
  // Type 4 at address 0x0300 is a zone object, and its route steps are ignored.
  vyr4xgfxdata d = Device(4, 0x0300);
  d.punkte[0] = {10, 0, 0};
  dev.Init(d);
  EXPECT_TRUE(gl.List(List(kRouteListBase)).empty());
  // Zone status code n shows texture slot 20 + n, so the test gives slot 20 + code the texture 900
  // + code.
  for (int code = 0; code <= 10; ++code) dev.SetTexture(20 + code, 900 + code, false);
  // The first setzonestatus(3) returns 0x8001 and the repeat returns 0. Code 11 returns 0x0001 and
  // shows 910, which is slot 30, the texture set for code 10.
  EXPECT_EQ(dev.setzonestatus(3), 0x8001);
  const auto front = Primitives(Run(kFrontListBase), gl::kQuads);
  ASSERT_EQ(front.size(), 1u);
  EXPECT_EQ(front[0].texture, 903u);
  EXPECT_TRUE(front[0].textured);
  EXPECT_EQ(front[0].colour, (GlColour{1, 0, 0, 1}));
  EXPECT_EQ(dev.setzonestatus(3), 0);
  EXPECT_EQ(dev.setzonestatus(11), 0x0001);
  EXPECT_EQ(Primitives(Run(kFrontListBase), gl::kQuads)[0].texture, 910u);
}

TEST_F(GfxDev, StationFrontTakesTheStatusColour) {
  dev.Init(Device(20));
  struct Case {
    std::vector<std::pair<int, std::uint8_t>> bytes;
    GlColour colour;
  };
  // Default is grey. Byte 78 set gives green, bit 0x80 of byte 6 gives red, and byte 79 together
  // with bit 0x80 of byte 1 also gives red.
  const Case cases[] = {
      {{}, {0.6, 0.6, 0.6, 1}},
      {{{78, 1}}, {0, 0.7, 0, 1}},
      {{{6, 0x80}}, {1, 0, 0, 1}},
      {{{79, 1}, {1, 0x80}}, {1, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    vyr4xstatus_stuct s;
    // Byte 111 is set to 255 as after Init, so only the listed bytes differ from a fresh status.
    s.bytes[111] = 255;
    for (auto [at, v] : c.bytes) s.bytes[at] = v;
    dev.setstatus(s);
    const auto front = Primitives(Run(kFrontListBase), gl::kQuads);
    ASSERT_EQ(front.size(), 2u);  // front quad and label strip
    EXPECT_EQ(front[0].colour, c.colour);
    // The front faces +y at y 2 - 0.14 + 0.1, 0.3 wide from x 1 - 0.35.
    EXPECT_NEAR(front[0].vertices[0].y, 1.96, 1e-9);
    EXPECT_FALSE(front[0].textured);
    EXPECT_TRUE(front[1].textured);
  }
}

TEST_F(GfxDev, LiftShowsItsFrontOnlyInTheRedState) {
  // A type-39 lift has an empty front list until bit 0x80 of byte 6 is set.
  dev.Init(Device(39));
  EXPECT_TRUE(Run(kFrontListBase).empty());
  SetStatus({{6, 0x80}});
  EXPECT_EQ(Primitives(Run(kFrontListBase), gl::kQuads).size(), 2u);
}

TEST_F(GfxDev, DiverterPointerTurnsWithThePosition) {
  struct Case {
    std::uint8_t typ;
    std::uint8_t state;
    std::uint8_t fault;
    dVektorTAG tip;  // the pointer's far sphere, relative to the device
    GlColour colour;
  };
  const GlColour red{1, 0, 0, 1}, yellow{1, 1, 0, 1};
  // Byte 14 holds the position and byte 15 the fault. For example, type 12 points left at 0 and
  // right at 1, while type 37 with 0x84 points right in yellow.
  const Case cases[] = {
      {12, 0, 0, {-0.1, 0, -0.4}, red},      {12, 1, 0, {0.1, 0, -0.4}, red},
      {13, 1, 0, {0, 0.1, -0.4}, red},       {37, 3, 0, {0, 0.1, -0.4}, red},
      {37, 0x84, 0, {0.1, 0, -0.4}, yellow}, {13, 0x82, 2, {0.1, 0, -0.4}, red},
  };
  for (const auto& c : cases) {
    test::RecordingGl recording;
    TVyr4xGfxDev device(recording, Font());
    vyr4xgfxdata d = Device(c.typ);
    d.farbe = 0x0000FF;
    device.Init(d);
    vyr4xstatus_stuct s = device.getstatus();
    s.bytes[14] = c.state;
    s.bytes[15] = c.fault;
    device.setstatus(s);
    std::vector<Drawn> pointer;
    // Only items drawn through list 201 make up the pointer. Its second sphere is the tip.
    for (const auto& item : recording.Run(d.adr + kDriveListBase)) {
      if (std::find(item.lists.begin(), item.lists.end(), 201u) != item.lists.end()) {
        pointer.push_back(item);
      }
    }
    const auto spheres = Quadrics(pointer, Drawn::kSphere);
    ASSERT_EQ(spheres.size(), 2u);
    ExpectNear(spheres[1].Start(), {1 + c.tip.x, 2 + c.tip.y, 3 + c.tip.z});
    EXPECT_EQ(spheres[1].colour, c.colour) << int(c.typ) << " " << int(c.state);
  }
}

TEST_F(GfxDev, MagazineCarriersSitAtTheirRingPlace) {
  dev.Init(Device(48));
  vyr4xslotinfo_stuct slot = dev.getslotinfo();
  // Bit 5 of the slot-info word at offset 4 fills one carrier place. setslotinfo returns 1 when
  // the data changed and 0 on an identical repeat.
  slot.set_u32(4, 1u << 5);
  EXPECT_EQ(dev.setslotinfo(slot), 1);
  EXPECT_EQ(dev.setslotinfo(slot), 0);
  SetStatus({{14, 3}});
  // Status byte 14 = 3 selects where on the ring the carrier is drawn.
  const auto carriers = Carriers(Run(kDriveListBase));
  ASSERT_EQ(carriers.size(), 1u);
  ExpectNear(carriers[0].at, {0.2, 0.2, -0.3});  // ring place 2
  EXPECT_EQ(carriers[0].colour, (GlColour{0.7, 0.7, 0.7, 0.4}));
}

// Lower corners of the unit cubes (list 70, six faces each) a list draws, relative to the
// device at (1, 2, 3), in drawing order.
std::vector<dVektorTAG> CubeCorners(const std::vector<Drawn>& all) {
  std::vector<dVektorTAG> corners;
  int face = 0;
  // Every six consecutive list-70 faces make up one cube, so a new corner starts at each multiple
  // of six. Its 1e9 start lets the first vertex win the minimum.
  for (const auto& item : all) {
    if (item.kind != Drawn::kPrimitive || item.lists.back() != 70) continue;
    if (face++ % 6 == 0) corners.push_back({1e9, 1e9, 1e9});
    for (const auto& v : item.vertices) {
      auto& c = corners.back();
      c = {std::min(c.x, v.x - 1), std::min(c.y, v.y - 2), std::min(c.z, v.z - 3)};
    }
  }
  return corners;
}

TEST_F(GfxDev, LiftPartsSitLoweredPerType) {
  struct Case {
    std::uint8_t typ;
    std::vector<dVektorTAG> sliders;  // opt bits 0 to 3, every element at position 0
  };
  const Case cases[] = {
      {39, {{-0.1, -0.05, 0.05}, {-0.1, -0.05, 0.265}, {-0.085, -0.05, 0.55}, {-0.1, -0.05, 0.52}}},
      {49,
       {{-0.1, -0.05, -0.55}, {-0.1, -0.05, -0.335}, {-0.085, -0.05, -0.05}, {-0.1, -0.05, -0.08}}},
      {54,
       {{-0.1, -0.05, -0.1}, {-0.1, -0.05, -0.035}, {-0.085, -0.05, -0.05}, {-0.1, -0.05, -0.38}}},
  };
  for (const auto& c : cases) {
    vyr4xgfxdata d = Device(c.typ);
    // opt bits 0 to 3 switch on the four slider elements whose cubes are collected below.
    d.opt = 0x0F;
    dev.Init(d);
    const auto corners = CubeCorners(Run(kDriveListBase));
    ASSERT_EQ(corners.size(), 4u) << int(c.typ);
    for (int i = 0; i < 4; ++i) ExpectNear(corners[i], c.sliders[i], "lift slider");
  }
}

TEST_F(GfxDev, CabinetSlidersMovePerStep) {
  dev.Init(Device(43));
  const auto idle = CubeCorners(Run(kDriveListBase));
  // Element i's position is status byte 14 + 4 * i, so elements 8 and 9 are bytes 46 and 50.
  SetStatus({{14 + 4 * 8, 2}, {14 + 4 * 9, 2}});
  const auto moved = CubeCorners(Run(kDriveListBase));
  ASSERT_EQ(idle.size(), moved.size());
  std::vector<dVektorTAG> shifts;
  for (std::size_t i = 0; i < idle.size(); ++i) {
    const dVektorTAG d{moved[i].x - idle[i].x, moved[i].y - idle[i].y, moved[i].z - idle[i].z};
    // Cubes that did not move are dropped, leaving only the shifted elements in drawing order.
    if (d.x != 0 || d.y != 0 || d.z != 0) shifts.push_back(d);
  }
  // Element 8 slides 0.2 and element 9 0.05 per step; position 2 is two steps.
  ASSERT_EQ(shifts.size(), 2u);
  ExpectNear(shifts[0], {0.4, 0, 0}, "element 8");
  ExpectNear(shifts[1], {0, 0, 0.1}, "element 9");
}

TEST(GfxDevCarriers, PlacesAndColoursByCase) {
  const GlColour grey{0.7, 0.7, 0.7, 0.4}, darkRed{0.7, 0, 0, 1}, darkYellow{0.7, 0.7, 0, 1};
  const dVektorTAG up{0, 0, 1}, alongX{1, 0, 0}, down{0, 0, -1};
  struct Case {
    const char* what;
    std::uint8_t typ;
    std::uint8_t flags;
    std::vector<std::pair<int, std::uint8_t>> status;
    std::uint32_t slotsFilled;  // bit i: slot i holds a carrier
    std::vector<CarrierSeen> expect;
  };
  const Case cases[] = {
      {"none", 20, 0, {}, 0, {}},
      {"inside a station", 20, 0, {{6, 0x40}}, 0, {{{0, 0, -0.27}, up, grey}}},
      {"inside, trough at position 2",
       21,
       0,
       {{6, 0x40}, {14, 2}},
       0,
       {{{-0.1, 0, -0.53}, up, grey}}},
      {"grey marker", 20, 0, {{109, 1}}, 0, {{{-0.075, 0, -0.6}, alongX, grey}}},
      {"red marker and its follower",
       20,
       0,
       {{6, 0x01}},
       0,
       {{{-0.075, 0, -0.6}, alongX, darkRed}, {{-0.075, 0, -0.82}, down, darkRed}}},
      {"yellow marker",
       27,
       0,
       {{110, 0x02}},
       0,
       {{{0.125, 0, -0.35}, alongX, darkYellow}, {{0.125, 0, -0.57}, down, darkYellow}}},
      {"no marker without a place", 36, 0, {{109, 1}}, 0, {}},
      {"slots of a three-slot station",
       25,
       0,
       {{6, 0x40}},
       0b101,
       {{{0.1, 0, -0.67}, up, grey}, {{-0.1, 0, -0.67}, up, grey}}},
      {"two-slot station: slot 1 on the right",
       24,
       0,
       {{6, 0x40}},
       0b111,
       {{{0.1, 0, -0.67}, up, grey}, {{-0.1, 0, -0.67}, up, grey}}},
      {"lift variant 3 marker, follower and red third",
       49,
       kGfxFlagVariant3,
       {{110, 0x01}},
       0,
       {{{0.425, 0, -0.72}, alongX, darkRed},
        {{0.25, 0, -0.72}, alongX, darkRed},
        {{0.25, 0, -0.9}, alongX, darkRed}}},
      {"lift extra place", 39, 0, {{85, 0x10}}, 0, {{{0, 0, 0.3}, up, grey}}},
  };
  for (const auto& c : cases) {
    test::RecordingGl gl;
    TVyr4xGfxDev dev(gl, Font());
    vyr4xgfxdata d = Device(c.typ);
    d.flags = c.flags;
    // opt 0x02 is the same for every case, so only typ, flags, status and slots differ.
    d.opt = 0x02;
    dev.Init(d);
    vyr4xstatus_stuct s = dev.getstatus();
    for (auto [at, v] : c.status) s.bytes[at] = v;
    dev.setstatus(s);
    vyr4xslotinfo_stuct slots = dev.getslotinfo();
    for (int i = 0; i < 3; ++i) {
      // Slot i is the u32 at offset 8 + 4 * i; 0x1234 marks it filled and 0xFF000000 empty.
      slots.set_u32(8 + 4 * i, (c.slotsFilled >> i) & 1 ? 0x1234u : 0xFF000000u);
    }
    dev.setslotinfo(slots);
    const auto seen = Carriers(gl.Run(d.adr + kDriveListBase));
    ASSERT_EQ(seen.size(), c.expect.size()) << c.what;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      ExpectNear(seen[i].at, c.expect[i].at, c.what);
      ExpectNear(seen[i].dir, c.expect[i].dir, c.what);
      EXPECT_EQ(seen[i].colour, c.expect[i].colour) << c.what;
    }
  }
}

TEST_F(GfxDev, TubeSwitchShowsItsNumberFromTwoOn) {
  vyr4xgfxdata d = Device(20);
  // Bit 2 of rohrschalter enables switch 2, which is placed by the punkte entry at
  // kGfxSwitchPlaceFirst + 2: 10 tenths up, which is (1, 2, 4).
  d.rohrschalter = 0x04;  // switch 2
  d.punkte[kGfxSwitchPlaceFirst + 2] = {0, 0, 10};
  dev.Init(d);
  for (int digit = 0; digit < 10; ++digit) dev.SetTexture(digit, 700 + digit, false);
  struct Case {
    std::uint8_t number;
    std::vector<std::uint32_t> digits;
  };
  // Numbers above 99 show 99, 1 shows no digits, and smaller numbers are padded to two digits: 2
  // becomes 0 and 2.
  const Case cases[] = {{123, {709, 709}}, {1, {}}, {2, {700, 702}}, {57, {705, 707}}};
  for (const auto& c : cases) {
    vyr4xstatus_stuct s = dev.getstatus();
    // Bit 2 of the u32 at offset 80 makes switch 2 active, and byte 102 carries the number shown.
    s.set_u32(80, 0x04);
    s.bytes[102] = c.number;
    s.bytes[108] = 3;  // switch 2 in red
    dev.setstatus(s);
    const auto drive = Run(kDriveListBase);
    std::vector<std::uint32_t> digits;
    for (const auto& q : Primitives(drive, gl::kQuads)) {
      // Digit quads are the textured quads drawn directly in the drive list, not through a called
      // list.
      if (q.textured && q.lists.size() == 1) digits.push_back(q.texture);
    }
    EXPECT_EQ(digits, c.digits) << int(c.number);
    const auto ball = Quadrics(drive, Drawn::kSphere)[0];
    ExpectNear(ball.Start(), {1, 2, 4});
    EXPECT_EQ(ball.colour, (GlColour{1, 0, 0, 1}));
    // The active ball is 1.515 times the 0.04 base, and the inactive ball below is 0.8 times it
    // (0.032).
    EXPECT_NEAR(ball.WorldRadius(), 0.04 * 1.515, 1e-9);
  }
  // Inactive: dark blue, 0.8 without air and 1.2 with.
  vyr4xstatus_stuct s = dev.getstatus();
  s.set_u32(80, 0);
  dev.setstatus(s);
  auto ball = Quadrics(Run(kDriveListBase), Drawn::kSphere)[0];
  EXPECT_EQ(ball.colour, (GlColour{0, 0, 0.4, 1}));
  EXPECT_NEAR(ball.WorldRadius(), 0.032, 1e-9);
  dev.setluft(1);
  EXPECT_NEAR(Quadrics(Run(kDriveListBase), Drawn::kSphere)[0].WorldRadius(), 0.048, 1e-9);
}

TEST_F(GfxDev, AreaDrawsAGridOrItsFloorPicture) {
  vyr4xgfxdata d = Device(0);
  // An area of 25 by 15 tenths is 2.5 by 1.5 units, so grid lines fall at x 0, 1, 2 and y 0, 1.
  d.punkte[kGfxAreaSize] = {25, 15, 0};
  dev.Init(d);
  auto lines = Primitives(Run(kHousingListBase), gl::kLines);
  ASSERT_EQ(lines.size(), 2u);  // edges of the box, the grid
  std::vector<double> xs, ys;
  const auto& grid = lines[1].vertices;
  // Vertices come in pairs. A pair with equal x is a line across y, and a pair with equal y is a
  // line across x.
  for (std::size_t i = 0; i + 1 < grid.size(); i += 2) {
    if (grid[i].x == grid[i + 1].x) xs.push_back(grid[i].x - 1);
    if (grid[i].y == grid[i + 1].y) ys.push_back(grid[i].y - 2);
  }
  EXPECT_EQ(xs, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(ys, (std::vector<double>{0, 1}));

  d.flags = kGfxFlagFloorPicture;
  // setgfx replaces the record without an Init.
  dev.setgfx(d);
  dev.SetTexture(31, 31000, true);
  // The floor picture needs the record flag, a slot-31 texture marked as floor and setusefloorpic.
  // With all three, it replaces the grid and leaves only the box edges as lines.
  dev.setusefloorpic(true);
  const auto housing = Run(kHousingListBase);
  EXPECT_EQ(Primitives(housing, gl::kLines).size(), 1u);
  const auto floor = Primitives(housing, gl::kQuads);
  ASSERT_EQ(floor.size(), 2u);  // name plate, floor
  EXPECT_EQ(floor[1].texture, 31000u);
  EXPECT_EQ(floor[1].colour, (GlColour{1, 1, 1, 0.15}));
  ExpectNear(floor[1].texCoords[0], {1, 1, 0});
  // The far corner is the device position plus the area size, (1 + 2.5, 2 + 1.5, 3), and it maps
  // to texture coordinate (0, 0).
  ExpectNear(floor[1].vertices[2], {3.5, 3.5, 3});
  ExpectNear(floor[1].texCoords[2], {0, 0, 0});
}

TEST_F(GfxDev, HugeAreaGridIsCapped) {
  vyr4xgfxdata d = Device(0);
  d.punkte[kGfxAreaSize] = {0x7FFFFFFF, -5, 0};
  dev.Init(d);
  const auto lines = Primitives(Run(kHousingListBase), gl::kLines);
  ASSERT_EQ(lines.size(), 2u);
  // Even with the largest x, the grid stops at kMaxGridLines lines of two vertices each.
  EXPECT_EQ(lines[1].vertices.size(), 2 * kMaxGridLines);
}

TEST_F(GfxDev, SetTextureSlotsAndFloorFlag) {
  dev.Init(Device(4, 0x0300));
  // Index 40 and index -1 both land in slot 0.
  dev.SetTexture(40, 11, true);
  EXPECT_EQ(dev.texture(0), 11u);
  dev.SetTexture(-1, 12, true);
  EXPECT_EQ(dev.texture(0), 12u);
  dev.SetTexture(31, 13, true);
  EXPECT_TRUE(dev.state().floorAvailable);
  // For this zone device, setting another slot with the floor flag false clears floorAvailable,
  // while the type-20 station below keeps it.
  dev.SetTexture(5, 14, false);
  EXPECT_FALSE(dev.state().floorAvailable);
  EXPECT_EQ(dev.texture(5), 14u);

  TVyr4xGfxDev station(gl, Font());
  station.Init(Device(20, 0x0101));
  station.SetTexture(31, 13, true);
  station.SetTexture(5, 14, false);
  EXPECT_TRUE(station.state().floorAvailable);
}

TEST_F(GfxDev, SmallOperations) {
  dev.Init(Device(11));
  // On type 11, setmotpos(0, 5) leaves byte 14 at 0 and setmotpos(0, 1) stores 1.
  dev.setmotpos(0, 5);
  EXPECT_EQ(dev.getstatus().u8(14), 0);
  dev.setmotpos(0, 1);
  EXPECT_EQ(dev.getstatus().u8(14), 1);

  TVyr4xGfxDev diverter(gl, Font());
  vyr4xgfxdata d = Device(12, 0x0102);
  d.devbefore = 9;
  diverter.Init(d);
  diverter.setmotpos(0, 1);
  EXPECT_EQ(diverter.getstatus().u8(14), 0);
  // getdevbefore joins the device's zone byte 0x01 with devbefore 9 to give 0x0109.
  EXPECT_EQ(diverter.getdevbefore(), 0x0109);
  diverter.setdevafter(0x0110, 1);
  diverter.setdevafter(0x0111, 16);
  EXPECT_EQ(diverter.getdevafter(1), 0x0110);
  // Index -1 means the element named by status byte 14: while it is 0 the result is 0, and at 1 it
  // is 0x0110.
  EXPECT_EQ(diverter.getdevafter(-1), 0);
  vyr4xstatus_stuct s = diverter.getstatus();
  s.bytes[14] = 1;
  diverter.setstatus(s);
  EXPECT_EQ(diverter.getdevafter(-1), 0x0110);
  EXPECT_EQ(diverter.gettyp(), 12);
  EXPECT_EQ(diverter.readgfx(), d);
  ExpectNear(diverter.getpos(), {1, 2, 3});
}

TEST_F(GfxDev, StatusTakenOverAndMarkedWaypoint) {
  dev.Init(Device(20));
  const int before = gl.compiles(List(kDeviceListBase));
  vyr4xstatus_stuct s = dev.getstatus();
  // An unchanged status returns 0 and does not recompile the device list.
  EXPECT_EQ(dev.setstatus(s), 0);  // the same as after Init
  EXPECT_EQ(gl.compiles(List(kDeviceListBase)), before);
  s.bytes[200] = 1;
  // Bytes past the compared range, such as byte 200, are neither compared nor stored.
  EXPECT_EQ(dev.setstatus(s), 0);  // beyond the compared bytes: not stored
  EXPECT_EQ(dev.getstatus().u8(200), 0);

  dev.setlastwp(5);
  EXPECT_EQ(dev.getstatus().u8(111), 5);
  vyr4xstatus_stuct t = dev.getstatus();
  t.bytes[111] = 0;
  // Changing byte 111 returns 0x0001 and recompiles the device list exactly once.
  EXPECT_EQ(dev.setstatus(t), 0x0001);
  EXPECT_EQ(dev.getstatus().u8(111), 0);
  EXPECT_EQ(gl.compiles(List(kDeviceListBase)), before + 1);

  // A diverter's record reporting element 1 is stored as taken over.
  TVyr4xGfxDev diverter(gl, Font());
  diverter.Init(Device(12, 0x0105));
  vyr4xstatus_stuct r = diverter.getstatus();
  r.bytes[12] = 0x02;
  r.bytes[18] = 2;
  // Bit 0x02 of byte 12 with byte 18 = 2 returns 0x0003, and it writes 2 into byte 14 of both the
  // caller's record and the stored status.
  EXPECT_EQ(diverter.setstatus(r), 0x0003);
  EXPECT_EQ(r.bytes[14], 2);
  EXPECT_EQ(diverter.getstatus().u8(14), 2);
  vyr4xstatus_stuct again = diverter.getstatus();
  again.bytes[14] = 0;
  // Bytes 12 and 18 take byte 14 over to 2 again, so the result matches the stored status and the
  // call returns 0.
  EXPECT_EQ(diverter.setstatus(again), 0);
}

}  // namespace
}  // namespace vyr4
