/*
 * Builds the initial tables and the initializer each status record gets. Zone values start as "no
 * value", so ZoneCheck skips the zone until a command-71 frame sets it.
 */
#include "server/can/devstate/device_tables.h"

namespace vyr4::devstate {

std::unique_ptr<DeviceStateTables> DeviceStateTables::Create() {
  std::unique_ptr<DeviceStateTables> tables(new DeviceStateTables());
  tables->zoneValues.fill(kNoZoneValue);
  tables->zoneChanged.fill(0);
  tables->zoneDest.fill(0);
  tables->zoneSlotIndex.fill(0);
  tables->marks = 0;
  return tables;
}

void DeviceStateTables::InitialStatus(vyr4xstatus_stuct& record, std::uint16_t address) {
  record.set_usedlen(kStatusUsedLength);
  record.set_u16(status_field::kAddress, address);
  record.set_u8(status_at::kAirUnitMark, 255);
}

}  // namespace vyr4::devstate
