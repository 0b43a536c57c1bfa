#include "server/can/devstate/device_tables.h"

namespace vyr4::devstate {

std::unique_ptr<DeviceStateTables> DeviceStateTables::Create() {
  std::unique_ptr<DeviceStateTables> tables(new DeviceStateTables());
  for (std::size_t address = 0; address < kAddresses; ++address) {
    vyr4xstatus_stuct& record = tables->status[address];
    record.bytes.fill(0);
    record.set_usedlen(kStatusUsedLength);
    record.set_u16(status_field::kAddress, static_cast<std::uint16_t>(address));
    record.set_u8(status_at::kAirUnitMark, 255);
    tables->slot[address].bytes.fill(0);
  }
  tables->zoneValues.fill(kNoZoneValue);
  tables->deviceChanged.fill(0);
  tables->deviceDest.fill(0);
  tables->zoneChanged.fill(0);
  tables->zoneDest.fill(0);
  tables->silentCount.fill(0);
  tables->zoneSlotIndex.fill(0);
  tables->twinFlags.fill(0);
  tables->marks = 0;
  return tables;
}

}  // namespace vyr4::devstate
