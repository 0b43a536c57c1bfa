// vyr4xgfxdata: the 416-byte description record of one device of the 3-D scene.
//
// The struct's natural layout is the record's byte layout (checked below); it is read from
// and written to bytes by ReadGfxData / WriteGfxData with explicit little-endian access.
// Lengths are tenths of a model unit, the rotation triple whole degrees.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vyr4 {

inline constexpr std::size_t kGfxDataSize = 416;
inline constexpr int kGfxPointCount = 27;
inline constexpr int kGfxWaypointCount = 16;     // triples 0..15: route steps
inline constexpr int kGfxSwitchPlaceFirst = 16;  // triples 16..23: tube-switch places
inline constexpr int kGfxAreaSize = 24;
inline constexpr int kGfxRotation = 25;
inline constexpr int kGfxPlateOffset = 26;
inline constexpr int kGfxNameLength = 32;

// Bits of `flags`.
inline constexpr std::uint8_t kGfxFlagCustomName = 0x02;
inline constexpr std::uint8_t kGfxFlagFloorPicture = 0x04;
inline constexpr std::uint8_t kGfxFlagVariant2 = 0x08;
inline constexpr std::uint8_t kGfxFlagVariant3 = 0x10;

struct vyr4xgfxdata {
  std::uint8_t reserved0 = 0;  // kept and returned unchanged
  std::uint8_t flags = 0;
  std::uint16_t adr = 0;  // zone in the high byte, device number in the low byte
  std::uint8_t typ = 0;
  std::uint8_t devbefore = 0;
  std::uint8_t reserved6 = 0;
  std::uint8_t opt = 0;
  std::uint32_t rohrschalter = 0;
  std::uint32_t farbe = 0;  // r bits 0-7, g 8-15, b 16-23
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::array<std::array<std::int32_t, 3>, kGfxPointCount> punkte{};
  std::array<std::uint16_t, kGfxNameLength> name{};  // UTF-16, ended by 0 or the field end

  bool operator==(const vyr4xgfxdata&) const = default;
};

static_assert(sizeof(vyr4xgfxdata) == kGfxDataSize);
static_assert(offsetof(vyr4xgfxdata, flags) == 1 && offsetof(vyr4xgfxdata, adr) == 2);
static_assert(offsetof(vyr4xgfxdata, typ) == 4 && offsetof(vyr4xgfxdata, devbefore) == 5);
static_assert(offsetof(vyr4xgfxdata, opt) == 7 && offsetof(vyr4xgfxdata, rohrschalter) == 8);
static_assert(offsetof(vyr4xgfxdata, farbe) == 12 && offsetof(vyr4xgfxdata, x) == 16);
static_assert(offsetof(vyr4xgfxdata, y) == 20 && offsetof(vyr4xgfxdata, z) == 24);
static_assert(offsetof(vyr4xgfxdata, punkte) == 28 && offsetof(vyr4xgfxdata, name) == 352);

// Record from its 416 bytes (little-endian).
vyr4xgfxdata ReadGfxData(std::span<const std::uint8_t, kGfxDataSize> bytes);
// The record's 416 bytes.
std::array<std::uint8_t, kGfxDataSize> WriteGfxData(const vyr4xgfxdata& data);

// The text of `name`: up to the first 0 or the end of the field.
std::u16string GfxName(const vyr4xgfxdata& data);
// Stores text in `name`, cut to 32 units; a shorter text is ended by 0.
void SetGfxName(vyr4xgfxdata& data, std::u16string_view text);

}  // namespace vyr4
