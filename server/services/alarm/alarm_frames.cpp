/*
 * Builds the CAN frames the alarm manager sends. frameHead sets the head that all of them share,
 * and each builder adds its length, command code and payload bytes. Device frames use the device's
 * high byte with 0xFC as addr1 and the device itself as addr2. Zone frames put the zone in the
 * upper byte of both addresses.
 */
#include "server/services/alarm/alarm_frames.h"

namespace vyr4::alarm {
namespace {

// The head that every frame of the alarm manager shares.
canmsg40_stuct frameHead(std::uint16_t length, std::uint16_t addr1, std::uint16_t addr2,
                         std::uint8_t command) {
  canmsg40_stuct frame;
  frame.setLength(length);
  frame.setFlags(1);
  frame.b[16] = 3;
  frame.b[17] = 0xFF;
  frame.setAddr1(addr1);
  frame.setAddr2(addr2);
  frame.setCommand(command);
  frame.b[23] = 5;
  frame.b[24] = 0xFF;
  frame.b[25] = 0xFF;
  return frame;
}

std::uint16_t deviceHost(std::uint16_t device) {
  // Example: device 0x1203 gives 0x12FC.
  return static_cast<std::uint16_t>((device & 0xFF00) | 0xFC);
}

}  // namespace

canmsg40_stuct InputQueryFrame(std::uint16_t device) {
  // Length 26 covers the head only. Command 8 is the code the controllers answer with their input
  // reports.
  return frameHead(26, deviceHost(device), device, 8);
}

canmsg40_stuct ZoneCommandFrame(std::uint8_t zone, std::uint8_t type, std::uint8_t mode,
                                std::uint8_t subCode) {
  // Zone 5 gives 0x0500 as addr2 and 0x05FC as addr1.
  const auto zoneAddr = static_cast<std::uint16_t>(zone << 8);
  // Length 32 reaches byte 31, the last payload byte (the mode).
  canmsg40_stuct frame = frameHead(32, static_cast<std::uint16_t>(zoneAddr | 0xFC), zoneAddr, 90);
  frame.b[26] = zone;
  frame.b[27] = 0;
  frame.b[28] = subCode;
  frame.b[29] = 0xFE;
  frame.b[30] = type;
  frame.b[31] = mode;
  return frame;
}

canmsg40_stuct OutputCommandFrame(std::uint16_t device, std::uint8_t output, bool active) {
  canmsg40_stuct frame = frameHead(29, deviceHost(device), device, 9);
  frame.b[26] = active ? 2 : 3;
  frame.b[27] = output;
  frame.b[28] = 0;
  return frame;
}

}  // namespace vyr4::alarm
