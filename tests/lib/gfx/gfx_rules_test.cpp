/*
 * Table-driven checks of the pure rule functions behind device drawing: status and zone change
 * masks, the device that follows a link, whether air passes, status and element colours, front
 * texture slots, name plate text, the pick box, vector helpers and the route-tube turn. Each test
 * starts from zeroed StatusBytes and sets only the bytes a case lists, so every unlisted byte is
 * zero. The route-tube test checks its result by rebuilding the transform with the matrix helpers
 * of recording_gl and applying it to both ends of the tube.
 */
#include "lib/gfx/gfx_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "recording_gl.h"

namespace vyr4 {
namespace {

// Offset of element 0's bytes in a status record; E1 adds 4, the same spacing the AirPasses test
// uses as kElements + 4 * element.
constexpr int E0 = st::kElements;  // element 0: state 14, fault 15
constexpr int E1 = st::kElements + 4;

// One StatusChangeMask case: both records are zero except for the listed (byte index, value)
// pairs, and mask is the whole expected return value.
struct MaskCase {
  const char* what;
  std::uint8_t typ;
  std::vector<std::pair<int, std::uint8_t>> stored;
  std::vector<std::pair<int, std::uint8_t>> incoming;
  int mask;
};

TEST(StatusChangeMask, Table) {
  // Byte 131 is the last one compared: the second row changes bytes 132 and 255 and still gets 0.
  // Every nonzero mask here includes 0x0001, and the type decides the extra bits, e.g. byte 6 =
  // 0x80 gives 0x4001 for type 10 but only 0x0001 for type 9, and byte 6 bit 0x01 adds 0x1000 for
  // type 20 but not for type 19.
  const MaskCase cases[] = {
      {"equal records", 20, {{6, 1}}, {{6, 1}}, 0},
      {"differs only after byte 131", 20, {}, {{132, 9}, {255, 1}}, 0},
      {"plain change", 20, {}, {{110, 1}}, 0x0001},
      {"element state", 5, {}, {{E0 + 8, 3}}, 0x0003},
      {"element fault", 5, {}, {{E0 + 61, 2}}, 0x2001},
      {"red state set, type 10", 10, {}, {{6, 0x80}}, 0x4001},
      {"red state set below type 10", 9, {}, {{6, 0x80}}, 0x0001},
      {"red state cleared", 10, {{6, 0x80}}, {}, 0x0001},
      {"no answer, type 10", 10, {}, {{1, 0x80}}, 0x4001},
      {"no answer, type 30", 30, {}, {{1, 0x80}}, 0x10004001},
      {"no answer cleared, type 30", 30, {{1, 0x80}}, {}, 0x10004001},
      {"carrier marker, type 20", 20, {}, {{6, 0x01}}, 0x1001},
      {"carrier marker, type 19", 19, {}, {{6, 0x01}}, 0x0001},
      {"air value of an air unit", 52, {}, {{96, 2}}, 0x0003},
      {"air unit alternative front only", 52, {}, {{96, 0x80}}, 0x0001},
  };
  for (const auto& c : cases) {
    StatusBytes stored{}, in{};
    for (auto [at, v] : c.stored) stored[at] = v;
    for (auto [at, v] : c.incoming) in[at] = v;
    // A fresh zero for each case, so a value written for an air unit (type 52) cannot reach the
    // next case.
    std::uint8_t luft = 0;
    EXPECT_EQ(StatusChangeMask(c.typ, stored, in, luft), c.mask) << c.what;
  }
}

// For type 52 the function writes the air value into luft: st::kAir = 0x82 yields 2, so bit 0x80
// is not part of it, which matches the table row where 0x80 alone gives only 0x0001.
TEST(StatusChangeMask, AirUnitTakesTheAirValue) {
  StatusBytes stored{}, in{};
  in[st::kAir] = 0x82;
  std::uint8_t luft = 0;
  StatusChangeMask(52, stored, in, luft);
  EXPECT_EQ(luft, 2);
}

// With bit 0x02 in st::kElementBits, type 12 copies element 1's bytes over element 0 in the
// incoming record before comparing, so the function changes its third argument.
TEST(StatusChangeMask, DiverterReportingElementOneIsComparedAsStored) {
  StatusBytes stored{}, in{};
  in[st::kElementBits] = 0x02;
  in[E0] = 1;  // element 0 as reported
  in[E1] = 3;  // element 1 replaces it
  in[E1 + 1] = 2;
  std::uint8_t luft = 0;
  EXPECT_EQ(StatusChangeMask(12, stored, in, luft), 0x2003);
  EXPECT_EQ(in[E0], 3);  // the caller's record now holds element 1 in element 0
  EXPECT_EQ(in[E0 + 1], 2);
  // Keeping the rewritten record as the stored one is what makes the identical raw report below
  // compare equal.
  stored = in;

  // The same report again is no change, although its element 0 differs from the stored one.
  StatusBytes again{};
  again[st::kElementBits] = 0x02;
  again[E0] = 1;
  again[E1] = 3;
  again[E1 + 1] = 2;
  EXPECT_EQ(StatusChangeMask(12, stored, again, luft), 0);

  // A new element-1 state is an element change.
  again[E1] = 4;
  // Only bit 0x0002 is asserted; the other bits of this mask are left unchecked.
  EXPECT_EQ(StatusChangeMask(12, stored, again, luft) & 0x0002, 0x0002);
}

// ZoneChangeMask stores all four bytes of the value into bytes 6 to 9, low byte first, but
// compares only the low byte: 3 after zero gives 0x8001, 3 again gives 0, and 0x103 differs only
// in byte 7 and also gives 0. Changing to 5, and then to low byte 1, each gives plain 0x0001.
TEST(ZoneChangeMask, OnlyTheFirstByteCounts) {
  StatusBytes s{};
  EXPECT_EQ(ZoneChangeMask(s, 3), 0x8001);
  EXPECT_EQ(ZoneChangeMask(s, 3), 0);
  EXPECT_EQ(ZoneChangeMask(s, 0x103), 0);
  EXPECT_EQ(s[7], 1);  // stored all the same
  EXPECT_EQ(ZoneChangeMask(s, 5), 0x0001);
  EXPECT_EQ(ZoneChangeMask(s, 0x04030201), 0x0001);
  EXPECT_EQ((std::array<std::uint8_t, 4>{s[6], s[7], s[8], s[9]}),
            (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

// links[i] holds 0x100 + i, so an expected result shows which index was chosen. Type 20 uses the
// link argument directly, and 16 or -2 give 0. With link -1, types 12 and 13 index by the position
// byte at E0, where 16 or 0x81 give 0, and type 20 uses index 0. Type 23 gives 0xFFFF at position
// 1 but index 0 at position 2, and type 37 gives 0xFFFF.
TEST(DeviceAfter, Table) {
  std::array<std::uint16_t, 16> links{};
  for (int i = 0; i < 16; ++i) links[i] = static_cast<std::uint16_t>(0x100 + i);
  struct Case {
    std::uint8_t typ;
    std::uint8_t pos;
    int link;
    std::uint16_t expect;
  };
  const Case cases[] = {
      {20, 0, 5, 0x105},  {20, 0, 15, 0x10F},  {20, 0, 16, 0},      {20, 0, -2, 0},
      {20, 7, -1, 0x100}, {12, 3, -1, 0x103},  {13, 15, -1, 0x10F}, {12, 16, -1, 0},
      {12, 0x81, -1, 0},  {23, 1, -1, 0xFFFF}, {23, 2, -1, 0x100},  {37, 0, -1, 0xFFFF},
  };
  for (const auto& c : cases) {
    StatusBytes s{};
    s[E0] = c.pos;
    EXPECT_EQ(DeviceAfter(c.typ, links, s, c.link), c.expect)
        << int(c.typ) << " pos " << int(c.pos) << " link " << c.link;
  }
}

// Only the state byte of the given element is set. Types 15 and 44 pass with state 1 in direction
// 1, type 32 with state 2 in direction 0, type 16 passes direction 1 but not 2 at state 0, type 17
// the reverse, and type 20 passes direction 2 at state 0.
TEST(AirPasses, Table) {
  struct Case {
    std::uint8_t typ;
    int element;
    std::uint8_t state;
    std::uint8_t dir;
    bool passes;
  };
  const Case cases[] = {
      {15, 0, 0, 1, false},  {15, 0, 1, 1, true},  {32, 0, 0, 0, false}, {32, 0, 2, 0, true},
      {44, 15, 0, 1, false}, {44, 15, 1, 1, true}, {16, 0, 0, 2, false}, {16, 0, 0, 1, true},
      {17, 0, 0, 1, false},  {17, 0, 0, 2, true},  {20, 0, 0, 2, true},
  };
  for (const auto& c : cases) {
    StatusBytes s{};
    s[st::kElements + 4 * c.element] = c.state;
    EXPECT_EQ(AirPasses(c.typ, s, c.dir), c.passes) << int(c.typ) << " dir " << int(c.dir);
  }
}

// colour starts as base in each case, and the return value says whether any rule replaced it.
// Later rules override earlier ones: byte 78 gives (0, 0.7, 0) even with byte 79 set, byte 6 bit
// 0x02 turns it back to (0.7, 0.7, 0), and bit 0x80 in byte 6 or byte 1 gives red. 0x41 in byte 6
// and 0x01 in byte 1 apply no rule.
TEST(StatusColour, RulesInOrderLastWins) {
  struct Case {
    std::vector<std::pair<int, std::uint8_t>> bytes;
    bool applied;
    GlColour colour;
  };
  const GlColour base{0.6, 0.6, 0.6, 0.5};
  const Case cases[] = {
      {{}, false, base},
      {{{79, 1}}, true, {0.7, 0.7, 0, 1}},
      {{{78, 1}}, true, {0, 0.7, 0, 1}},
      {{{79, 1}, {78, 1}}, true, {0, 0.7, 0, 1}},
      {{{78, 1}, {6, 0x02}}, true, {0.7, 0.7, 0, 1}},
      {{{6, 0x82}}, true, {1, 0, 0, 1}},
      {{{78, 1}, {1, 0x80}}, true, {1, 0, 0, 1}},
      {{{6, 0x41}, {1, 0x01}}, false, base},
  };
  for (const auto& c : cases) {
    StatusBytes s{};
    for (auto [at, v] : c.bytes) s[at] = v;
    GlColour colour = base;
    EXPECT_EQ(StatusColour(s, colour), c.applied);
    EXPECT_EQ(colour, c.colour);
  }
}

// ElementColour keeps normal for state 0x01 at step 0; for 0x81 it gives yellow at step 1 and red
// at step 2, keeping normal's alpha 0.5. TwoStep maps 0 to 0, states 1, 2 and 9 to 2, and 0x80 and
// 0x85 to 1; CappedStep differs only in mapping state 1 to 1.
TEST(ElementRule, ColourAndSteps) {
  const GlColour normal{0.1, 0.2, 0.3, 0.5};
  EXPECT_EQ(ElementColour(0x01, 0, normal), normal);
  EXPECT_EQ(ElementColour(0x81, 1, normal), (GlColour{1, 1, 0, 0.5}));
  EXPECT_EQ(ElementColour(0x81, 2, normal), (GlColour{1, 0, 0, 0.5}));
  struct Case {
    std::uint8_t state;
    int two, capped;
  };
  for (const Case c :
       {Case{0, 0, 0}, {1, 2, 1}, {2, 2, 2}, {9, 2, 2}, {0x80, 1, 1}, {0x85, 1, 1}}) {
    EXPECT_EQ(TwoStep(c.state), c.two) << int(c.state);
    EXPECT_EQ(CappedStep(c.state), c.capped) << int(c.state);
  }
}

// Zone fronts use slot 20 + n (0 gives 20, 9 gives 29), and 10 and 200 both give 30. The air-unit
// slot follows luft and st::kAirAlt unless st::kAir has bit 0x80: luft 1 gives 13, or 16 when
// kAirAlt is nonzero, luft 2 gives 14 or 17, luft 0 or 3 gives 15, and with 0x80 the slot is 18.
TEST(FrontTextures, ZoneAndAirUnit) {
  EXPECT_EQ(ZoneFrontSlot(0), 20);
  EXPECT_EQ(ZoneFrontSlot(9), 29);
  EXPECT_EQ(ZoneFrontSlot(10), 30);
  EXPECT_EQ(ZoneFrontSlot(200), 30);
  EXPECT_EQ(ZoneFrontColour(3), (GlColour{1, 0, 0, 1}));
  EXPECT_EQ(ZoneFrontColour(5), (GlColour{0, 1, 0, 1}));
  EXPECT_EQ(ZoneFrontColour(7), (GlColour{1, 1, 0, 1}));
  EXPECT_EQ(ZoneFrontColour(12), (GlColour{0.4, 0.4, 0.4, 1}));

  struct Case {
    std::uint8_t b96, b97, luft;
    int slot;
  };
  for (const Case c : {Case{0, 0, 0, 15},
                       {0, 0, 1, 13},
                       {0, 1, 1, 16},
                       {0, 0, 2, 14},
                       {0, 5, 2, 17},
                       {0, 1, 3, 15},
                       {0x80, 1, 1, 18}}) {
    StatusBytes s{};
    s[st::kAir] = c.b96;
    s[st::kAirAlt] = c.b97;
    EXPECT_EQ(AirFrontSlot(s, c.luft), c.slot);
  }
}

// The stored name is used only when kGfxFlagCustomName is set and the name is not empty. Otherwise
// the text is " Z<high byte of adr in decimal> <suffix> ", and type 4 shows only the zone: 0xFF01
// gives " Z255 ".
TEST(NamePlateText, Table) {
  struct Case {
    std::uint16_t adr;
    std::uint8_t typ;
    std::uint8_t flags;
    std::u16string name;
    std::u16string expect;
  };
  const Case cases[] = {
      {0x030C, 20, 0, u"", u" Z3 S12 "},
      {0x0300, 4, 0, u"", u" Z3 "},
      {0x030C, 20, kGfxFlagCustomName, u"Lab 1", u"Lab 1"},
      {0x030C, 20, kGfxFlagCustomName, u"", u" Z3 S12 "},
      {0x030C, 20, 0, u"ignored", u" Z3 S12 "},
      {0xFF01, 4, 0, u"", u" Z255 "},
  };
  for (const auto& c : cases) {
    vyr4xgfxdata d;
    d.adr = c.adr;
    d.typ = c.typ;
    d.flags = c.flags;
    SetGfxName(d, c.name);
    EXPECT_EQ(NamePlateText(d, u"S12"), c.expect);
  }
}

TEST(PickBox, WidthFollowsTheCustomNameAndBoundsCount) {
  vyr4xgfxdata d;
  d.x = 10;
  d.y = 20;
  d.z = -30;
  d.punkte[kGfxPlateOffset] = {5, 0, 10};
  d.flags = kGfxFlagCustomName;
  SetGfxName(d, u"abcd");
  PickBox b = CalcPickBox(d);
  EXPECT_NEAR(b.min.x, 1.5, 1e-12);
  EXPECT_NEAR(b.min.y, 1.95, 1e-12);
  EXPECT_NEAR(b.min.z, -2.0, 1e-12);
  EXPECT_NEAR(b.max.x - b.min.x, 0.4, 1e-12);
  EXPECT_NEAR(b.max.z - b.min.z, 0.25, 1e-12);
  EXPECT_TRUE(PickBoxHolds(b, b.max));
  EXPECT_TRUE(PickBoxHolds(b, b.min));
  EXPECT_FALSE(PickBoxHolds(b, {b.max.x + 1e-9, b.max.y, b.max.z}));
  EXPECT_FALSE(PickBoxHolds(b, {b.min.x, b.min.y - 1e-9, b.min.z}));

  SetGfxName(d, std::u16string(16, u'n'));
  b = CalcPickBox(d);
  EXPECT_NEAR(b.max.x - b.min.x, 0.8, 1e-12);
  d.flags = 0;  // not shown: default width
  b = CalcPickBox(d);
  EXPECT_NEAR(b.max.x - b.min.x, 0.4, 1e-12);
}

// The cross product in the comment, (0,-2,0), comes back at unit length, and the collinear points
// of the second call give the zero vector. colourtoGL reads the low byte as red and byte 2 as
// blue, with alpha 1. calcrectype gives 3 for Variant3 alone and 2 when Variant2 is also set.
TEST(Geometry, NormaleAndHousingVariant) {
  const dVektorTAG n = Normale({0, 0, 1}, {2, 0, 0}, {0, 0, 0});  // (2,0,0) x (0,0,1)
  EXPECT_EQ(n, (dVektorTAG{0, -1, 0}));
  EXPECT_EQ(Normale({1, 1, 1}, {2, 2, 2}, {0, 0, 0}), (dVektorTAG{0, 0, 0}));
  EXPECT_EQ(calcrectype(0), 1);
  EXPECT_EQ(calcrectype(kGfxFlagVariant2 | kGfxFlagVariant3), 2);
  EXPECT_EQ(calcrectype(kGfxFlagVariant3), 3);
  EXPECT_EQ(colourtoGL(0x00FF8000), (GlColour{0, 128 / 255.0, 1, 1}));
  EXPECT_EQ(RingPlaceOf(5, 3), 2);
  EXPECT_EQ(RingPlaceOf(1, 3), 14);
  EXPECT_EQ(RingPlaceOf(0, 127), 1);
}

// The turn of a route tube maps the tube's end (0, 0, |d|) onto d for any step.
TEST(RouteTubeTurn, MapsTheTubeOntoTheStep) {
  // Fixed axis steps, including straight down, plus 500 random steps in tenths whose z is zero on
  // every third step, so flat steps are covered too.
  std::mt19937 rng(13);
  std::uniform_int_distribution<int> tenths(-300, 300);
  std::vector<dVektorTAG> steps{{1, 0, 0},  {0, 1, 0},  {0, 0, 1},
                                {0, 0, -1}, {1, 1, -1}, {0.1, 0, -5}};
  for (int i = 0; i < 500; ++i) {
    steps.push_back(tenthstovector(tenths(rng), tenths(rng), tenths(rng) * (i % 3)));
  }
  for (const auto& d : steps) {
    const TubeTurn t = RouteTubeTurn(d);
    // Rebuilds the tube transform as GL would apply it: first the shift along z (entry 14), then
    // the rotation, so the rotation acts on the points first.
    test::Mat4 m = test::Identity();
    m[14] = t.shift;
    if (t.turn) {
      // Rotation divides by the axis length, so a turn with a near-zero axis could not be rebuilt.
      ASSERT_GT(std::abs(t.axis.x) + std::abs(t.axis.y) + std::abs(t.axis.z), 0.5);
      m = test::Multiply(m, test::Rotation(t.angle, t.axis.x, t.axis.y, t.axis.z));
    }
    const dVektorTAG start = test::Apply(m, {0, 0, 0});
    const dVektorTAG end = test::Apply(m, {0, 0, t.length});
    // The tube covers the segment from the origin to d (a step straight down upwards).
    const bool down = d.x == 0 && d.y == 0 && d.z < 0;
    const dVektorTAG from = down ? d : dVektorTAG{0, 0, 0};
    const dVektorTAG to = down ? dVektorTAG{0, 0, 0} : d;
    EXPECT_NEAR(start.x, from.x, 1e-9);
    EXPECT_NEAR(start.y, from.y, 1e-9);
    EXPECT_NEAR(start.z, from.z, 1e-9);
    EXPECT_NEAR(end.x, to.x, 1e-9) << d.x << "," << d.y << "," << d.z;
    EXPECT_NEAR(end.y, to.y, 1e-9) << d.x << "," << d.y << "," << d.z;
    EXPECT_NEAR(end.z, to.z, 1e-9) << d.x << "," << d.y << "," << d.z;
  }
}

}  // namespace
}  // namespace vyr4
