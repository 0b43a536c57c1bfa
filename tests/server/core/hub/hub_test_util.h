// Builders shared by the hub tests: wire frames made with the protocol library's writer
// (independent of the hub's own header code) and a ring filled with bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/protocol/hub_frame.h"

namespace vyr4::hubtest {

// The wire form of a frame with the given header fields and a correct checksum.
inline std::string Wire(std::uint16_t conid, std::uint8_t msgtype, std::uint8_t cltyp,
                        const std::string& data = {}) {
  vyr4csdatamsg m;
  m.start = kHubStartByte;
  m.conid = conid;
  m.msgtype = msgtype;
  m.cltyp = cltyp;
  m.datalen = static_cast<std::uint16_t>(data.size());
  m.data = data;
  stamp_checksum(m);
  std::string out;
  if (!append_hub_frame(out, m)) return {};
  return out;
}

inline std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace vyr4::hubtest
