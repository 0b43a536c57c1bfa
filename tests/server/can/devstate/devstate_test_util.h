// Frames and fakes shared by the device-state tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "lib/can/can_frame.h"
#include "tests/fixtures/can_frame_bytes.h"
#include "tests/fixtures/fake_forwarders.h"

namespace vyr4::test {

// A plain CAN frame: addresses A and B, the command code and the data bytes from byte 26.
inline canmsg40_stuct CanFrame(std::uint8_t code, std::uint16_t a, std::uint16_t b,
                               std::initializer_list<int> data) {
  canmsg40_stuct f;
  f.setLength(static_cast<std::uint16_t>(canframe::kOffsetData + data.size()));
  f.setAddr1(a);
  f.setAddr2(b);
  f.setCommand(code);
  std::size_t at = canframe::kOffsetData;
  for (int v : data) f.b[at++] = static_cast<std::uint8_t>(v);
  return f;
}

}  // namespace vyr4::test
