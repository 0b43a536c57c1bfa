// GatewayConfig: what the gateway takes from the settings record at each Init.
// Thread: plain value.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "lib/text/convert.h"
#include "server/core/settings/ovano_properties.h"

namespace vyr4 {

struct GatewayConfig {
  std::filesystem::path customerDir;
  bool customerSelected = false;
  bool autoConnect = false;
  std::uint16_t canPort = 0;  // CC links and the hub's CAN listener
  std::uint16_t hubPort = 0;  // UDP socket B: hello, replies, registrations
  std::uint16_t udpPort = 0;  // UDP socket A: registrations
  std::uint32_t subnet = 0;   // udpmask0, first dotted number in bits 24..31
  std::uint32_t mask = 0;     // udpmask1
  std::uint8_t ownNode = 0;
  std::array<std::uint8_t, 256> ccList{};  // 0 not configured, 1 one line, 2 two lines
  bool setClock = false;
  bool setTan = false;
};

inline GatewayConfig GatewayConfigFromSettings(const OvanoProperties& p) {
  GatewayConfig c;
  c.customerDir = std::filesystem::path(uni2utf(p.CustomerDir));
  c.customerSelected = p.CustomerSel != 0;
  c.autoConnect = p.autoconnect != 0;
  c.canPort = static_cast<std::uint16_t>(p.canport);
  c.hubPort = static_cast<std::uint16_t>(p.vyr4port);
  c.udpPort = static_cast<std::uint16_t>(p.udpport);
  c.subnet = p.udpmask0;
  c.mask = p.udpmask1;
  c.ownNode = p.Vyrnr;
  c.ccList = p.CCwlist;
  c.setClock = p.setclock != 0;
  c.setTan = p.setTAN != 0;
  return c;
}

}  // namespace vyr4
