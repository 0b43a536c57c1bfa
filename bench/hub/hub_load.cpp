// Hub load driver: starts the hub in a child process pinned to one core, drives it over
// loopback from this process and prints the figures. Asserts nothing. Beside every
// throughput figure it prints the frames lost: frames sent (times their targets) minus frames
// received once the writers have stopped and the readers have drained.
//
//   routed frames per second, client -> host (10 clients) and host -> all clients (10),
//   for payloads of 16 B, 256 B and 4 KiB; a host's send-to-"sendok" round trip p50/p99;
//   CAN frames per second from a fake gateway to 1, 10 and 100 subscribers with p50/p99
//   latency; 999 identified connections with the hub's resident memory; CPU while idle.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/hub/frame_relay.h"
#include "lib/protocol/hub_frame.h"
#include "platform/loop/event_loop.h"
#include "platform/net/open_file_limit.h"
#include "server/core/hub/ovano_cs.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// --- the hub in its own process ------------------------------------------------------------

struct HubProcess {
  pid_t pid = -1;
  int control = -1;  // closing it ends the child
  std::uint16_t hubPort = 0;
  std::uint16_t canPort = 0;
};

void PinTo(int firstCpu, int lastCpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c = firstCpu; c <= lastCpu; ++c) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// What the child process runs: the hub, or the relay the hub's figures are compared with.
enum class Child { kHub, kRelay };

// In the child: runs `what` until the control pipe closes, the ports written to `ports`.
void RunChild(Child what, int ports, int control) {
  if (getenv("HUB_LOAD_NO_PIN") == nullptr) PinTo(0, 0);  // the hub thread on one core
  vyr4::plat::raiseOpenFileLimit(4096);
  auto waitForClose = [control] {
    char c;
    while (read(control, &c, 1) > 0) {
    }
  };
  std::uint16_t p[2] = {0, 0};
  if (what == Child::kHub) {
    vyr4::TVyr4OvanoCS hub;
    hub.Init(vyr4::HubConfig{0, 0, "127.0.0.1"});
    hub.Start();
    while (hub.HubPort() == 0 || hub.CanPort() == 0) std::this_thread::sleep_for(1ms);
    p[0] = hub.HubPort();
    p[1] = hub.CanPort();
    if (write(ports, p, sizeof p) != sizeof p) _exit(1);
    waitForClose();
    return;
  }
  vyr4::plat::EventLoop loop;
  vyr4::bench::FrameRelay relay(loop);
  p[0] = relay.Listen();
  if (write(ports, p, sizeof p) != sizeof p) _exit(1);
  std::thread thread([&] { loop.run(); });
  waitForClose();
  loop.stop();
  thread.join();
}

HubProcess StartChild(Child what) {
  int ports[2], control[2];
  if (pipe(ports) != 0 || pipe(control) != 0) std::exit(1);
  HubProcess h;
  h.pid = fork();
  if (h.pid == 0) {
    close(ports[0]);
    close(control[1]);
    RunChild(what, ports[1], control[0]);
    _exit(0);
  }
  close(ports[1]);
  close(control[0]);
  std::uint16_t p[2] = {0, 0};
  if (read(ports[0], p, sizeof p) != sizeof p) std::exit(1);
  close(ports[0]);
  h.control = control[1];
  h.hubPort = p[0];
  h.canPort = p[1];
  return h;
}

void StopHub(HubProcess& h) {
  close(h.control);
  waitpid(h.pid, nullptr, 0);
}

long StatusKb(pid_t pid, const char* key) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  }
  return -1;
}

// User + system CPU time of a process in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::istringstream rest(s.substr(s.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// --- clients ---------------------------------------------------------------------------------

int Connect(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(2);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool ReadExact(int fd, void* buf, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t r = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (r <= 0) return;
    at += static_cast<std::size_t>(r);
  }
}

struct Peer {
  int fd = -1;
  int number = 0;
};

// Connects, takes the identify request and answers it with `type`.
Peer Identified(std::uint16_t port, int type, bool host) {
  Peer p;
  p.fd = Connect(port);
  std::uint8_t ask[8];
  if (!ReadExact(p.fd, ask, 8)) std::exit(3);
  p.number = ask[2] | (ask[3] << 8);
  WriteAll(p.fd, vyr4::identify_answer({type, host, 0}));
  return p;
}

// Counts the hub frames on a socket; calls onFrame(header, payload) for each when set.
class FrameCounter {
 public:
  template <typename OnFrame>
  void Run(int fd, const std::atomic<bool>& stop, OnFrame&& onFrame) {
    std::vector<char> buf(1 << 20);
    std::size_t have = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      const ssize_t r = recv(fd, buf.data() + have, buf.size() - have, 0);
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (r <= 0) break;
      have += static_cast<std::size_t>(r);
      std::size_t at = 0;
      while (have - at >= 8) {
        const auto* h = reinterpret_cast<const std::uint8_t*>(buf.data() + at);
        const std::size_t len = h[6] | (h[7] << 8);
        if (have - at < 8 + len) break;
        onFrame(h, h + 8, len);
        frames.fetch_add(1, std::memory_order_relaxed);
        at += 8 + len;
      }
      std::memmove(buf.data(), buf.data() + at, have - at);
      have -= at;
    }
  }
  std::atomic<std::uint64_t> frames{0};
};

void SetReceiveTimeout(int fd) {
  timeval tv{0, 200000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Batches of one sender's frames that carry the sender's index (payload bytes 0-1) and a
// running number (bytes 2-5), so a reader can tell lost and reordered frames apart.
class SequencedBatch {
 public:
  SequencedBatch(const std::string& frame, std::uint16_t sender, std::size_t bytes)
      : size_(frame.size()) {
    std::string f = frame;
    f[8] = static_cast<char>(sender & 0xFF);
    f[9] = static_cast<char>(sender >> 8);
    for (int i = 10; i < 14; ++i) {
      f[1] = static_cast<char>(f[1] ^ f[i]);  // the checksum without the running number
      f[i] = 0;
    }
    f[1] = static_cast<char>(f[1] ^ f[8] ^ frame[8] ^ f[9] ^ frame[9]);
    while (batch_.size() < bytes) batch_ += f;
    base_ = static_cast<std::uint8_t>(f[1]);
  }
  // The batch numbered on from `first`.
  const std::string& Numbered(std::uint32_t first) {
    for (std::size_t at = 0; at < batch_.size(); at += size_) {
      const std::uint32_t n = first++;
      std::memcpy(batch_.data() + at + 10, &n, 4);
      batch_[at + 1] = static_cast<char>(base_ ^ (n & 0xFF) ^ ((n >> 8) & 0xFF) ^
                                         ((n >> 16) & 0xFF) ^ (n >> 24));
    }
    return batch_;
  }
  std::uint32_t Frames() const { return static_cast<std::uint32_t>(batch_.size() / size_); }

 private:
  std::size_t size_;
  std::string batch_;
  std::uint8_t base_ = 0;
};

// Checks on the reading side that each sender's running numbers arrive in order, none twice
// and none left out.
class OrderCheck {
 public:
  void Frame(const std::uint8_t* data, std::size_t len) {
    if (len < 6) return;
    const std::size_t sender = data[0] | (data[1] << 8);
    std::uint32_t n;
    std::memcpy(&n, data + 2, 4);
    if (sender >= next_.size()) next_.resize(sender + 1, 0);
    if (n < next_[sender]) {
      ++backwards;
    } else if (n > next_[sender]) {
      ++gaps;
    }
    next_[sender] = n + 1;
  }
  std::string Text() const {
    if (backwards == 0 && gaps == 0) return "order kept";
    return std::to_string(backwards) + " out of order, " + std::to_string(gaps) + " gaps";
  }
  std::uint64_t backwards = 0;  // a number not above the last one of its sender
  std::uint64_t gaps = 0;       // numbers left out

 private:
  std::vector<std::uint32_t> next_;
};

// Rate of `counter` over `seconds` after a short warm-up.
// A rate over `seconds` after a short start, and the CPU time `pid` used over the same
// time per counted frame (what the frames cost the child, whoever else shares its core).
struct Measured {
  double rate = 0;
  double cpuUsPerFrame = 0;
};

Measured RateAndCost(const std::function<std::uint64_t()>& counter, double seconds, pid_t pid) {
  std::this_thread::sleep_for(300ms);
  const std::uint64_t a = counter();
  const long cpu0 = CpuTicks(pid);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const std::uint64_t b = counter();
  const long cpu1 = CpuTicks(pid);
  const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
  Measured m;
  m.rate = static_cast<double>(b - a) / dt;
  if (b > a) {
    m.cpuUsPerFrame = static_cast<double>(cpu1 - cpu0) * 1e6 /
                      static_cast<double>(sysconf(_SC_CLK_TCK)) / static_cast<double>(b - a);
  }
  return m;
}

double Rate(const std::function<std::uint64_t()>& counter, double seconds) {
  return RateAndCost(counter, seconds, getpid()).rate;
}

// Waits until `received` reaches `expected` or stops moving for a second; the frames lost.
std::uint64_t Lost(const std::function<std::uint64_t()>& received, std::uint64_t expected) {
  std::uint64_t last = received();
  auto moved = Clock::now();
  while (last < expected && Clock::now() - moved < 1s) {
    std::this_thread::sleep_for(10ms);
    const std::uint64_t now = received();
    if (now != last) moved = Clock::now();
    last = now;
  }
  return expected > last ? expected - last : 0;
}

std::string Human(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%.0f", v);
  return s;
}

constexpr std::size_t kPayloads[] = {16, 256, 4096};

// --- scenarios -------------------------------------------------------------------------------

// A routed figure of one scenario and payload size against one child process.
struct Routed {
  double rate = 0;
  double cpuUsPerFrame = 0;  // the child's CPU time per frame delivered
  std::uint64_t expected = 0;
  std::uint64_t lost = 0;
  std::uint64_t sendokLost = 0;
  std::string order;
};

std::string LostText(std::uint64_t lost, std::uint64_t of) {
  return std::to_string(lost) + " of " + std::to_string(of) + " lost";
}

Routed ClientsToHost(const HubProcess& hub, std::size_t size, double seconds) {
  Peer host = Identified(hub.hubPort, 28, true);
  std::vector<Peer> clients;
  for (int i = 0; i < 10; ++i) clients.push_back(Identified(hub.hubPort, 28, false));
  std::atomic<bool> stop{false}, stopWriters{false};
  std::atomic<std::uint64_t> sent{0};
  FrameCounter counter;
  OrderCheck order;
  SetReceiveTimeout(host.fd);
  std::thread reader([&] {
    counter.Run(host.fd, stop,
                [&](auto, const std::uint8_t* data, std::size_t len) { order.Frame(data, len); });
  });
  const std::string frame = vyr4::hub_frame({28, false, 0}, 3, std::string(size, 'c'));
  std::vector<std::thread> writers;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    writers.emplace_back([&, i, fd = clients[i].fd] {
      SequencedBatch batch(frame, static_cast<std::uint16_t>(i), 64 * 1024);
      std::uint32_t next = 0;
      while (!stopWriters.load(std::memory_order_relaxed)) {
        WriteAll(fd, batch.Numbered(next));
        next += batch.Frames();
        sent.fetch_add(batch.Frames());
      }
    });
  }
  Routed r;
  const Measured m = RateAndCost([&] { return counter.frames.load(); }, seconds, hub.pid);
  r.rate = m.rate;
  r.cpuUsPerFrame = m.cpuUsPerFrame;
  stopWriters = true;
  for (auto& w : writers) w.join();
  r.expected = sent.load();
  r.lost = Lost([&] { return counter.frames.load(); }, r.expected);
  stop = true;
  for (auto& c : clients) shutdown(c.fd, SHUT_RDWR);
  shutdown(host.fd, SHUT_RDWR);
  reader.join();
  r.order = order.Text();
  for (auto& c : clients) close(c.fd);
  close(host.fd);
  return r;
}

// `acks`: whether the child answers the host with "sendok" (the relay does not).
Routed HostToClients(const HubProcess& hub, std::size_t size, bool acks, double seconds) {
  Peer host = Identified(hub.hubPort, 28, true);
  std::vector<Peer> clients;
  for (int i = 0; i < 10; ++i) clients.push_back(Identified(hub.hubPort, 28, false));
  std::atomic<bool> stop{false}, stopWriter{false};
  std::vector<std::unique_ptr<FrameCounter>> counters;
  std::vector<std::unique_ptr<OrderCheck>> orders;
  std::vector<std::thread> readers;
  for (auto& c : clients) {
    counters.push_back(std::make_unique<FrameCounter>());
    orders.push_back(std::make_unique<OrderCheck>());
    SetReceiveTimeout(c.fd);
    readers.emplace_back([&, fd = c.fd, k = counters.back().get(), o = orders.back().get()] {
      k->Run(fd, stop,
             [o](auto, const std::uint8_t* data, std::size_t len) { o->Frame(data, len); });
    });
  }
  FrameCounter sendoks;
  SetReceiveTimeout(host.fd);
  readers.emplace_back([&] { sendoks.Run(host.fd, stop, [](auto, auto, auto) {}); });
  // Keeps at most 256 frames ahead of the slowest client, like a host pacing on its clients.
  const std::string frame = vyr4::hub_frame({28, true, 0}, 3, std::string(size, 'h'));
  SequencedBatch batch(frame, 0, 16 * 1024);
  std::atomic<std::uint64_t> sent{0};
  std::thread writer([&] {
    std::uint32_t next = 0;
    while (!stopWriter.load(std::memory_order_relaxed)) {
      std::uint64_t slowest = UINT64_MAX;
      for (auto& k : counters) slowest = std::min<std::uint64_t>(slowest, k->frames.load());
      if (sent.load() - slowest > 256 + batch.Frames()) {
        std::this_thread::yield();
        continue;
      }
      WriteAll(host.fd, batch.Numbered(next));
      next += batch.Frames();
      sent.fetch_add(batch.Frames());
    }
  });
  auto delivered = [&] {
    std::uint64_t n = 0;
    for (auto& k : counters) n += k->frames.load();
    return n;
  };
  Routed r;
  const Measured m = RateAndCost(delivered, seconds, hub.pid);
  r.rate = m.rate;
  r.cpuUsPerFrame = m.cpuUsPerFrame;
  stopWriter = true;
  writer.join();
  r.expected = sent.load() * clients.size();
  r.lost = Lost(delivered, r.expected);
  if (acks) r.sendokLost = Lost([&] { return sendoks.frames.load(); }, sent.load());
  stop = true;
  for (auto& c : clients) shutdown(c.fd, SHUT_RDWR);
  shutdown(host.fd, SHUT_RDWR);
  for (auto& t : readers) t.join();
  OrderCheck all;
  for (auto& o : orders) {
    all.backwards += o->backwards;
    all.gaps += o->gaps;
  }
  r.order = all.Text();
  for (auto& c : clients) close(c.fd);
  close(host.fd);
  return r;
}

// One scenario and payload size against one child.
Routed RunRouted(const HubProcess& child, bool broadcast, std::size_t size, bool hub) {
  constexpr double kSeconds = 1.0;
  return broadcast ? HostToClients(child, size, hub, kSeconds)
                   : ClientsToHost(child, size, kSeconds);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Each payload size against the hub and the relay in alternating rounds (the hub first in
// odd rounds, the relay first in even ones), so that both meet the same load on a shared
// machine: every round's figures and the hub's share of the relay's rate, then the medians.
void CompareWithRelay(const HubProcess& hub, const HubProcess& relay, bool broadcast,
                      std::size_t onlySize, int rounds) {
  const char* what = broadcast ? "host->clients  10 clients" : "client->host   10 clients";
  const char* unit = broadcast ? "deliveries/s" : "frames/s";
  for (const std::size_t size : kPayloads) {
    if (onlySize != 0 && size != onlySize) continue;
    std::vector<double> hubRates, relayRates, ratios, hubCpu, relayCpu;
    std::uint64_t lost = 0, expected = 0;
    for (int round = 1; round <= rounds; ++round) {
      Routed h, r;
      if (round % 2 != 0) {
        h = RunRouted(hub, broadcast, size, true);
        r = RunRouted(relay, broadcast, size, false);
      } else {
        r = RunRouted(relay, broadcast, size, false);
        h = RunRouted(hub, broadcast, size, true);
      }
      const double ratio = r.rate > 0 ? h.rate / r.rate : 0.0;
      std::printf("%s, %5zu B payload, round %d: hub %11s %s (CPU %.3f us a frame), %s, %s", what,
                  size, round, Human(h.rate).c_str(), unit, h.cpuUsPerFrame,
                  LostText(h.lost, h.expected).c_str(), h.order.c_str());
      if (broadcast)
        std::printf(", %llu \"sendok\" lost", static_cast<unsigned long long>(h.sendokLost));
      std::printf("; relay %s (CPU %.3f us), %s, %s -> %.2fx\n", Human(r.rate).c_str(),
                  r.cpuUsPerFrame, LostText(r.lost, r.expected).c_str(), r.order.c_str(), ratio);
      std::fflush(stdout);
      hubRates.push_back(h.rate);
      relayRates.push_back(r.rate);
      ratios.push_back(ratio);
      hubCpu.push_back(h.cpuUsPerFrame);
      relayCpu.push_back(r.cpuUsPerFrame);
      lost += h.lost + r.lost;
      expected += h.expected + r.expected;
    }
    const double hubRate = Median(hubRates);
    std::printf(
        "%s, %5zu B payload, median of %d rounds: hub %s %s (%.1f MB/s), relay %s -> hub at "
        "%.2fx the relay (rounds %.2fx-%.2fx); CPU a frame hub %.3f us, relay %.3f us; %s in "
        "all\n",
        what, size, rounds, Human(hubRate).c_str(), unit,
        hubRate * static_cast<double>(size + 8) / 1e6, Human(Median(relayRates)).c_str(),
        Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), Median(hubCpu), Median(relayCpu),
        LostText(lost, expected).c_str());
    std::fflush(stdout);
  }
}

std::pair<double, double> Percentiles(std::vector<double> v) {
  if (v.empty()) return {0, 0};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

void SendokRoundTrip(const HubProcess& hub) {
  Peer host = Identified(hub.hubPort, 28, true);
  Peer client = Identified(hub.hubPort, 28, false);
  std::atomic<bool> stop{false};
  FrameCounter drain;
  SetReceiveTimeout(client.fd);
  std::thread reader([&] { drain.Run(client.fd, stop, [](auto, auto, auto) {}); });
  const std::string frame =
      vyr4::hub_frame({28, true, static_cast<std::uint16_t>(client.number)}, 3, "Round=trip;");
  std::vector<double> us;
  std::uint8_t reply[14];
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t t0 = NowNs();
    WriteAll(host.fd, frame);
    if (!ReadExact(host.fd, reply, sizeof reply)) break;
    us.push_back(static_cast<double>(NowNs() - t0) / 1000.0);
  }
  const auto [p50, p99] = Percentiles(us);
  std::printf("sendok round trip, idle hub: p50 %.1f us, p99 %.1f us (%zu samples, %zu lost)\n",
              p50, p99, us.size(), 20000 - us.size());
  stop = true;
  shutdown(client.fd, SHUT_RDWR);
  reader.join();
  close(client.fd);
  close(host.fd);
}

// A CAN frame as the gateway sends it (kind 0x80, extras counted), the send time in its data.
std::string CanFrame(std::int64_t stampNs) {
  std::string f(26 + 8 + 2, '\0');
  f[0] = static_cast<char>(f.size());
  f[2] = static_cast<char>(0x80);
  f[22] = 0x21;
  std::memcpy(f.data() + 26, &stampNs, 8);
  f[f.size() - 2] = 3;
  std::uint8_t x = 0;
  for (std::size_t i = 4; i < f.size(); ++i) x ^= static_cast<std::uint8_t>(f[i]);
  f[3] = static_cast<char>(x);
  return f;
}

void CanFanOut(const HubProcess& hub) {
  for (const int subscribers : {1, 10, 100}) {
    for (const bool paced : {false, true}) {
      std::vector<Peer> subs;
      for (int i = 0; i < subscribers; ++i) {
        subs.push_back(Identified(hub.hubPort, 6, true));
        WriteAll(subs.back().fd, vyr4::hub_frame({6, true, 0}, 6, "\x21"));
      }
      const int gateway = Connect(hub.canPort);
      std::this_thread::sleep_for(100ms);  // subscriptions and the peer settle
      std::atomic<bool> stop{false}, stopWriter{false};
      std::vector<std::unique_ptr<FrameCounter>> counters;
      std::vector<std::vector<double>> latencies(subs.size());
      std::vector<std::thread> readers;
      for (std::size_t i = 0; i < subs.size(); ++i) {
        counters.push_back(std::make_unique<FrameCounter>());
        SetReceiveTimeout(subs[i].fd);
        readers.emplace_back([&, i, k = counters.back().get()] {
          k->Run(subs[i].fd, stop,
                 [&](const std::uint8_t* h, const std::uint8_t* data, std::size_t len) {
                   if (h[4] != 5 || len < 34 || !paced) return;
                   std::int64_t t0;
                   std::memcpy(&t0, data + 26, 8);
                   latencies[i].push_back(static_cast<double>(NowNs() - t0) / 1000.0);
                 });
        });
      }
      std::atomic<std::uint64_t> sent{0};
      std::thread writer([&] {
        while (!stopWriter.load(std::memory_order_relaxed)) {
          if (paced) {  // 10,000 frames per second, one at a time
            WriteAll(gateway, CanFrame(NowNs()));
            sent.fetch_add(1);
            const auto next = Clock::now() + 100us;
            while (Clock::now() < next) {
            }
            continue;
          }
          std::uint64_t slowest = UINT64_MAX;
          for (auto& k : counters) slowest = std::min<std::uint64_t>(slowest, k->frames.load());
          if (sent.load() - slowest > 2048) {
            std::this_thread::yield();
            continue;
          }
          std::string batch;
          for (int i = 0; i < 256; ++i) batch += CanFrame(0);
          WriteAll(gateway, batch);
          sent.fetch_add(256);
        }
      });
      const double rate = Rate([&] { return sent.load(); }, paced ? 1.0 : 2.0);
      stopWriter = true;
      writer.join();
      const std::uint64_t expected = sent.load() * static_cast<std::uint64_t>(subscribers);
      const std::uint64_t lost = Lost(
          [&] {
            std::uint64_t n = 0;
            for (auto& k : counters) n += k->frames.load();
            return n;
          },
          expected);
      stop = true;
      for (auto& s : subs) shutdown(s.fd, SHUT_RDWR);
      for (auto& r : readers) r.join();
      if (paced) {
        std::vector<double> all;
        for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
        const auto [p50, p99] = Percentiles(all);
        std::printf(
            "CAN fan-out %3d subscriber(s), paced %s frames/s: latency p50 %.1f us, p99 %.1f us, "
            "%llu of %llu lost\n",
            subscribers, Human(rate).c_str(), p50, p99, static_cast<unsigned long long>(lost),
            static_cast<unsigned long long>(expected));
      } else {
        std::printf(
            "CAN fan-out %3d subscriber(s): %12s frames/s in, %s deliveries/s, %llu of %llu lost\n",
            subscribers, Human(rate).c_str(), Human(rate * subscribers).c_str(),
            static_cast<unsigned long long>(lost), static_cast<unsigned long long>(expected));
      }
      close(gateway);
      for (auto& s : subs) close(s.fd);
    }
  }
}

void ManyConnections(const HubProcess& hub) {
  std::this_thread::sleep_for(300ms);
  const long before = StatusKb(hub.pid, "VmRSS:");
  std::vector<Peer> peers;
  for (int i = 0; i < vyr4::kHubMaxConnections; ++i) {
    peers.push_back(Identified(hub.hubPort, 6, false));
  }
  // One frame through every connection: the connections are in use, not just open.
  const std::string hello = vyr4::hub_frame({6, false, 0}, 3, "hello");
  for (auto& p : peers) WriteAll(p.fd, hello);
  std::this_thread::sleep_for(500ms);
  const long rss = StatusKb(hub.pid, "VmRSS:");
  std::printf("%d identified connections: hub resident memory %.1f MiB (%.1f MiB before)\n",
              vyr4::kHubMaxConnections, rss / 1024.0, before / 1024.0);
  const long t0 = CpuTicks(hub.pid);
  const auto w0 = Clock::now();
  std::this_thread::sleep_for(3s);
  const double cpu = static_cast<double>(CpuTicks(hub.pid) - t0) / sysconf(_SC_CLK_TCK) /
                     std::chrono::duration<double>(Clock::now() - w0).count();
  std::printf("idle with %d connections: hub CPU %.2f %% of one core\n", vyr4::kHubMaxConnections,
              cpu * 100.0);
  for (auto& p : peers) close(p.fd);
}

}  // namespace

int main(int argc, char** argv) {
  // An argument picks scenarios by name: clients, broadcast, sendok, can, connections; a
  // second one payload size of the routed scenarios (16, 256 or 4096, 0 for all); a third
  // the rounds of hub and relay per routed figure (5).
  const std::string only = argc > 1 && argv[1][0] != '-' ? argv[1] : "";
  const std::size_t onlySize = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  auto wanted = [&](const char* name) {
    return only.empty() || only.find(name) != std::string::npos;
  };
  signal(SIGPIPE, SIG_IGN);
  vyr4::plat::raiseOpenFileLimit(4096);
  HubProcess hub = StartChild(Child::kHub);
  HubProcess relay = StartChild(Child::kRelay);
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus > 1 && getenv("HUB_LOAD_NO_PIN") == nullptr) {
    PinTo(1, static_cast<int>(cpus) - 1);  // the drivers stay off the hub's core
  }
  std::printf("hub load (hub pid %d, relay pid %d, pinned to cpu 0, %ld cpus)\n", hub.pid,
              relay.pid, cpus);
  std::fflush(stdout);
  if (wanted("clients")) CompareWithRelay(hub, relay, false, onlySize, rounds);
  if (wanted("broadcast")) CompareWithRelay(hub, relay, true, onlySize, rounds);
  if (wanted("sendok")) SendokRoundTrip(hub);
  if (wanted("can")) CanFanOut(hub);
  if (wanted("connections")) ManyConnections(hub);
  StopHub(relay);
  StopHub(hub);
  return 0;
}
