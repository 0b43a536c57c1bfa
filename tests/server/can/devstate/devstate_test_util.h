// Frames and fakes shared by the device-state tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "lib/can/can_frame.h"
#include "server/core/main/main_forwarders.h"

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

// The main window's forwarders with a gateway that the test configures.
class FakeForwarders final : public MainForwarders {
 public:
  std::map<int, std::uint8_t> ccOfNode;
  std::map<std::pair<int, int>, std::int32_t> frameRate;  // (cc, line) -> rate

  std::uint8_t GetCCListEntry(int) const override { return 0; }
  std::uint8_t GetCCOfNode(int node) override {
    auto it = ccOfNode.find(node);
    return it == ccOfNode.end() ? 0 : it->second;
  }
  std::uint8_t GetNodeFlags(int) override { return 0; }
  std::int32_t GetFrameRate(int cc, int line) override {
    auto it = frameRate.find({cc, line});
    return it == frameRate.end() ? -2 : it->second;
  }
  vyrip_stuct GetMasterCCAddress() override { return vyrip_stuct{0}; }
  void QueueDevStateRequest(const std::string&) override {}
  bool QueueHubTransmit(int, std::span<const std::uint8_t>) override { return false; }
  std::string GetHubRemoteHost(int) override { return {}; }
  std::string GetClientList() override { return {}; }
  bool TakePopupList(std::string&) override { return false; }
  std::string GetPopupIndex(const std::string&) override { return {}; }
  bool TakePopupDefinitionsChanged() override { return false; }
};

}  // namespace vyr4::test
