// ZoneRecordTable: one record per device address (zone x 256 + device) in zero pages, given
// its initial content one zone at a time when the zone is first used. An installation pays
// memory only for the zones it has; reading a record of an unused zone uses the zone too,
// so every record always reads as its initial content or what was written since.
// Thread: the owner's (the device-state service's thread); no locking.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

#include "platform/memory/zero_pages.h"

namespace vyr4::devstate {

template <typename Record, std::size_t kRecords>
class ZoneRecordTable {
 public:
  static constexpr std::size_t kZoneSize = 256;
  // Gives one record of a zone used for the first time its initial content (the zero bytes
  // need nothing); nullptr: zero is the initial content.
  using Initial = void (*)(Record& record, std::uint16_t address);

  explicit ZoneRecordTable(Initial initial = nullptr) : initial_(initial) {}

  Record& operator[](std::size_t address) { return Use(address); }
  // Logically const: a zone's first use writes only what every read gives anyway.
  const Record& operator[](std::size_t address) const { return Use(address); }
  // False while no record of the address's zone has been read or written.
  bool ZoneUsed(std::size_t address) const { return used_.test(address / kZoneSize); }

 private:
  Record& Use(std::size_t address) const {
    const std::size_t zone = address / kZoneSize;
    if (!used_.test(zone)) StartZone(zone);
    return (*records_)[address];
  }
  void StartZone(std::size_t zone) const {
    used_.set(zone);
    if (initial_ == nullptr) return;
    for (std::size_t a = zone * kZoneSize; a < (zone + 1) * kZoneSize; ++a)
      initial_((*records_)[a], static_cast<std::uint16_t>(a));
  }

  Initial initial_;
  mutable plat::ZeroPages<std::array<Record, kRecords>> records_;
  mutable std::bitset<kRecords / kZoneSize> used_;
};

}  // namespace vyr4::devstate
