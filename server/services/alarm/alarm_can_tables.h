// What the controllers have reported to the alarm manager, and the zone commands it wants:
//   - the input table: the last input byte per device address (0xFFFFFFFF: not reported);
//   - the zone state table: the last 16-bit state word per zone, with a received flag;
//   - the zone-alarm table: per zone and entry the desired command mode for zone-alarm type =
//     entry, and the type and state the zone last reported for its slot = entry.
// Beside the slots it keeps, per reported (type, state) pair, the set of zones in which some
// slot reports it, so "does a flagged zone report this pair" is a few word operations instead
// of a scan of 256 x 256 entries.
// Plain data; the alarm manager's lock guards it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/memory/zero_pages.h"
#include "server/services/alarm/alarm_record.h"

namespace vyr4::alarm {

inline constexpr std::uint32_t kNotReported = 0xFFFFFFFF;

class ZoneAlarmTable {
 public:
  ZoneAlarmTable();
  // Every desired mode 0, every slot reporting type 0 and state 0.
  void Clear();

  std::uint8_t Desired(std::uint8_t zone, std::uint8_t type) const {
    return desired_[index(zone, type)];
  }
  void SetDesired(std::uint8_t zone, std::uint8_t type, std::uint8_t mode) {
    std::uint8_t& entry = desired_[index(zone, type)];
    desiredCount_ += (mode != 0 ? 1 : 0) - (entry != 0 ? 1 : 0);
    entry = mode;
  }
  // How many (zone, type) entries hold a desired mode.
  int DesiredCount() const { return desiredCount_; }
  // The desired modes, zone by zone (256 types each).
  const std::vector<std::uint8_t>& DesiredModes() const { return desired_; }

  // A slot's report.
  void Report(std::uint8_t zone, std::uint8_t slot, std::uint8_t type, std::uint8_t state);
  std::uint8_t SlotType(std::uint8_t zone, std::uint8_t slot) const {
    return type_[index(zone, slot)];
  }
  std::uint8_t SlotState(std::uint8_t zone, std::uint8_t slot) const {
    return state_[index(zone, slot)];
  }
  // The zones in which some slot reports `type` with `state`.
  const ZoneSet& ZonesReporting(std::uint8_t type, std::uint8_t state) const {
    return (*zonesOf_)[pair(type, state)];
  }

 private:
  static std::size_t index(std::uint8_t zone, std::uint8_t entry) {
    return static_cast<std::size_t>(zone) << 8 | entry;
  }
  static std::size_t pair(std::uint8_t type, std::uint8_t state) {
    return static_cast<std::size_t>(type) << 8 | state;
  }

  std::vector<std::uint8_t> desired_;
  int desiredCount_ = 0;
  std::vector<std::uint8_t> type_;
  std::vector<std::uint8_t> state_;
  // 2 MB, in zero pages: only the (type, state) pairs ever reported cost memory.
  plat::ZeroPages<std::array<ZoneSet, 65536>> zonesOf_;
};

struct CanTables {
  CanTables() { Clear(); }
  void Clear();

  std::vector<std::uint32_t> input = std::vector<std::uint32_t>(65536, kNotReported);
  std::array<std::uint32_t, kZoneCount> zoneState{};
  ZoneSet zoneStateReceived;
  ZoneAlarmTable zoneAlarms;
};

}  // namespace vyr4::alarm
