// Transport blocks: the long CAN frames (commands 200 and 201) in which a controller reports
// one transport, decoded into a transport record; and the TAN a frame carries.
// Bytes at or past the frame's length read as 0.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "lib/can/can_frame.h"
#include "lib/history/transport_record.h"

namespace vyr4 {

// The record decoded from a transport block (`BlockToFDat`).
xtransport40 BlockToFDat(const canmsg40_stuct& frame);

struct FrameTan {
  std::uint8_t type = 0;
  std::uint32_t number = 0;
};
// The TAN of a frame that carries one (commands 151, 165, 21, 16 and 200 with sub-code '1',
// '2' or '3'), else nothing.
std::optional<FrameTan> frameTan(const canmsg40_stuct& frame);

}  // namespace vyr4
