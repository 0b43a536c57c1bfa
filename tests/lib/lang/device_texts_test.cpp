/*
 * These tests check the device-text formatters, which turn drive, carrier, priority, bus, address
 * and type codes into short strings without any language table. Each test is a table of inputs and
 * the exact strings expected, including spaces, so any change to a prefix or to padding shows up
 * at once. The last two tests pin the mappings from controller type numbers to system type
 * numbers, including -1 for values out of range.
 */
#include "lib/lang/device_texts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace vyr4 {
namespace {

TEST(DeviceTexts, Motstring) {
  const struct {
    int drive;
    std::u16string text;
  } cases[] = {{0, u"Mot0"},  {3, u"Mot3"},   {4, u"Mag0"}, {5, u"Mag1"}, {6, u"Zyl0"},
               {13, u"Zyl7"}, {14, u"Trap0"}, {15, u"???"}, {-1, u"???"}};
  for (const auto& c : cases) EXPECT_EQ(motstring(c.drive), c.text) << c.drive;
}

// Values up to 0xFFFE print as four uppercase hex digits. Exactly 0xFFFF and 0xFFFFFFFF print as
// "---". Any larger value prints "..." and its low four digits, so 0x12345 gives "...2345", and
// 0x1FFFF gives "...FFFF" rather than "---".
TEST(DeviceTexts, CarrierNumber) {
  const struct {
    std::uint32_t carrier;
    std::u16string text;
  } cases[] = {{0x1A, u"001A"},          {0, u"0000"},         {0xFFFE, u"FFFE"},
               {0xFFFF, u"---"},         {0xFFFFFFFF, u"---"}, {0x12345, u"...2345"},
               {0xFFFF0000, u"...0000"}, {0x1FFFF, u"...FFFF"}};
  for (const auto& c : cases) EXPECT_EQ(CID_String(c.carrier), c.text) << c.carrier;
}

TEST(DeviceTexts, PriorityAndSpeedNibbles) {
  // The high nibble follows "S:" and the low nibble follows "R:", both in decimal, so 0x35 gives 3
  // and 5.
  EXPECT_EQ(Prio_String(0x35), u"S: 3 R: 5");
  EXPECT_EQ(Prio_String(0xF0), u"S: 15 R: 0");
  EXPECT_EQ(Speed_String(0x0C), u"S: 0 R: 12");
}

// Only the lowest set bit is named, from A for bit 0 to H for bit 7. For example 0x50 sets bits 4
// and 6 and gives "E", and 0 gives an empty string.
TEST(DeviceTexts, RS2StrNamesLowestSetBit) {
  const struct {
    std::uint8_t bits;
    std::u16string text;
  } cases[] = {{0, u""}, {1, u"A"}, {0x06, u"B"}, {0x80, u"H"}, {0xFF, u"A"}, {0x50, u"E"}};
  for (const auto& c : cases) EXPECT_EQ(RS2Str(c.bits), c.text) << int(c.bits);
}

// Diverter and valve types drop the high bit when keep is false, so address 140 with type 11 gives
// W12 (140 - 128) and address 200 with type 16 gives V72.
TEST(DeviceTexts, Shortdevstring) {
  const struct {
    std::uint8_t address, type;
    bool keep;
    std::u16string text;
  } cases[] = {
      // fixed addresses win over any type
      {0, 36, false, u"CC"},
      {240, 0, false, u"Ether"},
      {250, 0, false, u"SlvCC"},
      {251, 0, false, u"Prog"},
      {252, 0, false, u"PC"},
      {253, 0, false, u"CM"},
      {254, 0, false, u"GB"},
      {255, 255, true, u"all"},
      // 241..249 are gateways, whatever the type
      {245, 0, false, u"Eth5"},
      {241, 36, true, u"Eth1"},
      // type 255: guessed from the high bit unless kept
      {130, 255, false, u"W2"},
      {12, 255, false, u"S12"},
      {130, 255, true, u"D130"},
      // prefixes by type
      {7, 6, false, u"Eth7"},
      {7, 53, false, u"Eth7"},
      {7, 13, false, u"W7"},
      {7, 14, false, u"TRoot7"},
      {7, 15, false, u"V7"},
      {7, 17, false, u"V7"},
      {7, 35, false, u"T7"},
      {7, 36, false, u"T7"},
      {7, 39, false, u"T7"},
      {7, 38, false, u"S7"},
      {7, 52, false, u"GB7"},
      {7, 20, false, u"S7"},
      // diverter and valve types drop the high bit unless kept
      {140, 11, false, u"W12"},
      {140, 11, true, u"W140"},
      {200, 16, false, u"V72"},
      {200, 36, false, u"T200"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortdevstring(c.address, c.type, c.keep), c.text)
        << int(c.address) << "/" << int(c.type) << "/" << c.keep;
  }
}

// The braces fill device, zone, controller, type and one more field that turns type 39 from T into
// S. Zone 0 leaves a leading space (" T5"), and device 253 gives trailing spaces ("Z3 CM  ").
TEST(DeviceTexts, Meddevstring) {
  const struct {
    vyrdevice device;
    std::u16string text;
  } cases[] = {
      {{5, 3, 2, 36, 0}, u"Z3 T5"},    {{0, 0, 4, 0, 0}, u"CC4"},     {{0, 0, 0, 0, 0}, u"Kelvo"},
      {{9, 2, 0, 0, 0}, u"Kelvo"},     {{7, 0, 0, 0, 0}, u"Bldg7"},   {{255, 3, 2, 36, 0}, u"NC"},
      {{253, 3, 2, 0, 0}, u"Z3 CM  "}, {{254, 0, 2, 0, 0}, u" Root"}, {{130, 1, 2, 0, 0}, u"Z1 W2"},
      {{5, 3, 2, 39, 0}, u"Z3 T5"},    {{5, 3, 2, 39, 1}, u"Z3 S5"},  {{5, 3, 2, 38, 0}, u"Z3 S5"},
      {{5, 0, 2, 35, 0}, u" T5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(meddevstring(c.device), c.text) << int(c.device.device) << "/" << int(c.device.zone);
  }
}

TEST(DeviceTexts, VyrdeviceReadsItsBytes) {
  // The five 9s sit between the fields the formatter uses. The result matches the case whose fifth
  // field is 1, so the trailing 1 is what is read into that field.
  const std::array<std::uint8_t, vyrdevice::kBytesRead> bytes = {5, 3, 2, 39, 9, 9, 9, 9, 9, 1};
  const vyrdevice d = vyrdevice::fromBytes(bytes);
  EXPECT_EQ(meddevstring(d), u"Z3 S5");
  EXPECT_EQ(d.controller, 2);
}

// The high byte of device is the zone and the low byte the address. Address 0 gives CC, 0xFF gives
// "---", and 0x80 gives T128. The letter before the address changes with the reference and the
// type.
TEST(DeviceTexts, Dev2str) {
  const struct {
    std::uint16_t device, reference;
    std::uint8_t type;
    bool withZone;
    std::u16string text;
  } cases[] = {
      {0x0305, 0x0305, 0, true, u"Z3 S5"}, {0x0307, 0x0305, 0, false, u"T7"},
      {0x0301, 0, 0, false, u"R1"},        {0x0307, 0x0305, 20, false, u"S7"},
      {0x0A00, 0, 0, true, u"Z10 CC"},     {0x02FF, 0, 0, true, u"Z2 ---"},
      {0xFF80, 0, 0, true, u"Z255 T128"},
  };
  for (const auto& c : cases) EXPECT_EQ(dev2str(c.device, c.reference, c.type, c.withZone), c.text);
}

TEST(DeviceTexts, StationTypeMap) {
  const std::array<int, 30> expected = {23, 41, 40, 21, 20, 33, 27, 28, 26, 37, 29, 30, 45, 22, 44,
                                        32, 42, 43, 24, 25, 46, 38, 34, 36, 35, 39, 10, 47, 50, 49};
  // Types 0 to 29 map through a fixed table, and anything outside that range, negative included,
  // gives -1.
  for (int t = 0; t < 30; ++t) EXPECT_EQ(statCCTyp2VyrTyp(t), expected[t]) << t;
  EXPECT_EQ(statCCTyp2VyrTyp(30), -1);
  EXPECT_EQ(statCCTyp2VyrTyp(-1), -1);
}

TEST(DeviceTexts, DiverterTypeMap) {
  const struct {
    int controllerType, systemType;
  } cases[] = {{0, 12}, {1, 13}, {2, 11}, {3, -1}, {-1, -1}};
  // Only controller types 0 to 2 have a system type.
  for (const auto& c : cases) EXPECT_EQ(weicheCCTyp2VyrTyp(c.controllerType), c.systemType);
}

}  // namespace
}  // namespace vyr4
