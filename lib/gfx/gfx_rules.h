// The decisions of the device graphics that need no OpenGL: change masks of status and
// zone updates, links to following devices, air passage, status and element colours,
// texture choice of fronts, the name-plate text and the pick box.
// Pure functions over the stored records; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/gfx/gfx_data.h"
#include "lib/gfx/gfx_geometry.h"

namespace vyr4 {

inline constexpr std::size_t kStatusSize = 256;
inline constexpr std::size_t kSlotSize = 400;
using StatusBytes = std::array<std::uint8_t, kStatusSize>;
using SlotBytes = std::array<std::uint8_t, kSlotSize>;

// Status record fields read by the graphics.
namespace st {
inline constexpr int kFlags = 1;        // bit 7: the device does not answer
inline constexpr int kAddress = 4;      // u16
inline constexpr int kState = 6;        // first state byte (zone state code of a zone)
inline constexpr int kElementBits = 12; // u16
inline constexpr int kElements = 14;    // 4 bytes per element: state, fault, 2 more
inline constexpr int kMarkedA = 78;
inline constexpr int kMarkedB = 79;
inline constexpr int kSwitchBits = 80;  // u32
inline constexpr int kExtraCarrier = 85;
inline constexpr int kAir = 96;
inline constexpr int kAirAlt = 97;
inline constexpr int kAirFlags = 98;
inline constexpr int kSwitchNumbers = 100;  // 8 bytes
inline constexpr int kSwitchRed = 108;
inline constexpr int kCarrier = 109;
inline constexpr int kCarrierBits = 110;
inline constexpr int kWaypoint = 111;
inline constexpr int kOldSwitchBits = 124;  // u32
inline constexpr int kCompared = 132;       // bytes compared by setstatus
}  // namespace st

// Slot record fields.
namespace sl {
inline constexpr int kOccupied = 4;  // u32
inline constexpr int kCarriers = 8;  // u32 per slot, top byte 0xFF: empty
inline constexpr int kAddress = 392;
inline constexpr int kCompared = 394;  // bytes compared by setslotinfo
}  // namespace sl

// Change-mask bits.
inline constexpr int kMaskChanged = 0x0001;
inline constexpr int kMaskElement = 0x0002;
inline constexpr int kMaskCarrierMarker = 0x1000;
inline constexpr int kMaskFault = 0x2000;
inline constexpr int kMaskRed = 0x4000;
inline constexpr int kMaskZoneAlarm = 0x8000;
inline constexpr int kMaskNoAnswer30 = 0x10000000;

std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t at);
void PutU16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value);
inline std::uint8_t ElementState(const StatusBytes& s, int n) { return s[st::kElements + 4 * n]; }
inline std::uint8_t ElementFault(const StatusBytes& s, int n) {
  return s[st::kElements + 4 * n + 1];
}

// Change mask of a status update. For types 10 to 19 whose record reports element 1
// (byte 12 bit 1) element 1 is first copied over element 0 of `incoming` (the record as it
// will be stored), then the first 132 bytes are compared: 0 when they are equal (nothing to
// take over). For type 52 `luft` takes the new air value.
int StatusChangeMask(std::uint8_t typ, const StatusBytes& stored, StatusBytes& incoming,
                     std::uint8_t& luft);

// Change mask of a zone value: bytes 6..9 of `status` take v; 0 when byte 6 stayed.
int ZoneChangeMask(StatusBytes& status, std::uint32_t v);

// The device after this one along `link` (0..15), or for -1 the one the device's state
// leads to; 0 for other links, 0xFFFF for "none".
std::uint16_t DeviceAfter(std::uint8_t typ, const std::array<std::uint16_t, 16>& links,
                          const StatusBytes& status, int link);

// Whether air in direction `dir` may pass the device.
bool AirPasses(std::uint8_t typ, const StatusBytes& status, std::uint8_t dir);

// Applies the status-colour rules over `colour` (the base colour); the last rule that
// applies wins, alpha becomes 1. True when at least one rule applied.
bool StatusColour(const StatusBytes& status, GlColour& colour);

// Colour of a moving part: `normal`, yellow while moving, red on a fault (red wins).
GlColour ElementColour(std::uint8_t state, std::uint8_t fault, GlColour normal);
// Step value: 2 when the position is not 0, else 0; 1 while moving.
int TwoStep(std::uint8_t state);
// Step value: the position, at most 2; 1 while moving.
int CappedStep(std::uint8_t state);

// Front of a zone object for zone state code `code`: texture slot and colour.
int ZoneFrontSlot(std::uint8_t code);
GlColour ZoneFrontColour(std::uint8_t code);
// Texture slot of the air unit's front.
int AirFrontSlot(const StatusBytes& status, std::uint8_t luft);

// Name-plate text: the custom name (flags bit 1 with a non-empty name) or " Z<zone> "
// followed, for every type but 4, by the device's short name and a blank.
std::u16string NamePlateText(const vyr4xgfxdata& data, std::u16string_view shortName);
// Width factor of the name plate: characters of the custom name / 8, at least 1.
double PlateWidthFactor(const vyr4xgfxdata& data);

struct PickBox {
  dVektorTAG min;
  dVektorTAG max;
};
// The box of the name plate (0.4 * f wide, 0.1 deep, 0.25 high).
PickBox CalcPickBox(const vyr4xgfxdata& data);
// Point inside the box, bounds included.
bool PickBoxHolds(const PickBox& box, const dVektorTAG& p);

}  // namespace vyr4
