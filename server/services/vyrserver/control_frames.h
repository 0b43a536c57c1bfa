// The CAN frames that operator clients' commands send to the controllers: stop zone ('Z'),
// purge (']') and reset ('_'). Each is a plain frame with a common head; the gateway completes
// the checksum and routes the frame to the controller named in the first extra byte (line 0).
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "lib/can/can_frame.h"

namespace vyr4::vyrsrv {

inline constexpr std::uint8_t kCmdStopZone = 'Z';
inline constexpr std::uint8_t kCmdPurge = ']';
inline constexpr std::uint8_t kCmdReset = '_';
inline constexpr std::uint8_t kCmdStatus = 'G';
inline constexpr std::uint8_t kCmdFccText = 0xA8;

// A stop-zone command text shorter than this sends nothing.
inline constexpr std::size_t kMinStopZoneText = 20;
// 'G' reads its status from bytes 26..29, 0xA8 its screen and attribute from 26 and 27.
inline constexpr std::size_t kMinStatusFrame = 30;
inline constexpr std::size_t kMinFccFrame = 28;

// One frame to send: its bytes (length in bytes 0-1) and the controller it goes to.
struct ControlFrame {
  static constexpr std::size_t kMaxLength = 31;
  std::array<std::uint8_t, kMaxLength> bytes{};
  std::uint8_t cc = 0;

  std::uint16_t length() const { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }
  // Into a cleared CAN buffer (extra bytes: cc and line 0).
  void CopyTo(canmsg40_stuct& frame) const;
};

// Whether a controller number names a controller (1..254).
inline bool IsController(std::uint8_t cc) {
  return cc >= 1 && cc <= 254;
}
// The node's last status word says the node is idle (low byte 0 or 4).
inline bool IsIdleStatus(std::uint32_t status) {
  const std::uint8_t low = static_cast<std::uint8_t>(status);
  return low == 0 || low == 4;
}

// Stop zone: `node` and `mode` already taken modulo 256, `cc` the node's controller.
// Mode 0 two frames, 1 and 2 one, any other none; none for a text shorter than 20 characters
// or a cc outside 1..254.
std::vector<ControlFrame> StopZoneFrames(std::size_t textLength, std::uint8_t node,
                                         std::uint8_t mode, std::uint8_t cc);
// Purge of device `value` mod 256 of node `value` / 256 (`value` already modulo 65536): one
// frame, and the follow-up when the node's status is idle. None for value 0 or no controller.
std::vector<ControlFrame> PurgeFrames(std::uint16_t value, std::uint8_t cc, std::uint32_t status);
// Reset: one frame, only when the node's status is idle.
std::vector<ControlFrame> ResetFrames(std::uint16_t value, std::uint8_t cc, std::uint32_t status);

}  // namespace vyr4::vyrsrv
