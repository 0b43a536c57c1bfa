// Builders shared by the gateway tests: controller frames in their stream form and the
// registration datagram.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "lib/can/can_frame.h"
#include "lib/text/convert.h"
#include "lib/time/datetime.h"
#include "server/core/settings/ovano_properties.h"

namespace vyr4::gwtest {

// A kind-0 frame of `length` bytes: command, addresses, data from byte 26, checksum set.
inline std::string CcFrame(std::uint16_t length, std::uint8_t command,
                           std::initializer_list<std::uint8_t> data = {}, std::uint16_t addr1 = 0,
                           std::uint16_t addr2 = 0) {
  std::string f(length, '\0');
  f[0] = static_cast<char>(length & 0xFF);
  f[1] = static_cast<char>(length >> 8);
  f[18] = static_cast<char>(addr1 & 0xFF);
  f[19] = static_cast<char>(addr1 >> 8);
  f[20] = static_cast<char>(addr2 & 0xFF);
  f[21] = static_cast<char>(addr2 >> 8);
  f[22] = static_cast<char>(command);
  std::size_t i = 26;
  for (const std::uint8_t b : data) {
    if (i < f.size()) f[i] = static_cast<char>(b);
    ++i;
  }
  std::uint8_t x = 0;
  for (std::size_t k = 4; k < f.size(); ++k) x ^= static_cast<std::uint8_t>(f[k]);
  f[3] = static_cast<char>(x);
  return f;
}

// Sets byte `at` and recomputes the checksum.
inline void SetByte(std::string& f, std::size_t at, std::uint8_t v) {
  f[at] = static_cast<char>(v);
  std::uint8_t x = 0;
  for (std::size_t k = 4; k < f.size(); ++k) x ^= static_cast<std::uint8_t>(f[k]);
  f[3] = static_cast<char>(x);
}

// The kind-0x80 form a hub client's frame has on the local link: extra bytes cc and line.
inline std::string WithExtra(std::string f, std::uint8_t cc, std::uint8_t line = 0) {
  const auto n = static_cast<std::uint16_t>(f.size() + 2);
  f.push_back(static_cast<char>(cc));
  f.push_back(static_cast<char>(line));
  f[0] = static_cast<char>(n & 0xFF);
  f[1] = static_cast<char>(n >> 8);
  f[2] = static_cast<char>(0x80);
  std::uint8_t x = 0;
  for (std::size_t k = 4; k < f.size(); ++k) x ^= static_cast<std::uint8_t>(f[k]);
  f[3] = static_cast<char>(x);
  return f;
}

// A registration of controller `cc`: sub-command, line marker (byte 18), nodes from byte 29.
inline std::string Registration(std::uint8_t cc, char sub = '1', std::uint8_t lineMark = 0,
                                std::initializer_list<std::uint8_t> nodes = {},
                                std::uint8_t marker27 = 6) {
  std::string f = CcFrame(38, 0xA4);
  f[18] = static_cast<char>(lineMark);
  f[26] = sub;
  f[27] = static_cast<char>(marker27);
  f[28] = static_cast<char>(cc);
  std::size_t i = 29;
  for (const std::uint8_t n : nodes) f[i++] = static_cast<char>(n);
  SetByte(f, 4, 0);
  return f;
}

// The settings of a selected customer in `customerDir` whose gateway connects to controller `cc`
// on the given ports.
inline OvanoProperties ControllerSettings(std::uint16_t canPort, std::uint16_t hubPort,
                                          std::uint16_t udpPort, std::uint8_t cc,
                                          const std::string& customerDir) {
  OvanoProperties props;
  props.CustomerSel = 1;
  props.autoconnect = 1;
  props.canport = canPort;
  props.vyr4port = hubPort;
  props.udpport = udpPort;
  props.CCwlist[cc] = 1;
  props.CustomerDir = utf2uni(customerDir);
  return props;
}

inline double At(int y, int mo, int d, int h, int mi, int s) {
  return *encodeDateTime(DateTimeParts{y, mo, d, h, mi, s, 0});
}

inline std::uint8_t U8(const std::string& s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

}  // namespace vyr4::gwtest
