/*
 * Decides what the device graphics must redraw when a status or zone value arrives, which device a
 * link leads to, whether air passes, and which colours and texture slots parts and fronts take. It
 * also builds the name-plate text and the box used to pick a plate. StatusChangeMask and
 * ZoneChangeMask write into the record they are given, so callers pass the copy that will be
 * stored; all other functions only read. CalcPickBox builds on PlateWidthFactor, which shares the
 * custom-name rule with NamePlateText.
 */
#include "lib/gfx/gfx_rules.h"

#include <algorithm>
#include <cstring>

namespace vyr4 {

// Little-endian, so bytes 01 02 03 04 give 0x04030201; the caller keeps at + 3 inside the span.
std::uint32_t GetU32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// Low byte first: 0x1234 stores 0x34 at `at` and 0x12 at at + 1.
void PutU16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t value) {
  b[at] = static_cast<std::uint8_t>(value);
  b[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

int StatusChangeMask(std::uint8_t typ, const StatusBytes& stored, StatusBytes& s,
                     std::uint8_t& luft) {
  // The four bytes of element 1 replace element 0 before the comparison, so the element-0 state
  // and fault checks below see element 1's values.
  if (typ >= 10 && typ <= 19 && (s[st::kElementBits] & 0x02)) {
    std::memcpy(&s[st::kElements], &s[st::kElements + 4], 4);
  }
  // On equal records luft is left untouched.
  if (std::memcmp(s.data(), stored.data(), st::kCompared) == 0) return 0;

  // Every differing record carries kMaskChanged, even when no more specific bit follows.
  int mask = kMaskChanged;
  for (int n = 0; n < 16; ++n) {
    if (ElementState(s, n) != ElementState(stored, n)) mask |= kMaskElement;
    if (ElementFault(s, n) != ElementFault(stored, n)) mask |= kMaskFault;
  }
  if (typ >= 10) {
    // Red is set only when state bit 7 goes from clear to set; clearing it sets nothing here.
    if ((s[st::kState] & 0x80) && !(stored[st::kState] & 0x80)) mask |= kMaskRed;
    // A flip of the no-answer bit in either direction marks red.
    if ((s[st::kFlags] ^ stored[st::kFlags]) & 0x80) {
      mask |= kMaskRed;
      if (typ == 30) mask |= kMaskNoAnswer30 | kMaskRed;
    }
  }
  if (typ >= 20 && ((s[st::kState] ^ stored[st::kState]) & 0x01)) mask |= kMaskCarrierMarker;
  // Only the low 7 bits of the air byte count, so 0x82 and 0x02 are equal and luft becomes 2.
  if (typ == 52 && ((s[st::kAir] ^ stored[st::kAir]) & 0x7F)) {
    mask |= kMaskElement;
    luft = s[st::kAir] & 0x7F;
  }
  return mask;
}

// v is spread little-endian over four state bytes, but only the first decides. For example, v =
// 0x0103 over a state byte of 1 gives 3, returning kMaskZoneAlarm | kMaskChanged.
int ZoneChangeMask(StatusBytes& status, std::uint32_t v) {
  const std::uint8_t before = status[st::kState];
  for (int i = 0; i < 4; ++i) status[st::kState + i] = static_cast<std::uint8_t>(v >> (8 * i));
  // Changes in the upper three bytes are stored but still return 0.
  if (status[st::kState] == before) return 0;
  return status[st::kState] == 3 ? kMaskZoneAlarm | kMaskChanged : kMaskChanged;
}

std::uint16_t DeviceAfter(std::uint8_t typ, const std::array<std::uint16_t, 16>& links,
                          const StatusBytes& status, int link) {
  if (link >= 0 && link <= 15) return links[link];
  if (link != -1) return 0;
  // For -1, element 0's state picks the link. Types 12 and 13 use it as the index, with 0 when it
  // is over 15. Types 23 and 37 follow link 0 only at state 2, else 0xFFFF; others follow link 0.
  const std::uint8_t pos = ElementState(status, 0);
  switch (typ) {
    case 12:
    case 13:
      return pos > 15 ? 0 : links[pos];
    case 23:
    case 37:
      return pos == 2 ? links[0] : 0xFFFF;
    default:
      return links[0];
  }
}

bool AirPasses(std::uint8_t typ, const StatusBytes& status, std::uint8_t dir) {
  switch (typ) {
    case 15:
    case 32:
      // Types 15 and 32 pass when element 0 is not at state 0, type 44 checks element 15 instead,
      // and types 16 and 17 each block one direction.
      return ElementState(status, 0) != 0;
    case 44:
      return ElementState(status, 15) != 0;
    case 16:
      return dir != 2;
    case 17:
      return dir != 1;
    default:
      return true;
  }
}

bool StatusColour(const StatusBytes& s, GlColour& colour) {
  bool applied = false;
  auto set = [&](double r, double g, double b) {
    colour = {r, g, b, 1.0};
    applied = true;
  };
  // Rules run from weakest to strongest. For example, marker A together with state bit 7 ends red.
  if (s[st::kMarkedB] != 0) set(0.7, 0.7, 0);
  if (s[st::kMarkedA] != 0) set(0, 0.7, 0);
  if (s[st::kState] & 0x02) set(0.7, 0.7, 0);
  if (s[st::kState] & 0x80) set(1, 0, 0);
  if (s[st::kFlags] & 0x80) set(1, 0, 0);
  return applied;
}

GlColour ElementColour(std::uint8_t state, std::uint8_t fault, GlColour normal) {
  // Only fault 2 and above turn red; fault 1 keeps the normal or yellow colour. Alpha always comes
  // from `normal`.
  if (fault >= 2) return {1, 0, 0, normal.a};
  if (state & 0x80) return {1, 1, 0, normal.a};
  return normal;
}

int TwoStep(std::uint8_t state) {
  if (state & 0x80) return 1;
  // For example, 0x05 gives 2, 0x00 gives 0 and 0x85 gives 1.
  return (state & 0x7F) != 0 ? 2 : 0;
}

int CappedStep(std::uint8_t state) {
  if (state & 0x80) return 1;
  // For example, 0x01 gives 1 and 0x05 gives 2.
  return std::min(state & 0x7F, 2);
}

int ZoneFrontSlot(std::uint8_t code) {
  // Codes 0 to 9 map to slots 20 to 29; all codes from 10 up share slot 30.
  return code >= 10 ? 30 : 20 + code;
}

GlColour ZoneFrontColour(std::uint8_t code) {
  switch (code) {
    case 1:
      return {0.6, 0.6, 0.6, 1};
    case 3:
    case 8:
      return {1, 0, 0, 1};
    case 5:
      return {0, 1, 0, 1};
    case 9:
      return {0, 1, 1, 1};
    case 0:
    case 4:
    case 6:
    case 7:
      return {1, 1, 0, 1};
    default:  // 2 and 10 and above
      return {0.4, 0.4, 0.4, 1};
  }
}

int AirFrontSlot(const StatusBytes& s, std::uint8_t luft) {
  // Air bit 7 overrides luft. Otherwise luft 1 gives 13, or 16 with the alternate byte set; luft 2
  // gives 14 or 17; any other value gives 15.
  if (s[st::kAir] & 0x80) return 18;
  const bool alt = s[st::kAirAlt] != 0;
  if (luft == 1) return alt ? 16 : 13;
  if (luft == 2) return alt ? 17 : 14;
  return 15;
}

std::u16string NamePlateText(const vyr4xgfxdata& data, std::u16string_view shortName) {
  const std::u16string name = GfxName(data);
  if ((data.flags & kGfxFlagCustomName) && !name.empty()) return name;
  std::u16string text = u" Z";
  // The zone is the high byte of adr in decimal, so adr 0x0305 gives " Z3 ".
  for (char c : std::to_string(data.adr >> 8)) text.push_back(static_cast<char16_t>(c));
  text += u' ';
  if (data.typ != 4) {
    text += shortName;
    text += u' ';
  }
  return text;
}

double PlateWidthFactor(const vyr4xgfxdata& data) {
  if (!(data.flags & kGfxFlagCustomName)) return 1.0;
  // A 12-character name gives 1.5; names of 8 or fewer characters give 1.
  const double f = static_cast<double>(GfxName(data).size()) / 8.0;
  return f < 1.0 ? 1.0 : f;
}

PickBox CalcPickBox(const vyr4xgfxdata& data) {
  const double f = PlateWidthFactor(data);
  const dVektorTAG off = tenthstovector(data.punkte[kGfxPlateOffset]);
  // Record coordinates are scaled by 0.1 and the converted plate offset is added. The box starts
  // at that point in x and z and is centred on it in y.
  const dVektorTAG p{data.x * 0.1 + off.x, data.y * 0.1 + off.y, data.z * 0.1 + off.z};
  return {{p.x, p.y - 0.05, p.z}, {p.x + 0.4 * f, p.y + 0.05, p.z + 0.25}};
}

bool PickBoxHolds(const PickBox& b, const dVektorTAG& p) {
  return p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y && p.z >= b.min.z &&
         p.z <= b.max.z;
}

}  // namespace vyr4
