// The fixed-size records that travel as hub payloads (message types 7, 8 and 9): the device
// status record, the version record and the slot record, their envelope and their codecs.
//
// Envelope (every record):  0 format (always 1)   1 flags   2-3 used length   4.. content
// A record travels as its first used-length bytes (header included); the rest is not sent.
//
// Records are plain byte arrays with little-endian accessors; the content belongs to the
// device-state service. Free functions and plain records without state; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "lib/protocol/hub_frame.h"

namespace vyr4 {

inline constexpr std::size_t kRecordOffsetFormat = 0;
inline constexpr std::size_t kRecordOffsetFlags = 1;
inline constexpr std::size_t kRecordOffsetUsedLength = 2;
inline constexpr std::size_t kRecordHeaderSize = 4;
inline constexpr std::uint8_t kRecordFormat = 1;

// A fixed-size record of N bytes, zero-filled, with byte-exact little-endian access.
template <std::size_t N>
struct DeviceRecord {
  static constexpr std::size_t kSize = N;
  std::array<std::uint8_t, N> bytes{};

  std::uint8_t u8(std::size_t at) const { return bytes[at]; }
  void set_u8(std::size_t at, std::uint8_t v) { bytes[at] = v; }
  std::uint16_t u16(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  void set_u16(std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<std::uint8_t>(v);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  std::uint32_t u32(std::size_t at) const {
    return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
  }
  void set_u32(std::size_t at, std::uint32_t v) {
    set_u16(at, static_cast<std::uint16_t>(v));
    set_u16(at + 2, static_cast<std::uint16_t>(v >> 16));
  }

  std::uint8_t format() const { return bytes[kRecordOffsetFormat]; }
  std::uint8_t flags() const { return bytes[kRecordOffsetFlags]; }
  std::uint16_t usedlen() const { return u16(kRecordOffsetUsedLength); }
  void set_usedlen(std::uint16_t v) { set_u16(kRecordOffsetUsedLength, v); }

  bool operator==(const DeviceRecord&) const = default;
};

// --- device status record (message type 7), one per device address --------------------------
struct vyr4xstatus_stuct : DeviceRecord<256> {};
static_assert(sizeof(vyr4xstatus_stuct) == 256);

namespace status_field {
inline constexpr std::uint8_t kFlagValid = 0x01;     // flags bit 0: record valid
inline constexpr std::uint8_t kFlagNoAnswer = 0x80;  // flags bit 7: device does not answer
inline constexpr std::size_t kAddress = 4;           // u16 device address
inline constexpr std::size_t kState = 6;             // 5 state bytes of the latest status answer
inline constexpr std::size_t kStateSize = 5;
inline constexpr std::size_t kZoneValue = 6;     // u32 zone value (zone objects)
inline constexpr std::size_t kElementBits = 12;  // u16 bits of the elements reported
inline constexpr std::size_t kElements = 14;     // 16 elements of 4 bytes: position, fault, ..
inline constexpr std::size_t kElementSize = 4;
inline constexpr std::size_t kElementCount = 16;
inline constexpr std::size_t kCommand5Mark = 78;
inline constexpr std::size_t kCommand20Mark = 79;
inline constexpr std::size_t kTubeSwitchBits = 80;     // 4 bytes
inline constexpr std::size_t kAirUnit = 96;            // 4 data bytes of a command-50 report
inline constexpr std::size_t kTubeSwitchValues = 100;  // 8 bytes, one per tube switch
inline constexpr std::size_t kFlaggedTubeSwitch = 108;
inline constexpr std::size_t kCommand20Bit4 = 109;
inline constexpr std::size_t kExtraState = 110;
inline constexpr std::size_t kZoneTubeSwitchBits = 124;  // 4 bytes
}  // namespace status_field

// --- slot record (message type 9), one per device address ------------------------------------
struct vyr4xslotinfo_stuct : DeviceRecord<400> {};
static_assert(sizeof(vyr4xslotinfo_stuct) == 400);

namespace slot_field {
inline constexpr std::uint8_t kFlagChanged = 0x01;  // flags bit 0
inline constexpr std::uint16_t kUsedLength = 394;
inline constexpr std::size_t kOccupied = 4;  // u32 bits of the occupied slots
inline constexpr std::size_t kCarriers = 8;  // 32 u32 carrier identifiers
inline constexpr std::size_t kCarrierSize = 4;
inline constexpr std::size_t kSlotCount = 32;
inline constexpr std::uint8_t kEmptyCarrierTopByte = 0xFF;
inline constexpr std::size_t kSlotTimes = 136;  // 32 times of 8 bytes
inline constexpr std::size_t kSlotTimeSize = 8;
inline constexpr std::size_t kAddress = 392;  // u16 device address
}  // namespace slot_field
static_assert(slot_field::kCarriers + slot_field::kSlotCount * slot_field::kCarrierSize ==
              slot_field::kSlotTimes);
static_assert(slot_field::kSlotTimes + slot_field::kSlotCount * slot_field::kSlotTimeSize ==
              slot_field::kAddress);
static_assert(slot_field::kAddress + 2 == slot_field::kUsedLength);

// --- version record (message type 8); no program of the system fills one ---------------------
struct vyr4xversion_stuct : DeviceRecord<256> {};
static_assert(sizeof(vyr4xversion_stuct) == 256);

// --- codecs ---------------------------------------------------------------------------------
// The bytes a record travels as: from offset 0 up to its used length, clamped to its size.
std::string record_payload(std::span<const std::uint8_t> record);

// Decodes the payload of a frame of `msgtype` into `record`. True, and record bytes 0 up to
// the used length replaced (the others kept), only when the frame has that type, its payload
// holds at least 5 bytes, payload byte 0 is 1 and 4 <= used length <= min(payload length,
// record size). Otherwise false and the record untouched.
[[nodiscard]] bool decode_record(const vyr4csdatamsg& msg, std::uint8_t msgtype,
                                 std::span<std::uint8_t> record);

// The frames of the three records (message types 7, 8, 9).
std::string status_record_frame(const HubSender& sender, const vyr4xstatus_stuct& record);
std::string version_record_frame(const HubSender& sender, const vyr4xversion_stuct& record);
std::string slot_record_frame(const HubSender& sender, const vyr4xslotinfo_stuct& record);

[[nodiscard]] bool decode_status_record(const vyr4csdatamsg& msg, vyr4xstatus_stuct& record);
[[nodiscard]] bool decode_version_record(const vyr4csdatamsg& msg, vyr4xversion_stuct& record);
[[nodiscard]] bool decode_slot_record(const vyr4csdatamsg& msg, vyr4xslotinfo_stuct& record);

}  // namespace vyr4
