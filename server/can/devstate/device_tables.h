// The device-state tables: one status and one slot record per device address (zone x 256 +
// device), one value per zone, and the marks of what is to be sent where. Held for the
// service's life; no frame or request allocates. The records (about 42 MB for all 65,536
// addresses) cost memory only for the zones in use (ZoneRecordTable).
//
// Marking a device (or zone) changed means: to be sent to all clients. The count of marks
// lets an idle sweep end at once.
// Thread: the device-state service's thread only (its frame handling, requests, sweep and
// zone check).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "lib/protocol/device_records.h"
#include "platform/memory/zero_pages.h"
#include "server/can/devstate/zone_record_table.h"

namespace vyr4::devstate {

inline constexpr std::size_t kAddresses = 65536;
inline constexpr std::size_t kZones = 256;
inline constexpr std::uint16_t kStatusUsedLength = 132;
inline constexpr std::uint32_t kNoZoneValue = 0xFFFFFFFF;

// Status record offsets besides those of lib/protocol/device_records.h.
namespace status_at {
inline constexpr std::size_t kState = 6;          // b26 of the own status frame
inline constexpr std::size_t kState29 = 7;        // b29, b27, b28 at 7, 8, 9
inline constexpr std::size_t kState30 = 10;       // b30
inline constexpr std::size_t kAirUnitMark = 11;   // 255 until the first command-50 frame, then 52
inline constexpr std::size_t kEntryMask = 12;     // u16
inline constexpr std::size_t kEntries = 14;       // 16 x 4 bytes
inline constexpr std::size_t kCommand5Mark = 78;  // named by command 5 of the zone's device 0
inline constexpr std::size_t kCommand20Mark = 79;
inline constexpr std::size_t kMask = 80;           // u32, command 8 / 155 'D'
inline constexpr std::size_t kMask2 = 84;          // u32, command 8
inline constexpr std::size_t kBits = 88;           // u64, command 155 'C' and 'F'
inline constexpr std::size_t kAirUnit = 96;        // 4 bytes of command 50
inline constexpr std::size_t kSwitchValues = 100;  // 8 bytes
inline constexpr std::size_t kFlaggedSwitch = 108;
inline constexpr std::size_t kCommand20Bit4 = 109;
inline constexpr std::size_t kExtraState = 110;
inline constexpr std::size_t kBitsEver = 112;   // u64
inline constexpr std::size_t kMasksEver = 120;  // u32
inline constexpr std::size_t kMovedMask = 124;  // u32
inline constexpr std::size_t kZoneValue = 128;  // u32
}  // namespace status_at

namespace slot_at {
inline constexpr std::size_t kMask = 4;     // u32 bit k = entry k filled
inline constexpr std::size_t kEntries = 8;  // 32 x u32
inline constexpr std::size_t kTimes = 136;  // 32 x f64
inline constexpr std::size_t kAddress = 392;
inline constexpr std::size_t kEntryCount = 32;
}  // namespace slot_at

struct DeviceStateTables {
  // The initial content: every status record with used length 132, its own address and
  // byte 11 = 255 (InitialStatus); slot records zero; zone values "no value"; nothing marked.
  static std::unique_ptr<DeviceStateTables> Create();

  ZoneRecordTable<vyr4xstatus_stuct, kAddresses> status{InitialStatus};
  ZoneRecordTable<vyr4xslotinfo_stuct, kAddresses> slot;

 private:
  // The per-address tables, all zero at the start: in zero pages, so the addresses an
  // installation never uses cost no memory.
  struct AddressTables {
    std::array<std::uint8_t, kAddresses> deviceChanged;
    std::array<std::uint16_t, kAddresses> deviceDest;
    std::array<std::uint32_t, kAddresses> silentCount;
    std::array<std::uint8_t, kAddresses> twinFlags;
  };
  plat::ZeroPages<AddressTables> addressTables_;

 public:
  std::array<std::uint32_t, kZones> zoneValues;
  std::array<std::uint8_t, kAddresses>& deviceChanged = addressTables_->deviceChanged;
  std::array<std::uint16_t, kAddresses>& deviceDest = addressTables_->deviceDest;
  std::array<std::uint8_t, kZones> zoneChanged;
  std::array<std::uint16_t, kZones> zoneDest;
  std::array<std::uint32_t, kAddresses>& silentCount = addressTables_->silentCount;
  std::array<std::uint8_t, kZones> zoneSlotIndex;
  std::array<std::uint8_t, kAddresses>& twinFlags = addressTables_->twinFlags;
  // Marks the sweep can reach (devices 2..0xFF01, zones 1..255); 0 lets an idle sweep end at
  // once. Marks outside that range are kept as set but never sent.
  std::uint32_t marks = 0;

  // An unused zone holds no valid device (and stays unused when asked).
  bool Valid(std::uint16_t address) const {
    return status.ZoneUsed(address) && (status[address].flags() & status_field::kFlagValid) != 0;
  }
  // To be sent to all clients.
  void MarkDevice(std::uint16_t address) { MarkDevice(address, 0); }
  void MarkZone(std::uint8_t zone) { MarkZone(zone, 0); }
  // To be sent to `dest` (0 all).
  void MarkDevice(std::uint16_t address, std::uint16_t dest) {
    if (deviceChanged[address] == 0 && sweepable(address)) ++marks;
    deviceChanged[address] = 1;
    deviceDest[address] = dest;
  }
  void MarkZone(std::uint8_t zone, std::uint16_t dest) {
    if (zoneChanged[zone] == 0 && zone != 0) ++marks;
    zoneChanged[zone] = 1;
    zoneDest[zone] = dest;
  }
  void ClearDevice(std::uint16_t address) {
    if (deviceChanged[address] != 0 && sweepable(address)) --marks;
    deviceChanged[address] = 0;
    deviceDest[address] = 0;
  }
  void ClearZone(std::uint8_t zone) {
    if (zoneChanged[zone] != 0 && zone != 0) --marks;
    zoneChanged[zone] = 0;
    zoneDest[zone] = 0;
  }
  static constexpr bool sweepable(std::uint16_t address) {
    return address >= 2 && address <= 0xFF01;
  }

 private:
  DeviceStateTables() = default;
  // Used length 132, the record's own address, byte 11 = 255, the rest zero.
  static void InitialStatus(vyr4xstatus_stuct& record, std::uint16_t address);
};

// The address of device `device` in the zone of `address`.
constexpr std::uint16_t inZoneOf(std::uint16_t address, std::uint8_t device) {
  return static_cast<std::uint16_t>((address & 0xFF00) | device);
}

}  // namespace vyr4::devstate
