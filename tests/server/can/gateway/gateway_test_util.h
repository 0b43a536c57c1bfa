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
#include "tests/fixtures/ccnet/fake_cc_network.h"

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

// The TAN of transport n.
inline std::uint32_t TransportTan(std::uint32_t n) {
  return 0x01000000u + n;
}

// The frames of the transport with `tan` in `zone` (device 1 reports it): its start block
// (command 201), its arrival (165) and its end (151), whose events start, arrive and close one
// record.
inline std::string WithTan(std::string frame, std::size_t at, std::uint32_t tan) {
  for (int i = 0; i < 4; ++i)
    SetByte(frame, at + i, static_cast<std::uint8_t>(tan >> (24 - 8 * i)));
  return frame;
}
inline std::uint16_t TransportStation(std::uint8_t zone) {
  return static_cast<std::uint16_t>((zone << 8) | 1);
}
inline std::string TransportBlock(std::uint32_t tan, std::uint8_t zone) {
  std::string block = WithTan(CcFrame(100, 201, {'1'}, TransportStation(zone)), 27, tan);
  SetByte(block, 4, 0x02);  // a transport block
  SetByte(block, 16, 1);
  SetByte(block, 34, 4);
  block = WithTan(std::move(block), 37, 0xFFFFFFFF);  // no carrier
  SetByte(block, 76, zone);
  SetByte(block, 77, 2);
  return block;
}
inline std::string TransportArrival(std::uint32_t tan, std::uint8_t zone) {
  std::string arrival = WithTan(CcFrame(30, 165, {}, TransportStation(zone)), 26, tan);
  SetByte(arrival, 16, 1);
  return arrival;
}
inline std::string TransportEnd(std::uint32_t tan, std::uint8_t zone) {
  return WithTan(CcFrame(31, 151, {}, TransportStation(zone)), 27, tan);
}
// All three frames of transport n.
inline std::string TransportFrames(std::uint32_t n, std::uint8_t zone) {
  const std::uint32_t tan = TransportTan(n);
  return TransportBlock(tan, zone) + TransportArrival(tan, zone) + TransportEnd(tan, zone);
}

// The settings of a gateway for `customerDir` that links controller 7 over `ports`.
inline OvanoProperties LinkingSettings(const test::CcPorts& ports, const std::string& customerDir) {
  OvanoProperties props;
  props.CustomerSel = 1;
  props.autoconnect = 1;
  props.canport = ports.canPort;
  props.vyr4port = ports.hubPort;
  props.udpport = ports.udpPort;
  props.Vyrnr = 200;
  props.CCwlist[7] = 1;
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
