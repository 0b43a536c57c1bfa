/*
 * Converts between the 416-byte little-endian device record and `vyr4xgfxdata`, and between its
 * fixed name field and text. ReadGfxData and WriteGfxData mirror each other field by field. They
 * use `offsetof` for every field after byte 7, so byte positions follow the struct layout that the
 * header pins with static_asserts. The Get/Put helpers build and split values least-significant
 * byte first, so the result does not depend on the host's byte order. GfxName and SetGfxName turn
 * the 32-unit `name` array into a `std::u16string` and back.
 */
#include "lib/gfx/gfx_data.h"

#include <algorithm>

namespace vyr4 {

namespace {

// Little-endian: bytes 78 56 34 12 give 0x12345678. `at` + 3 must stay below 416.
std::uint32_t Get32(std::span<const std::uint8_t, kGfxDataSize> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

std::uint16_t Get16(std::span<const std::uint8_t, kGfxDataSize> b, std::size_t at) {
  // The bytes are promoted to int for the shift; the cast keeps the low 16 bits.
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

void Put32(std::array<std::uint8_t, kGfxDataSize>& b, std::size_t at, std::uint32_t v) {
  // Byte i holds bits 8i..8i+7, so the lowest byte is written first.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Put16(std::array<std::uint8_t, kGfxDataSize>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

vyr4xgfxdata ReadGfxData(std::span<const std::uint8_t, kGfxDataSize> b) {
  vyr4xgfxdata d;
  d.reserved0 = b[0];
  d.flags = b[1];
  d.adr = Get16(b, 2);
  d.typ = b[4];
  d.devbefore = b[5];
  d.reserved6 = b[6];
  d.opt = b[7];
  d.rohrschalter = Get32(b, offsetof(vyr4xgfxdata, rohrschalter));
  d.farbe = Get32(b, offsetof(vyr4xgfxdata, farbe));
  // Signed fields are read unsigned and converted, so 0xFFFFFFFF becomes -1.
  d.x = static_cast<std::int32_t>(Get32(b, offsetof(vyr4xgfxdata, x)));
  d.y = static_cast<std::int32_t>(Get32(b, offsetof(vyr4xgfxdata, y)));
  d.z = static_cast<std::int32_t>(Get32(b, offsetof(vyr4xgfxdata, z)));
  // 27 triples × 3 × 4 bytes fill 28..351, then 32 units × 2 bytes fill 352..415. Every byte maps
  // to one field, so a read after a write gives back the same record.
  std::size_t at = offsetof(vyr4xgfxdata, punkte);
  for (auto& triple : d.punkte) {
    for (auto& v : triple) {
      v = static_cast<std::int32_t>(Get32(b, at));
      at += 4;
    }
  }
  at = offsetof(vyr4xgfxdata, name);
  for (auto& unit : d.name) {
    unit = Get16(b, at);
    at += 2;
  }
  return d;
}

std::array<std::uint8_t, kGfxDataSize> WriteGfxData(const vyr4xgfxdata& d) {
  // Zero-filled first, though the fields below cover every byte.
  std::array<std::uint8_t, kGfxDataSize> b{};
  b[0] = d.reserved0;
  b[1] = d.flags;
  Put16(b, 2, d.adr);
  b[4] = d.typ;
  b[5] = d.devbefore;
  b[6] = d.reserved6;
  b[7] = d.opt;
  Put32(b, offsetof(vyr4xgfxdata, rohrschalter), d.rohrschalter);
  Put32(b, offsetof(vyr4xgfxdata, farbe), d.farbe);
  Put32(b, offsetof(vyr4xgfxdata, x), static_cast<std::uint32_t>(d.x));
  Put32(b, offsetof(vyr4xgfxdata, y), static_cast<std::uint32_t>(d.y));
  Put32(b, offsetof(vyr4xgfxdata, z), static_cast<std::uint32_t>(d.z));
  std::size_t at = offsetof(vyr4xgfxdata, punkte);
  for (const auto& triple : d.punkte) {
    for (auto v : triple) {
      Put32(b, at, static_cast<std::uint32_t>(v));
      at += 4;
    }
  }
  at = offsetof(vyr4xgfxdata, name);
  for (auto unit : d.name) {
    Put16(b, at, unit);
    at += 2;
  }
  return b;
}

std::u16string GfxName(const vyr4xgfxdata& data) {
  std::u16string text;
  for (auto unit : data.name) {
    // Stops at the first 0 unit; a name with no 0 yields all 32 units.
    if (unit == 0) break;
    text.push_back(static_cast<char16_t>(unit));
  }
  return text;
}

void SetGfxName(vyr4xgfxdata& data, std::u16string_view text) {
  // Clearing first ends a shorter text with 0 and wipes any rest of the previous name.
  data.name.fill(0);
  // A longer text is cut to 32 units and then has no terminating 0, which GfxName accepts.
  const std::size_t n = std::min<std::size_t>(text.size(), kGfxNameLength);
  for (std::size_t i = 0; i < n; ++i) data.name[i] = static_cast<std::uint16_t>(text[i]);
}

}  // namespace vyr4
