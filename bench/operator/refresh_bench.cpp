// Operator-client service benchmark: the service and a real hub in this process, sockets on
// 127.0.0.1 (run it in a network namespace of its own, as scripts/bench does). Prints
// figures, asserts nothing.
//
//   a "user" command of one client of 100: time until the last of the 255 "refresh=" lines
//   has reached every client, refresh lines per second (one item in flight: send to "sendok");
//   CollectEvents over 10,002 events of the newest hour that all have to be examined.
#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/open_file_limit.h"
#include "server/core/hub/ovano_cs.h"
#include "server/services/vyrserver/vyr_server.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/server/services/vyrserver/operator_forwarders.h"

namespace {

using namespace vyr4;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr int kClients = 100;
constexpr int kNodes = 255;

double Ms(Steady::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::filesystem::path TempFolder() {
  std::random_device random;
  auto path =
      std::filesystem::temp_directory_path() / ("refresh-bench-" + std::to_string(random()));
  std::filesystem::create_directories(path);
  return path;
}

void BenchRefresh() {
  plat::raiseOpenFileLimit();
  TVyr4OvanoCS hub(HubSinks{}, systemClock());
  hub.Init(HubConfig{0, 0, "127.0.0.1"});
  hub.Start();
  hubtest::WaitFor([&] { return hub.HubPort() != 0; });
  const int port = hub.HubPort();

  std::vector<std::unique_ptr<hubtest::HubTestClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<hubtest::HubTestClient>(port, 1, false));
    clients.back()->Identify();
  }
  test::OperatorForwarders forwarders;
  for (int n = 1; n <= kNodes; ++n) forwarders.ccOfNode[n] = 1;
  forwarders.flags[1] = 3;
  forwarders.rates[1] = {100, 100};
  const std::filesystem::path folder = TempFolder();
  HubServiceDeps deps;
  deps.settings = [port, &folder] {
    OvanoProperties p;
    p.vyr4port = port;
    p.CustomerDir = utf2uni(folder.string() + "/");
    return p;
  };
  deps.log = [](const std::u16string&) {};
  auto service = std::make_unique<TVyr4OvanoVyrServer>(
      forwarders, deps, [](const std::u16string&, const std::u16string&) {});
  service->Start();
  service->Init();
  // Identified once the first client has the zone lists; then every client's backlog is read.
  for (auto m = clients[0]->NextData(5s); m && m->data.rfind("cm__list=", 0) != 0;
       m = clients[0]->NextData(5s)) {
  }
  for (auto& c : clients) {
    while (c->NextData(20ms)) {
    }
  }

  std::atomic<int> complete{0};
  std::atomic<long> missing{0};  // refresh lines a client never received
  std::vector<Steady::time_point> doneAt(kClients);
  std::vector<std::thread> readers;
  const auto start = Steady::now();
  for (int i = 0; i < kClients; ++i) {
    readers.emplace_back([&, i] {
      std::bitset<256> seen;
      const auto end = Steady::now() + 20s;
      while (seen.count() < kNodes && Steady::now() < end) {
        const auto m = clients[i]->NextData(100ms);
        if (m && m->data.rfind("refresh=", 0) == 0) {
          seen.set(static_cast<std::size_t>(std::stoi(m->data.substr(8, 2), nullptr, 16)));
        }
      }
      doneAt[i] = Steady::now();
      if (seen.count() == kNodes) ++complete;
      missing += static_cast<long>(kNodes - seen.count());
    });
  }
  clients[0]->SendFrame(hubmsg::kText, "ClID=Bench;user;");
  for (auto& t : readers) t.join();
  const auto last = *std::max_element(doneAt.begin(), doneAt.end());
  const double ms = Ms(last - start);
  std::printf(
      "refresh of %d nodes to %d clients: %.1f ms until the last client had all (%d of %d "
      "complete), %.0f refresh lines/s (%.0f deliveries/s), %ld of %d deliveries lost\n",
      kNodes, kClients, ms, complete.load(), kClients, kNodes / ms * 1000,
      kNodes * kClients / ms * 1000, missing.load(), kNodes * kClients);
  service.reset();
  clients.clear();
  std::filesystem::remove_all(folder);
}

void BenchCollectEvents() {
  const std::filesystem::path folder = TempFolder();
  const std::string dir = folder.string() + "/";
  const double now = 46000.5;
  ManualClock clock(now);
  {
    TVyr4xFahrtDB writer(clock);
    writer.fahrtdbinit(dir);
    for (int i = 0; i < 10100; ++i) {
      vyr4xevent_struct e;
      e.address = static_cast<std::uint16_t>((100 + i % 50) << 8 | 1);  // never station 23
      e.code = 3;
      e.time = now - 0.04 + i * 0.000003;
      writer.writeevent(e);
    }
    writer.flushevents();
  }
  vyrsrv::EventDisplay display(clock);
  display.Init(dir);
  const int rounds = 50;
  const std::string first = display.CollectEvents(23, now);  // the file in the page cache
  int differing = 0;
  const auto start = Steady::now();
  for (int r = 0; r < rounds; ++r) differing += display.CollectEvents(23, now) != first ? 1 : 0;
  // Read back: every run collects the same (none of these events is of station 23).
  std::printf(
      "CollectEvents over 10,002 events: %.3f ms each, %d of %d runs differing, %zu bytes "
      "collected\n",
      Ms(Steady::now() - start) / rounds, differing, rounds, first.size());
  std::filesystem::remove_all(folder);
}

}  // namespace

int main() {
  BenchRefresh();
  BenchCollectEvents();
  return 0;
}
