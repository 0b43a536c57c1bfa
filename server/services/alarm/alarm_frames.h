// The CAN frames the alarm manager sends to the controllers: the input query of a device, the
// zone command (set or clear a zone alarm, the mode-10 command, the state query) and the
// output command of a device. Every byte not set here is 0, the extra bytes (controller and
// line) too.
// Free functions; any thread.
#pragma once

#include <cstdint>

#include "lib/can/can_frame.h"

namespace vyr4::alarm {

// Zone command sub-codes.
inline constexpr std::uint8_t kZoneAlarmSet = 16;
inline constexpr std::uint8_t kZoneAlarmOff = 17;
inline constexpr std::uint8_t kZoneModeTen = 18;
inline constexpr std::uint8_t kZoneStateQuery = 32;

canmsg40_stuct InputQueryFrame(std::uint16_t device);
canmsg40_stuct ZoneCommandFrame(std::uint8_t zone, std::uint8_t type, std::uint8_t mode,
                                std::uint8_t subCode);
// `active`: byte 26 is 2 (active) or 3 (inactive); `output` the output number.
canmsg40_stuct OutputCommandFrame(std::uint16_t device, std::uint8_t output, bool active);

}  // namespace vyr4::alarm
