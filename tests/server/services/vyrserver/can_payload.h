// Type-5 payloads as the hub forwards the controllers' frames: the frame marked with the two
// extra bytes (CC, line 0) and its length counting them.
// Free functions; any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "lib/can/can_frame.h"
#include "server/services/vyrserver/control_frames.h"

namespace vyr4::test {

// A frame of `command` to/from `addr1`, data bytes from 26 on, `cc` in the first extra byte.
inline std::string CanPayload(std::uint8_t command, std::uint16_t addr1, const std::string& data,
                              std::uint8_t cc, double rxtime = 0) {
  canmsg40_stuct f;
  const std::size_t length = canframe::kOffsetData + data.size();
  f.setLength(static_cast<std::uint16_t>(length + 2));
  f.setKind(canframe::kKindExtra);
  f.setRxtime(rxtime);
  f.setAddr1(addr1);
  f.setCommand(command);
  std::memcpy(f.b.data() + canframe::kOffsetData, data.data(), data.size());
  std::string payload(reinterpret_cast<const char*>(f.b.data()), length);
  payload += static_cast<char>(cc);
  payload += '\0';
  return payload;
}

// A 'G' frame of a node with its status word.
inline std::string StatusPayload(std::uint8_t node, std::uint32_t status, std::uint8_t cc) {
  const char data[4] = {static_cast<char>(status), static_cast<char>(status >> 8),
                        static_cast<char>(status >> 16), static_cast<char>(status >> 24)};
  return CanPayload('G', static_cast<std::uint16_t>(node << 8 | 1), std::string(data, 4), cc);
}

// An FCC text frame (0xA8) of a CC's screen.
inline std::string FccPayload(std::uint8_t cc, std::uint8_t screen, std::uint8_t attribute,
                              const std::string& text, double rxtime) {
  return CanPayload(0xA8, static_cast<std::uint16_t>(cc << 8 | 0xFF),
                    std::string{static_cast<char>(screen), static_cast<char>(attribute)} + text, cc,
                    rxtime);
}

// A command frame of the service as it leaves on the hub link: marked, with the CC and line 0
// (its checksum byte still 0).
inline std::string Marked(const vyrsrv::ControlFrame& f) {
  std::string bytes(reinterpret_cast<const char*>(f.bytes.data()), f.length());
  bytes[0] = static_cast<char>(f.length() + 2);
  bytes[2] = static_cast<char>(canframe::kKindExtra);
  return bytes + static_cast<char>(f.cc) + '\0';
}

// Byte 3 := the XOR of the frame from byte 4 on (extra bytes included), as the gateway's local
// link carries it.
inline std::string WithChecksum(std::string frame) {
  std::uint8_t x = 0;
  for (std::size_t i = 4; i < frame.size(); ++i) x ^= static_cast<std::uint8_t>(frame[i]);
  frame[3] = static_cast<char>(x);
  return frame;
}

}  // namespace vyr4::test
