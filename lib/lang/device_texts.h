// Fixed (language-independent) texts for device addresses, drives, carrier numbers and
// priority bytes, and the maps from controller type numbers to the system's type numbers.
// Thread: any thread (pure functions).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vyr4 {

// A device reference as far as meddevstring reads it.
struct vyrdevice {
  static constexpr std::size_t kDeviceOffset = 0;
  static constexpr std::size_t kZoneOffset = 1;
  static constexpr std::size_t kControllerOffset = 2;
  static constexpr std::size_t kTypeOffset = 3;
  static constexpr std::size_t kFlagOffset = 9;
  static constexpr std::size_t kBytesRead = 10;

  std::uint8_t device = 0;
  std::uint8_t zone = 0;
  std::uint8_t controller = 0;
  std::uint8_t type = 0;
  std::uint8_t flag = 0;  // byte 9: 0 or not 0

  // Reads the fields from a stored reference of at least kBytesRead bytes.
  static vyrdevice fromBytes(std::span<const std::uint8_t, kBytesRead> bytes);
};

// "Mot0".."Mot3", "Mag0", "Mag1", "Zyl0".."Zyl7", "Trap0"; "???" for any other number.
std::u16string motstring(int drive);

// Carrier number: "---" for 0xFFFF and 0xFFFFFFFF, 4 hex digits below 0x10000, else "..." and
// the low 16 bits in 4 hex digits.
std::u16string CID_String(std::uint32_t carrier);

// "S: <high nibble> R: <low nibble>".
std::u16string Prio_String(std::uint8_t value);
std::u16string Speed_String(std::uint8_t value);

// "A".."H" for the lowest set bit; empty for 0.
std::u16string RS2Str(std::uint8_t value);

// Short device name from a device address and device type ("CC", "S12", "W2", "Eth5"...).
// keepHighBit leaves address and type as given (no diverter/station guess from type 255).
std::u16string shortdevstring(std::uint8_t address, std::uint8_t type, bool keepHighBit);

// Medium device name with zone and controller ("Z3 T5", "CC4", "Kelvo", "Bldg7", "NC").
std::u16string meddevstring(const vyrdevice& device);

// Device name from a device word (zone high byte, device low byte): "Z3 S5", "T7", "R1".
std::u16string dev2str(std::uint16_t device, std::uint16_t reference, std::uint8_t type,
                       bool withZone);

// System station type for a controller station type; -1 outside the table.
int statCCTyp2VyrTyp(int controllerType);

// System diverter type for a controller diverter type; -1 outside the table.
int weicheCCTyp2VyrTyp(int controllerType);

}  // namespace vyr4
