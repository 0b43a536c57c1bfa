// Frames and fakes shared by the device-state tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "lib/can/can_frame.h"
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

// The frame's bytes as the hub forwards them (type-5 payload of a plain frame).
inline std::string CanBytes(const canmsg40_stuct& f) {
  return std::string(reinterpret_cast<const char*>(f.b.data()), f.length());
}

// A frame as the gateway hands it to the hub: kind 0x80, the CC number and line behind it.
inline std::string GatewayBytes(const canmsg40_stuct& frame, std::uint8_t cc) {
  std::string bytes = CanBytes(frame);
  bytes += static_cast<char>(cc);
  bytes += '\0';
  bytes[0] = static_cast<char>(bytes.size() & 0xFF);
  bytes[1] = static_cast<char>(bytes.size() >> 8);
  bytes[2] = static_cast<char>(0x80);
  std::uint8_t x = 0;
  for (std::size_t i = 4; i < bytes.size(); ++i) x ^= static_cast<std::uint8_t>(bytes[i]);
  bytes[3] = static_cast<char>(x);
  return bytes;
}

}  // namespace vyr4::test
