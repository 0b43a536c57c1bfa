// A HubLink without sockets: records what the engine sends to each connection, and can take
// only part of it (a slow reader). Shared by the engine tests and the hub fuzz target.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "server/core/hub/hub_link.h"

namespace vyr4::hubtest {

class FakeHubLink final : public HubLink {
 public:
  std::size_t Send(int n, std::span<const std::uint8_t> first,
                   std::span<const std::uint8_t> second) override {
    std::string& out = sent[n];
    std::size_t room = limit.count(n) ? limit[n] : SIZE_MAX;
    std::size_t taken = 0;
    for (auto part : {first, second}) {
      const std::size_t take = std::min(room, part.size());
      out.append(reinterpret_cast<const char*>(part.data()), take);
      room -= take;
      taken += take;
    }
    if (limit.count(n)) limit[n] -= taken;
    if (taken < first.size() + second.size()) blocked.insert(n);
    return taken;
  }
  bool SendBlocked(int n) const override { return blocked.count(n) != 0; }
  void Disconnect(int n) override { disconnected.insert(n); }
  void ResumeReading(int n) override { resumed.insert(n); }
  std::string RemoteHost(int n) const override {
    auto it = hosts.find(n);
    return it == hosts.end() ? "127.0.0.1" : it->second;
  }
  int RemotePort(int n) const override { return 40000 + n; }
  int ConnectionCount() const override { return connections; }

  // Takes and clears what was sent to a connection.
  std::string Take(int n) {
    std::string s = std::move(sent[n]);
    sent[n].clear();
    return s;
  }

  std::map<int, std::string> sent;
  std::map<int, std::size_t> limit;  // bytes a connection still takes (absent: unlimited)
  std::map<int, std::string> hosts;
  std::set<int> blocked;
  std::set<int> disconnected;
  std::set<int> resumed;
  int connections = 0;
};

}  // namespace vyr4::hubtest
