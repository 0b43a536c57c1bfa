// Load figures of the CAN gateway thread with fake controllers on their own addresses
// (FakeCcNetwork), the real hub on 127.0.0.1 and one raw subscriber. Prints figures, asserts
// nothing. Needs the right to make network namespaces (scripts/bench runs it under
// `unshare -rn`); the fixture moves the program into a namespace of its own first.
//
//   1. CC -> recording -> hub -> subscriber, 30-byte and 200-byte frames from 4 CCs
//   2. latency CC -> subscriber at 100,000 frames/s
//   3. hub -> CCs routed by the gateway
//   4. loop turns with 100 configured CCs, 50 of them never answering
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/protocol/hub_frame.h"
#include "lib/text/convert.h"
#include "platform/net/open_file_limit.h"
#include "server/can/gateway/tvyr4_sorel.h"
#include "server/core/hub/ovano_cs.h"
#include "tests/fixtures/ccnet/fake_cc_network.h"

namespace {

using namespace vyr4;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using test::FakeCc;
using test::FakeCcNetwork;

constexpr std::uint8_t kBulk = 0x30;
constexpr std::uint8_t kTimed = 0x31;

std::string CanFrame(std::size_t length, std::uint8_t command, std::uint16_t addr1 = 0) {
  std::string f(length, '\0');
  f[0] = static_cast<char>(length & 0xFF);
  f[1] = static_cast<char>(length >> 8);
  f[18] = static_cast<char>(addr1 & 0xFF);
  f[19] = static_cast<char>(addr1 >> 8);
  f[22] = static_cast<char>(command);
  std::uint8_t x = 0;
  for (std::size_t i = 4; i < f.size(); ++i) x ^= static_cast<std::uint8_t>(f[i]);
  f[3] = static_cast<char>(x);
  return f;
}

std::string Registration(int cc) {
  std::string f = CanFrame(38, 0xA4);
  f[26] = '1';
  f[27] = 6;
  f[28] = static_cast<char>(cc);
  std::uint8_t x = 0;
  for (std::size_t i = 4; i < f.size(); ++i) x ^= static_cast<std::uint8_t>(f[i]);
  f[3] = static_cast<char>(x);
  return f;
}

int ConnectHub(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  char ask[8];
  std::size_t got = 0;
  while (got < 8) {
    const ssize_t n = ::recv(fd, ask + got, 8 - got, 0);
    if (n <= 0) return -1;
    got += static_cast<std::size_t>(n);
  }
  return fd;
}

void SendAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// A raw hub subscriber (device-state host) on its own thread: counts the CAN frames it gets
// and, for frames of kTimed, the delay since the time the sender wrote into them.
class Subscriber {
 public:
  explicit Subscriber(std::uint16_t hubPort) {
    fd_ = ConnectHub(hubPort);
    SendAll(fd_, identify_answer(HubSender{6, true, 0}));
    SendAll(fd_, hub_frame(HubSender{6, true, 0}, 6,
                           std::string{static_cast<char>(kBulk), static_cast<char>(kTimed)}));
    thread_ = std::thread([this] { Run(); });
  }
  ~Subscriber() {
    stop_.store(true);
    thread_.join();
    ::close(fd_);
  }
  std::uint64_t frames() const { return frames_.load(); }
  std::vector<std::int64_t> TakeDelays() {
    std::vector<std::int64_t> out;
    std::swap(out, delays_);  // read only while no timed frames flow
    return out;
  }

 private:
  void Run() {
    std::string held;
    std::vector<char> buf(1 << 20);
    while (!stop_.load()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
      if (n <= 0) return;
      held.append(buf.data(), static_cast<std::size_t>(n));
      std::size_t at = 0;
      while (held.size() - at >= 8) {
        const std::size_t len = static_cast<std::uint8_t>(held[at + 6]) |
                                (static_cast<std::uint8_t>(held[at + 7]) << 8);
        if (held.size() - at < 8 + len) break;
        if (held[at + 4] == 5 && len >= 28) {
          frames_.fetch_add(1, std::memory_order_relaxed);
          if (static_cast<std::uint8_t>(held[at + 8 + 22]) == kTimed) {
            std::int64_t sent = 0;
            std::memcpy(&sent, held.data() + at + 8 + 26, sizeof sent);
            delays_.push_back(Steady::now().time_since_epoch().count() - sent);
          }
        }
        at += 8 + len;
      }
      held.erase(0, at);
    }
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> frames_{0};
  std::vector<std::int64_t> delays_;
  std::thread thread_;
};

struct Rig {
  std::unique_ptr<FakeCcNetwork> net;
  TVyr4OvanoCS hub;
  test::CcPorts ports;
  std::filesystem::path dir;
  OvanoProperties props;
  std::unique_ptr<TVyr4Sorel> sorel;
  std::uint64_t framesTaken = 0;  // statistic slot 7, summed

  std::uint64_t Frames() {
    return framesTaken += static_cast<std::uint32_t>(sorel->TakeStatistic(7));
  }
};

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Steady::now() + limit;
  while (!done()) {
    if (Steady::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::vector<std::unique_ptr<FakeCc>> LinkCcs(Rig& rig, int first, int count) {
  std::vector<std::unique_ptr<FakeCc>> ccs;
  for (int cc = first; cc < first + count; ++cc) {
    auto c = std::make_unique<FakeCc>(*rig.net, cc, rig.ports);
    c->SendDatagram(Registration(cc));
    if (!c->Accept(0, 5s)) std::printf("  CC %d: no link\n", cc);
    c->NextFrame(0, 2s);  // the registration poll
    ccs.push_back(std::move(c));
  }
  return ccs;
}

void Throughput(Rig& rig, Subscriber& sub, std::vector<std::unique_ptr<FakeCc>>& ccs,
                std::size_t length, std::size_t perCc) {
  std::string burst;
  const std::string one = CanFrame(length, kBulk);
  burst.reserve(one.size() * perCc);
  for (std::size_t i = 0; i < perCc; ++i) burst += one;
  const std::uint64_t total = perCc * ccs.size();
  const std::uint64_t base = rig.Frames();
  const std::uint64_t subBase = sub.frames();
  const auto start = Steady::now();
  std::vector<std::thread> senders;
  for (auto& cc : ccs) senders.emplace_back([&cc, &burst] { cc->Send(0, burst); });
  WaitUntil([&] { return rig.Frames() - base >= total; }, 60s);
  const double gw = std::chrono::duration<double>(Steady::now() - start).count();
  WaitUntil([&] { return sub.frames() - subBase >= total; }, 3s);
  const double all = std::chrono::duration<double>(Steady::now() - start).count();
  for (auto& t : senders) t.join();
  std::printf(
      "  %zu-byte frames from %zu CCs: %llu frames, gateway %.0f frames/s (recorded and "
      "forwarded), "
      "subscriber got %llu (%.0f frames/s)\n",
      length, ccs.size(), static_cast<unsigned long long>(rig.Frames() - base), total / gw,
      static_cast<unsigned long long>(sub.frames() - subBase), (sub.frames() - subBase) / all);
}

void Latency(Subscriber& sub, FakeCc& cc) {
  sub.TakeDelays();
  const auto start = Steady::now();
  for (int ms = 0; ms < 2000; ++ms) {
    std::string batch;
    for (int i = 0; i < 100; ++i) {
      std::string f = CanFrame(38, kTimed);
      const std::int64_t now = Steady::now().time_since_epoch().count();
      std::memcpy(f.data() + 26, &now, sizeof now);
      std::uint8_t x = 0;
      for (std::size_t k = 4; k < f.size(); ++k) x ^= static_cast<std::uint8_t>(f[k]);
      f[3] = static_cast<char>(x);
      batch += f;
    }
    cc.Send(0, batch);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 1));
  }
  std::this_thread::sleep_for(200ms);
  std::vector<std::int64_t> d = sub.TakeDelays();
  if (d.empty()) {
    std::printf("  latency: no timed frame arrived\n");
    return;
  }
  std::sort(d.begin(), d.end());
  auto at = [&](double q) {
    return d[static_cast<std::size_t>(q * static_cast<double>(d.size() - 1))] / 1000.0;
  };
  std::printf(
      "  latency CC -> subscriber at 100,000 frames/s: %zu frames, p50 %.0f us, p99 %.0f us, max "
      "%.0f us\n",
      d.size(), at(0.5), at(0.99), d.back() / 1000.0);
}

void Routed(Rig& rig, std::vector<std::unique_ptr<FakeCc>>& ccs, std::size_t perCc) {
  const int client = ConnectHub(rig.hub.HubPort());
  SendAll(client, identify_answer(HubSender{3, false, 0}));
  std::string burst;
  for (std::size_t i = 0; i < perCc; ++i) {
    for (std::size_t c = 0; c < ccs.size(); ++c) {
      // Kind 0x80 with extra byte 1 naming the CC: the hub passes it, the gateway routes it.
      std::string f = CanFrame(30, 0x40);
      f += static_cast<char>(11 + c);
      f += '\0';
      f[0] = 32;
      f[2] = static_cast<char>(0x80);
      std::uint8_t x = 0;
      for (std::size_t k = 4; k < f.size(); ++k) x ^= static_cast<std::uint8_t>(f[k]);
      f[3] = static_cast<char>(x);
      if (!append_hub_frame(burst, HubSender{3, false, 0}, 5, f)) return;
    }
  }
  std::vector<std::size_t> got(ccs.size());
  std::vector<Steady::time_point> ended(ccs.size());
  std::vector<std::thread> readers;
  const std::size_t want = perCc * 30;
  const auto start = Steady::now();
  for (std::size_t c = 0; c < ccs.size(); ++c) {
    readers.emplace_back([&, c] {
      got[c] = ccs[c]->Receive(0, want, 500ms);
      ended[c] = Steady::now() - (got[c] < want ? 500ms : 0ms);  // without the idle wait at the end
    });
  }
  SendAll(client, burst);
  for (auto& t : readers) t.join();
  const double s =
      std::chrono::duration<double>(*std::max_element(ended.begin(), ended.end()) - start).count();
  std::size_t frames = 0;
  for (const std::size_t g : got) frames += g / 30;
  std::printf("  hub -> %zu CCs routed: %zu of %zu frames, %.0f frames/s\n", ccs.size(), frames,
              perCc * ccs.size(), frames / std::max(s, 0.001));
  ::close(client);
}

void LoopTurns(Rig& rig) {
  {
    rig.props.CCwlist = {};
    for (int cc = 21; cc <= 120; ++cc) rig.props.CCwlist[static_cast<std::size_t>(cc)] = 1;
  }
  rig.sorel->Stop();
  WaitUntil([&] { return rig.sorel->IsStopped(); }, 5s);
  rig.sorel->Init();
  auto live = LinkCcs(rig, 21, 50);
  std::vector<std::unique_ptr<FakeCc>> dead;
  for (int cc = 71; cc <= 120; ++cc) {
    auto c = std::make_unique<FakeCc>(*rig.net, cc, rig.ports);
    c->SendDatagram(Registration(cc));
    dead.push_back(std::move(c));
  }
  std::this_thread::sleep_for(100ms);
  for (int cc = 71; cc <= 120; ++cc) rig.net->RemoveAddress(cc);  // nothing answers there now
  rig.sorel->TakeStatistic(3);
  rig.sorel->TakeStatistic(4);
  rig.sorel->TakeStatistic(5);
  std::vector<std::int32_t> longest;  // the longest turn of every 10 ms
  std::vector<std::int32_t> sampled;  // the last turn, read every millisecond
  const auto end = Steady::now() + 8s;
  auto window = Steady::now() + 10ms;
  while (Steady::now() < end) {
    std::this_thread::sleep_for(1ms);
    sampled.push_back(rig.sorel->TakeStatistic(0));
    if (Steady::now() < window) continue;
    window += 10ms;
    longest.push_back(rig.sorel->TakeStatistic(3));
  }
  std::sort(sampled.begin(), sampled.end());
  const double sum = rig.sorel->TakeStatistic(4);
  const double turns = rig.sorel->TakeStatistic(5);
  std::sort(longest.begin(), longest.end());
  std::printf(
      "  loop turns, 100 CCs configured, 50 never answering, 8 s: %.0f turns, mean %.2f ms, "
      "sampled turns p99 %d ms, longest turn per 10 ms: p99 %d ms, max %d ms\n",
      turns, turns > 0 ? sum / turns : 0.0, sampled[sampled.size() * 99 / 100],
      longest[longest.size() * 99 / 100], longest.back());
}

}  // namespace

int main() {
  std::string why;
  Rig rig;
  rig.net = FakeCcNetwork::Create(&why);
  if (!rig.net) {
    std::printf("gateway_bench: %s\n", why.c_str());
    return 0;
  }
  plat::raiseOpenFileLimit(8192);
  rig.hub.Init(HubConfig{0, 0, "127.0.0.1"});
  rig.hub.Start();
  WaitUntil([&] { return rig.hub.HubPort() != 0 && rig.hub.CanPort() != 0; }, 5s);
  rig.ports = {rig.hub.CanPort(), FakeCcNetwork::FreePort(SOCK_DGRAM),
               FakeCcNetwork::FreePort(SOCK_DGRAM)};
  rig.dir =
      std::filesystem::temp_directory_path() / ("gateway_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(rig.dir);
  rig.props.CustomerSel = 1;
  rig.props.autoconnect = 1;
  rig.props.canport = rig.ports.canPort;
  rig.props.vyr4port = rig.ports.hubPort;
  rig.props.udpport = rig.ports.udpPort;
  rig.props.Vyrnr = 200;
  for (int cc = 11; cc <= 14; ++cc) rig.props.CCwlist[static_cast<std::size_t>(cc)] = 1;
  rig.props.CustomerDir = utf2uni(rig.dir.string() + "/");
  rig.sorel = std::make_unique<TVyr4Sorel>([&rig] { return rig.props; },
                                           SorelOptions{nullptr, [](const std::string&) {}, {}});
  rig.sorel->Start();
  std::printf("gateway_bench: Init %d\n", rig.sorel->Init());
  {
    Subscriber sub(rig.hub.HubPort());
    auto ccs = LinkCcs(rig, 11, 4);
    Throughput(rig, sub, ccs, 30, 500000);
    Throughput(rig, sub, ccs, 200, 100000);
    Latency(sub, *ccs[0]);
    Routed(rig, ccs, 250000);
  }
  LoopTurns(rig);
  rig.sorel.reset();
  std::filesystem::remove_all(rig.dir);
  return 0;
}
