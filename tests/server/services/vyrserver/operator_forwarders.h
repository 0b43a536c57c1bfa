// Main-window forwarders for the operator-client service's tests (the shared fake has no node
// flags, popups or rate display): gateway tables the test fills, the hub's remote addresses,
// and an alarm manager's popup texts. Rate reads are counted.
// Thread: the popup members are guarded, the rest belongs to the test's thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "server/core/main/main_forwarders.h"
#include "tests/fixtures/hang_deadline.h"

namespace vyr4::test {

class OperatorForwarders : public MainForwarders {
 public:
  OperatorForwarders() {
    for (auto& r : rates) r = {-1, -1};
  }
  std::uint8_t GetCCListEntry(int) const override { return 0; }
  std::uint8_t GetCCOfNode(int node) override { return ccOfNode[node & 0xFF]; }
  std::uint8_t GetNodeFlags(int node) override { return flags[node & 0xFF]; }
  std::int32_t GetFrameRate(int cc, int line) override {
    ++rateReads;
    return rates[cc & 0xFF][line == 0 ? 0 : 1];
  }
  vyrip_stuct GetMasterCCAddress() override { return {}; }
  void QueueDevStateRequest(const std::string&) override {}
  bool QueueHubTransmit(int, std::span<const std::uint8_t>) override { return false; }
  std::string GetHubRemoteHost(int id) override {
    std::lock_guard guard(mutex);
    auto it = hosts.find(id);
    return it == hosts.end() ? "10.0.0." + std::to_string(id) : it->second;
  }
  std::string GetClientList() override { return {}; }
  bool TakePopupList(std::string& list) override {
    std::lock_guard guard(mutex);
    list = popupList;
    return std::exchange(popupListChanged, false);
  }
  std::string GetPopupIndex(const std::string& clientId) override {
    if (holdIndex) {  // until the test lets the service go on (or a hang is given up)
      indexHeld = true;
      const auto end = std::chrono::steady_clock::now() + kHangDeadline;
      while (holdIndex && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard guard(mutex);
    return "popupIDidx=" + clientId + ";";
  }
  bool TakePopupDefinitionsChanged() override { return definitionsChanged.exchange(false); }
  void ShowFrameRate(std::int32_t rate) override { shownRate = rate; }

  std::array<std::uint8_t, 256> ccOfNode{};
  std::array<std::uint8_t, 256> flags{};
  std::array<std::array<std::int32_t, 2>, 256> rates{};
  int rateReads = 0;
  std::atomic<std::int32_t> shownRate{0};
  std::mutex mutex;
  std::map<int, std::string> hosts;
  std::string popupList = "popuplist=;";
  bool popupListChanged = false;
  std::atomic<bool> definitionsChanged{false};
  // While set, GetPopupIndex waits (with a deadline) and says so in `indexHeld`.
  std::atomic<bool> holdIndex{false};
  std::atomic<bool> indexHeld{false};
};

}  // namespace vyr4::test
