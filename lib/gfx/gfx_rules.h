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
#include "lib/protocol/device_records.h"

namespace vyr4 {

// The bytes of the status and slot records.
using StatusBytes = decltype(vyr4xstatus_stuct::bytes);
using SlotBytes = decltype(vyr4xslotinfo_stuct::bytes);

// Status record fields read by the graphics (record layout: lib/protocol/device_records.h).
namespace st {
inline constexpr int kFlags = kRecordOffsetFlags;        // bit 7: the device does not answer
inline constexpr int kAddress = status_field::kAddress;  // u16
inline constexpr int kState = status_field::kState;      // first state byte (zone state code)
inline constexpr int kElementBits = status_field::kElementBits;  // u16
inline constexpr int kElements = status_field::kElements;        // 4 bytes each: state, fault, ..
inline constexpr int kMarkedA = status_field::kCommand5Mark;
inline constexpr int kMarkedB = status_field::kCommand20Mark;
inline constexpr int kSwitchBits = status_field::kTubeSwitchBits;  // u32
inline constexpr int kExtraCarrier = 85;
inline constexpr int kAir = status_field::kAirUnit;
inline constexpr int kAirAlt = kAir + 1;
inline constexpr int kAirFlags = kAir + 2;
inline constexpr int kSwitchNumbers = status_field::kTubeSwitchValues;  // 8 bytes
inline constexpr int kSwitchRed = status_field::kFlaggedTubeSwitch;
inline constexpr int kCarrier = status_field::kCommand20Bit4;
inline constexpr int kCarrierBits = status_field::kExtraState;
inline constexpr int kWaypoint = 111;  // marked waypoint, kept by the graphics itself
inline constexpr int kOldSwitchBits = status_field::kZoneTubeSwitchBits;  // u32
inline constexpr int kCompared = 132;  // bytes compared by setstatus
}  // namespace st

// Slot record fields.
namespace sl {
inline constexpr int kOccupied = slot_field::kOccupied;  // u32
inline constexpr int kCarriers = slot_field::kCarriers;  // u32 per slot, top byte 0xFF: empty
inline constexpr int kAddress = slot_field::kAddress;
inline constexpr int kCompared = slot_field::kUsedLength;  // bytes compared by setslotinfo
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
inline std::uint8_t ElementState(const StatusBytes& s, int n) {
  return s[st::kElements + 4 * n];
}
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
