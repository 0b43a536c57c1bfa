/*
 * Keeps the zone-alarm slot reports and the per (type, state) zone sets in step: a report that
 * changes a slot adds its zone to the new pair's set and drops it from the old pair's set only
 * once no other slot of that zone reports the old pair.
 */
#include "server/services/alarm/alarm_can_tables.h"

#include <algorithm>

namespace vyr4::alarm {

ZoneAlarmTable::ZoneAlarmTable() : desired_(65536), type_(65536), state_(65536) {
  Clear();
}

void ZoneAlarmTable::Clear() {
  std::fill(desired_.begin(), desired_.end(), 0);
  desiredCount_ = 0;
  std::fill(type_.begin(), type_.end(), 0);
  std::fill(state_.begin(), state_.end(), 0);
  // After the clear every slot reports (0, 0), so the next line puts every zone in that pair's
  // set.
  zonesOf_.Clear();
  (*zonesOf_)[pair(0, 0)].set();
}

void ZoneAlarmTable::Report(std::uint8_t zone, std::uint8_t slot, std::uint8_t type,
                            std::uint8_t state) {
  const std::size_t at = index(zone, slot);
  const std::uint8_t oldType = type_[at];
  const std::uint8_t oldState = state_[at];
  if (oldType == type && oldState == state) return;
  type_[at] = type;
  state_[at] = state;
  (*zonesOf_)[pair(type, state)].set(zone);
  const std::size_t first = index(zone, 0);
  for (std::size_t i = first; i < first + 256; ++i) {
    if (type_[i] == oldType && state_[i] == oldState) return;  // another slot still reports it
  }
  (*zonesOf_)[pair(oldType, oldState)].reset(zone);
}

void CanTables::Clear() {
  std::fill(input.begin(), input.end(), kNotReported);
  zoneState.fill(kNotReported);
  zoneStateReceived.reset();
  zoneAlarms.Clear();
}

}  // namespace vyr4::alarm
