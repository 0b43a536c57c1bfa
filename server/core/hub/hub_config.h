// HubConfig: what the hub takes from the settings record when it is initialised.
// Thread: plain value.
#pragma once

#include <cstdint>
#include <string>

#include "server/core/settings/ovano_properties.h"

namespace vyr4 {

struct HubConfig {
  std::uint16_t hubPort = 6162;  // hub listener, all programs and services (0: any free port)
  std::uint16_t canPort = 0;     // CAN listener for the gateway's local link (0: any free port)
  std::string hubAddress = "0.0.0.0";  // the hub listener's address; the CAN listener is
                                       // always on 127.0.0.1
};

// The hub's ports from a settings copy (`vyr4port`, `canport`).
inline HubConfig HubConfigFromSettings(const OvanoProperties& p) {
  HubConfig c;
  c.hubPort = static_cast<std::uint16_t>(p.vyr4port);
  c.canPort = static_cast<std::uint16_t>(p.canport);
  return c;
}

}  // namespace vyr4
