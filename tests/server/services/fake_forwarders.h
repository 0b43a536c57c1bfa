// The main window's forwarders as the application services' tests need them: a configured
// CC list and remote addresses, and the device-state requests recorded (or handed to a real
// device-state service).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server/core/main/main_forwarders.h"

namespace vyr4::test {

class FakeForwarders final : public MainForwarders {
 public:
  std::array<std::uint8_t, 256> ccList{};
  std::map<int, std::string> remoteHosts;
  // When set, requests go there too (a real device-state service).
  std::function<void(const std::string&)> devStateRequest;

  std::vector<std::string> requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
  }

  std::uint8_t GetCCListEntry(int cc) const override {
    return ccList[static_cast<std::uint8_t>(cc)];
  }
  std::uint8_t GetCCOfNode(int) override { return 0; }
  std::uint8_t GetNodeFlags(int) override { return 0; }
  std::int32_t GetFrameRate(int, int) override { return -2; }
  vyrip_stuct GetMasterCCAddress() override { return vyrip_stuct{0}; }
  void QueueDevStateRequest(const std::string& request) override {
    {
      std::lock_guard guard(mutex_);
      requests_.push_back(request);
    }
    if (devStateRequest) devStateRequest(request);
  }
  bool QueueHubTransmit(int, std::span<const std::uint8_t>) override { return false; }
  std::string GetHubRemoteHost(int id) override {
    auto it = remoteHosts.find(id);
    return it == remoteHosts.end() ? std::string() : it->second;
  }
  std::string GetClientList() override { return {}; }
  bool TakePopupList(std::string&) override { return false; }
  std::string GetPopupIndex(const std::string&) override { return {}; }
  bool TakePopupDefinitionsChanged() override { return false; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace vyr4::test
