// Load figures of the CAN gateway thread with fake controllers on their own addresses
// (FakeCcNetwork), the real hub on 127.0.0.1 and one raw subscriber. Prints figures, asserts
// nothing. Needs the right to make network namespaces (scripts/bench runs it under
// `unshare -rn`); the fixture moves the program into a namespace of its own first.
// Every rate is what arrived end to end (the clock stops at the last frame that arrived,
// never at a time-out), and frames lost are printed beside it; the recording is read back.
//
//   1. CC -> recording -> hub -> subscriber: 30- and 200-byte frames and rising TANs, 4 CCs
//   2. latency CC -> subscriber at 1 M frames/s (half the aimed 2 M) and at half the sustained
//      rate, beside a raw relay's (CC -> relay thread -> loopback reader over the same veth
//      pair) and a two-hop relay's (CC -> relay -> loopback -> relay -> loopback reader, the
//      hop count of gateway -> hub -> subscriber): rounds of each in turn, every round
//      printed, then the medians, and the two-hop relay's own ratio to the raw relay (what
//      the hop count alone costs)
//   3. hub -> CCs routed by the gateway (only the routed frames counted)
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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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
constexpr std::uint8_t kTan = 16;  // a TAN-bearing frame: node byte 28, TAN bytes 29-31

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch())
      .count();
}

// CPU time (ns) the threads named `name` of this process have run so far: the first figure of
// each one's schedstat. The gateway's loop thread is "Sorel", the hub's "hub".
std::uint64_t ThreadCpuNs(std::string_view name) {
  std::uint64_t sum = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string comm;
    std::ifstream(task.path() / "comm") >> comm;
    if (comm != name) continue;
    std::uint64_t ns = 0;
    std::ifstream(task.path() / "schedstat") >> ns;
    sum += ns;
  }
  return sum;
}

// The gateway and hub threads' CPU time over a span of frames, per frame.
class CpuPerFrame {
 public:
  CpuPerFrame() : gateway_(ThreadCpuNs("Sorel")), hub_(ThreadCpuNs("hub")) {}
  std::string Figures(std::uint64_t frames) const {
    const double n = static_cast<double>(std::max<std::uint64_t>(frames, 1));
    char text[96];
    std::snprintf(text, sizeof text, "CPU a frame: gateway thread %.0f ns, hub thread %.0f ns",
                  static_cast<double>(ThreadCpuNs("Sorel") - gateway_) / n,
                  static_cast<double>(ThreadCpuNs("hub") - hub_) / n);
    return text;
  }

 private:
  std::uint64_t gateway_;
  std::uint64_t hub_;
};

void SetChecksum(std::string& f) {
  std::uint8_t x = 0;
  for (std::size_t i = 4; i < f.size(); ++i) x ^= static_cast<std::uint8_t>(f[i]);
  f[3] = static_cast<char>(x);
}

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

void SendAll(int fd, std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// What a reader thread collects: the delays of the timed frames and the count of frames.
// `Take` only while no timed frames flow.
class DelayLog {
 public:
  // The delays so far; room for `room` more is made at once, so the reader never stops to
  // grow its list while timed frames flow.
  std::vector<std::int64_t> Take(std::size_t room) {
    std::vector<std::int64_t> out;
    std::swap(out, delays_);
    delays_.reserve(room);
    return out;
  }
  void Add(std::int64_t delay) { delays_.push_back(delay); }
  void Count(std::uint64_t frames) {
    if (frames > 0) frames_.fetch_add(frames, std::memory_order_relaxed);
  }
  std::uint64_t frames() const { return frames_.load(); }

 private:
  std::atomic<std::uint64_t> frames_{0};
  std::vector<std::int64_t> delays_;
};

// A raw hub subscriber (device-state host) on its own thread: counts the CAN frames it gets
// and, for frames of kTimed, the delay since the time the sender wrote into them.
class Subscriber {
 public:
  explicit Subscriber(std::uint16_t hubPort) {
    fd_ = ConnectHub(hubPort);
    SendAll(fd_, identify_answer(HubSender{6, true, 0}));
    SendAll(fd_, hub_frame(HubSender{6, true, 0}, 6,
                           std::string{static_cast<char>(kBulk), static_cast<char>(kTimed),
                                       static_cast<char>(kTan)}));
    thread_ = std::thread([this] { Run(); });
  }
  ~Subscriber() {
    stop_.store(true);
    thread_.join();
    ::close(fd_);
  }
  std::uint64_t frames() const { return log_.frames(); }
  // When the last CAN frame arrived (steady clock, ns).
  std::int64_t lastAt() const { return lastAt_.load(); }
  std::vector<std::int64_t> TakeDelays(std::size_t room) { return log_.Take(room); }

 private:
  void Run() {
    std::string held;
    std::vector<char> buf(1 << 20);
    while (!stop_.load()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
      if (n <= 0) return;
      // The frames of one read arrived together: their arrival is the read's time, not the
      // time this loop reaches each of them.
      const std::int64_t arrived = NowNs();
      held.append(buf.data(), static_cast<std::size_t>(n));
      std::size_t at = 0;
      std::uint64_t counted = 0;
      while (held.size() - at >= 8) {
        const std::size_t len = static_cast<std::uint8_t>(held[at + 6]) |
                                (static_cast<std::uint8_t>(held[at + 7]) << 8);
        if (held.size() - at < 8 + len) break;
        if (held[at + 4] == 5 && len >= 28) {
          ++counted;
          if (static_cast<std::uint8_t>(held[at + 8 + 22]) == kTimed) {
            std::int64_t sent = 0;
            std::memcpy(&sent, held.data() + at + 8 + 26, sizeof sent);
            log_.Add(arrived - sent);
          }
        }
        at += 8 + len;
      }
      if (counted > 0) lastAt_.store(arrived, std::memory_order_relaxed);
      log_.Count(counted);
      held.erase(0, at);
    }
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> lastAt_{0};
  DelayLog log_;
  std::thread thread_;
};

// A loopback TCP pair: what one end sends, the other reads.
struct LoopbackPair {
  int out = -1;
  int in = -1;
};

LoopbackPair OpenLoopbackPair() {
  LoopbackPair pair;
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener, 1);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  pair.out = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(pair.out, reinterpret_cast<sockaddr*>(&a), sizeof a);
  pair.in = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  const int on = 1;
  ::setsockopt(pair.out, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return pair;
}

// A relay that forwards a controller's stream whole, without looking at it, to a loopback
// reader that takes the frames apart: the floor any gateway's latency is measured against.
// With two hops, a second relay thread forwards the first one's loopback stream to the
// reader: the hop count of the server's own path (gateway thread, hub thread, subscriber).
class RawRelay {
 public:
  // `ccFd`: a connected link to the controller; `hops`: relay threads in a row (1 or 2).
  RawRelay(int ccFd, int hops) : cc_(ccFd) {
    int from = ccFd;
    for (int i = 0; i < hops; ++i) {
      pairs_.push_back(OpenLoopbackPair());
      const int to = pairs_.back().out;
      relays_.emplace_back([this, from, to] { Relay(from, to); });
      from = pairs_.back().in;
    }
    reader_ = from;
    read_ = std::thread([this] { Read(); });
  }
  ~RawRelay() {
    stop_.store(true);
    for (auto& t : relays_) t.join();
    read_.join();
    ::close(cc_);
    for (const LoopbackPair& p : pairs_) {
      ::close(p.out);
      ::close(p.in);
    }
  }
  std::vector<std::int64_t> TakeDelays(std::size_t room) { return log_.Take(room); }
  std::uint64_t frames() const { return log_.frames(); }

 private:
  void Relay(int from, int to) {
    std::vector<char> buf(1 << 16);
    while (!stop_.load()) {
      pollfd p{from, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(from, buf.data(), buf.size(), 0);
      if (n <= 0) return;
      SendAll(to, std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
  }
  void Read() {
    std::string held;
    std::vector<char> buf(1 << 16);
    while (!stop_.load()) {
      pollfd p{reader_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(reader_, buf.data(), buf.size(), 0);
      if (n <= 0) return;
      const std::int64_t arrived = NowNs();  // as the subscriber: the read's time
      held.append(buf.data(), static_cast<std::size_t>(n));
      std::size_t at = 0;
      std::uint64_t counted = 0;
      while (held.size() - at >= 34) {
        const std::size_t len =
            static_cast<std::uint8_t>(held[at]) | (static_cast<std::uint8_t>(held[at + 1]) << 8);
        if (held.size() - at < len) break;
        if (static_cast<std::uint8_t>(held[at + 22]) == kTimed) {
          std::int64_t sent = 0;
          std::memcpy(&sent, held.data() + at + 26, sizeof sent);
          log_.Add(arrived - sent);
          ++counted;
        }
        at += std::max<std::size_t>(len, 1);
      }
      log_.Count(counted);
      held.erase(0, at);
    }
  }
  int cc_ = -1;
  int reader_ = -1;
  std::vector<LoopbackPair> pairs_;
  std::atomic<bool> stop_{false};
  DelayLog log_;
  std::vector<std::thread> relays_;
  std::thread read_;
};

struct Rig {
  std::unique_ptr<FakeCcNetwork> net;
  TVyr4OvanoCS hub;
  test::CcPorts ports;
  std::filesystem::path dir;
  OvanoProperties props;
  std::unique_ptr<TVyr4Sorel> sorel;
  std::uint64_t framesTaken = 0;  // statistic slot 7, summed
  std::uint32_t nextTan = 1;      // rising TANs go on from run to run
  std::atomic<std::uint64_t> gatewayDrops{0};  // frames the gateway could not hand to the hub

  std::uint64_t Frames() {
    return framesTaken += static_cast<std::uint32_t>(sorel->TakeStatistic(7));
  }
};

// "Send blocked to CC-Nr. 255 line 0: N frames dropped": frames that never reached the hub.
void CountDrops(Rig& rig, const std::string& line) {
  const std::string head = "Send blocked to CC-Nr. 255 line 0: ";
  if (line.rfind(head, 0) == 0) rig.gatewayDrops += std::stoull(line.substr(head.size()));
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Steady::now() + limit;
  while (!done()) {
    if (Steady::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Waits until `count` reaches `want` or stops moving for `idle`; the count then.
std::uint64_t WaitForCount(const std::function<std::uint64_t()>& count, std::uint64_t want,
                           std::chrono::milliseconds idle) {
  std::uint64_t seen = count();
  auto moved = Steady::now();
  while (seen < want && Steady::now() - moved < idle) {
    std::this_thread::sleep_for(2ms);
    const std::uint64_t now = count();
    if (now != seen) moved = Steady::now();
    seen = now;
  }
  return seen;
}

// Head records of frames of `command` and `length` in every recording file.
std::uint64_t Recorded(const std::filesystem::path& dir, std::uint8_t command, std::size_t length) {
  std::uint64_t n = 0;
  std::error_code ec;
  std::vector<char> buf(40 * 26214);  // whole records per read
  for (const auto& e : std::filesystem::directory_iterator(dir / "CAN-Data", ec)) {
    FILE* f = std::fopen(e.path().c_str(), "rb");
    if (f == nullptr) continue;
    std::size_t got = 0;
    while ((got = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
      for (std::size_t at = 0; at + 40 <= got; at += 40) {
        const auto* r = reinterpret_cast<const std::uint8_t*>(buf.data() + at);
        n +=
            r[2] == 1 && r[22] == command && static_cast<std::size_t>(r[0] | (r[1] << 8)) == length;
      }
    }
    std::fclose(f);
  }
  return n;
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

// Frames of one CC for a throughput run: `length` bytes of kBulk, or (rising) TAN frames of
// 32 bytes, each with a new highest TAN for the CC's own node.
std::string Burst(Rig& rig, int cc, std::size_t length, std::size_t count, bool rising,
                  std::uint32_t firstTan) {
  std::string burst;
  if (!rising) {
    const std::string one = CanFrame(length, kBulk);
    burst.reserve(one.size() * count);
    for (std::size_t i = 0; i < count; ++i) burst += one;
    return burst;
  }
  (void)rig;
  std::string f = CanFrame(32, kTan);
  f[28] = static_cast<char>(cc);
  burst.reserve(32 * count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t tan = firstTan + static_cast<std::uint32_t>(i);
    f[29] = static_cast<char>(tan >> 16);
    f[30] = static_cast<char>(tan >> 8);
    f[31] = static_cast<char>(tan);
    SetChecksum(f);
    burst += f;
  }
  return burst;
}

// One run: every CC sends its burst at once. The rate is what reached the subscriber, timed
// to the last frame that arrived; the recording is read back. Returns the rate.
double Throughput(Rig& rig, Subscriber& sub, std::vector<std::unique_ptr<FakeCc>>& ccs,
                  std::size_t length, std::size_t perCc, bool risingTans = false) {
  const std::size_t frameLength = risingTans ? 32 : length;
  const std::uint8_t command = risingTans ? kTan : kBulk;
  std::vector<std::string> bursts;
  for (std::size_t c = 0; c < ccs.size(); ++c) {
    bursts.push_back(Burst(rig, 11 + static_cast<int>(c), length, perCc, risingTans, rig.nextTan));
  }
  rig.nextTan += static_cast<std::uint32_t>(perCc);
  const std::uint64_t total = perCc * ccs.size();
  const std::uint64_t recordedBefore = Recorded(rig.dir, command, frameLength);
  const std::uint64_t base = rig.Frames();
  const std::uint64_t subBase = sub.frames();
  const std::uint64_t gatewayDropsBase = rig.gatewayDrops.load();
  rig.hub.TakeStatistic(16);
  const CpuPerFrame cpu;
  const std::int64_t start = NowNs();
  std::vector<std::thread> senders;
  for (std::size_t c = 0; c < ccs.size(); ++c) {
    senders.emplace_back([&, c] { ccs[c]->Send(0, bursts[c]); });
  }
  const std::uint64_t got = WaitForCount([&] { return sub.frames() - subBase; }, total, 3000ms);
  const double seconds = static_cast<double>(sub.lastAt() - start) / 1e9;
  for (auto& t : senders) t.join();
  WaitForCount([&] { return rig.Frames() - base; }, total, 1000ms);
  const std::uint64_t recorded = Recorded(rig.dir, command, frameLength) - recordedBefore;
  const double rate = static_cast<double>(got) / std::max(seconds, 1e-6);
  std::printf(
      "  %s from %zu CCs: end to end %.0f frames/s, subscriber got %llu of %llu (lost %llu), "
      "recorded %llu (lost %llu), gateway took %llu; dropped by the gateway %llu, by the hub %d\n",
      risingTans ? "32-byte frames with rising TANs"
                 : (std::to_string(length) + "-byte frames").c_str(),
      ccs.size(), rate, static_cast<unsigned long long>(got),
      static_cast<unsigned long long>(total), static_cast<unsigned long long>(total - got),
      static_cast<unsigned long long>(recorded),
      static_cast<unsigned long long>(total - std::min(total, recorded)),
      static_cast<unsigned long long>(rig.Frames() - base),
      static_cast<unsigned long long>(rig.gatewayDrops.load() - gatewayDropsBase),
      rig.hub.TakeStatistic(16));
  std::printf("    %s\n", cpu.Figures(got).c_str());
  return rate;
}

// Sends timed 38-byte frames at `rate` frames/s for kTimedMs (a batch every millisecond) on
// the CC's line 0; the delays come from `take`.
struct Percentiles {
  std::size_t frames = 0;
  double p50 = 0, p99 = 0, max = 0;  // microseconds
  // How far the sending thread itself fell behind its one-batch-a-millisecond schedule at
  // most (microseconds): a pause of the whole machine shows here as well as in the delays.
  double senderLate = 0;
  std::string cpu;  // the gateway path's: its threads' CPU time a frame
};

constexpr int kTimedMs = 1000;
// The end-to-end rate the gateway path is built for (frames/s).
constexpr double kAimedRate = 2'000'000;
constexpr int kLatencyRounds = 5;

int PerMs(double rate) {
  return std::max(1, static_cast<int>(rate / 1000));
}

Percentiles TimedRun(FakeCc& cc, double rate, const std::function<std::uint64_t()>& arrived,
                     const std::function<std::vector<std::int64_t>(std::size_t)>& take) {
  const int perMs = PerMs(rate);
  take(static_cast<std::size_t>(perMs) * kTimedMs);
  const auto start = Steady::now();
  Steady::duration late{};
  for (int ms = 0; ms < kTimedMs; ++ms) {
    late = std::max(late, Steady::now() - (start + std::chrono::milliseconds(ms)));
    std::string batch;
    for (int i = 0; i < perMs; ++i) {
      std::string f = CanFrame(38, kTimed);
      const std::int64_t now = NowNs();
      std::memcpy(f.data() + 26, &now, sizeof now);
      SetChecksum(f);
      batch += f;
    }
    cc.Send(0, batch);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 1));
  }
  WaitForCount(arrived, UINT64_MAX, 500ms);  // until nothing more arrives
  std::vector<std::int64_t> d = take(0);
  Percentiles p;
  p.senderLate = std::chrono::duration<double, std::micro>(late).count();
  p.frames = d.size();
  if (d.empty()) return p;
  std::sort(d.begin(), d.end());
  auto at = [&](double q) {
    return static_cast<double>(d[static_cast<std::size_t>(q * static_cast<double>(d.size() - 1))]) /
           1000.0;
  };
  p.p50 = at(0.5);
  p.p99 = at(0.99);
  p.max = static_cast<double>(d.back()) / 1000.0;
  return p;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// `p99` as a multiple of `base` (0 without a base).
double Ratio(double p99, double base) {
  return base > 0 ? p99 / base : 0.0;
}

// How late this machine wakes a thread that sleeps for a millisecond, as every loop thread of
// the path does between frames: a thousand sleeps with nothing else running. Late wake-ups
// (a virtual machine's idle processor started again late) delay every frame queued meanwhile.
void WakeUpCheck() {
  constexpr int kSleeps = 1000;
  int late = 0;
  Steady::duration latest{};
  for (int i = 0; i < kSleeps; ++i) {
    const auto due = Steady::now() + 1ms;
    std::this_thread::sleep_until(due);
    const auto behind = Steady::now() - due;
    late += behind > 500us ? 1 : 0;
    latest = std::max(latest, behind);
  }
  std::printf(
      "  wake-up check: a thread sleeping 1 ms, %d times, woke more than 0.5 ms late %d times, "
      "at most %.2f ms late\n",
      kSleeps, late, std::chrono::duration<double, std::milli>(latest).count());
}

// A controller of its own over the same veth pair, linked to a raw relay of `hops` threads;
// null when it does not link.
struct RelayRig {
  std::unique_ptr<FakeCc> cc;
  std::unique_ptr<RawRelay> relay;
};

RelayRig LinkRelay(Rig& rig, int host, int hops) {
  RelayRig r;
  r.cc = std::make_unique<FakeCc>(*rig.net, host, rig.ports);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(rig.ports.canPort);
  ::inet_pton(AF_INET, r.cc->address().c_str(), &a.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !r.cc->Accept(0, 5s)) {
    ::close(fd);
    return {};
  }
  r.relay = std::make_unique<RawRelay>(fd, hops);
  return r;
}

std::string Figures(const Percentiles& p) {
  char text[160];
  std::snprintf(text, sizeof text,
                "p50 %.0f us, p99 %.0f us, max %.0f us, sender late up to %.0f us", p.p50, p.p99,
                p.max, p.senderLate);
  return p.cpu.empty() ? std::string(text) : text + (", " + p.cpu);
}

// The gateway, the raw relay and the two-hop relay take turns at one rate, kLatencyRounds
// rounds of each (the first of a round rotates), so the load of the machine weighs on all
// alike. Every round is printed, then the medians. `relayHost`: the first of the two relay
// controllers' addresses.
void Latency(Rig& rig, Subscriber& sub, FakeCc& cc, double rate, int relayHost) {
  const std::size_t sent = static_cast<std::size_t>(PerMs(rate)) * kTimedMs;
  RelayRig one = LinkRelay(rig, relayHost, 1);
  RelayRig two = LinkRelay(rig, relayHost + 1, 2);
  if (!one.relay || !two.relay) {
    std::printf("  raw relay: no link\n");
    return;
  }
  auto relayRun = [&](RelayRig& r) {
    return TimedRun(
        *r.cc, rate, [&] { return r.relay->frames(); },
        [&](std::size_t room) { return r.relay->TakeDelays(room); });
  };
  const std::function<Percentiles()> runs[] = {
      [&] {
        const CpuPerFrame cpu;
        Percentiles p = TimedRun(
            cc, rate, [&] { return sub.frames(); },
            [&](std::size_t room) { return sub.TakeDelays(room); });
        p.cpu = cpu.Figures(p.frames);
        return p;
      },
      [&] { return relayRun(one); }, [&] { return relayRun(two); }};
  const char* names[] = {"gateway", "raw relay", "two-hop relay"};
  WakeUpCheck();
  std::printf(
      "  latency CC -> subscriber at %.0f frames/s, %d rounds of %d ms each, the gateway, a raw "
      "relay (one relay thread) and a two-hop relay (two relay threads over loopback, the "
      "gateway path's hop count) in turns:\n",
      rate, kLatencyRounds, kTimedMs);
  std::vector<double> p99s[3], ratios, ratiosTwo, floors;
  std::size_t lost[3] = {};
  int within = 0;
  int floorWithin = 0;
  for (int round = 0; round < kLatencyRounds; ++round) {
    const std::uint64_t gatewayDropsBase = rig.gatewayDrops.load();
    rig.hub.TakeStatistic(16);
    Percentiles p[3];
    for (int k = 0; k < 3; ++k) {
      const int path = (round + k) % 3;
      p[path] = runs[path]();
    }
    const std::uint64_t gatewayDrops = rig.gatewayDrops.load() - gatewayDropsBase;
    const int hubDrops = rig.hub.TakeStatistic(16);
    std::size_t lostNow[3];
    for (int k = 0; k < 3; ++k) {
      lostNow[k] = sent - std::min(sent, p[k].frames);
      lost[k] += lostNow[k];
      p99s[k].push_back(p[k].p99);
    }
    const double ratio = Ratio(p[0].p99, p[1].p99);
    const double ratioTwo = Ratio(p[0].p99, p[2].p99);
    // The two-hop relay against the raw one: what the design's hop count alone costs, with no
    // work per frame.
    const double floor = Ratio(p[2].p99, p[1].p99);
    ratios.push_back(ratio);
    ratiosTwo.push_back(ratioTwo);
    floors.push_back(floor);
    within += ratio <= 2.0 ? 1 : 0;
    floorWithin += floor <= 2.0 ? 1 : 0;
    std::printf(
        "    round %d (%s first): gateway %zu of %zu (lost %zu: gateway %llu, hub %d), %s; raw "
        "relay %zu (lost %zu), %s; two-hop relay %zu (lost %zu), %s; gateway p99 %.2fx the "
        "raw relay's, %.2fx the two-hop relay's\n",
        round + 1, names[round % 3], p[0].frames, sent, lostNow[0],
        static_cast<unsigned long long>(gatewayDrops), hubDrops, Figures(p[0]).c_str(), p[1].frames,
        lostNow[1], Figures(p[1]).c_str(), p[2].frames, lostNow[2], Figures(p[2]).c_str(), ratio,
        ratioTwo);
  }
  std::printf(
      "  latency at %.0f frames/s: median p99 %.0f us against the raw relay's %.0f us and the "
      "two-hop relay's %.0f us; median of the rounds' ratios %.2fx the raw relay (%d of %d "
      "rounds within 2x), %.2fx the two-hop relay; lost %zu (gateway path), %zu (raw relay), "
      "%zu (two-hop relay)\n",
      rate, Median(p99s[0]), Median(p99s[1]), Median(p99s[2]), Median(ratios), within,
      kLatencyRounds, Median(ratiosTwo), lost[0], lost[1], lost[2]);
  std::printf(
      "  the two-hop relay itself (no work per frame): median of the rounds' p99 ratios %.2fx "
      "the raw relay (%d of %d rounds within 2x)\n",
      Median(floors), floorWithin, kLatencyRounds);
}

void Routed(Rig& rig, std::vector<std::unique_ptr<FakeCc>>& ccs, std::size_t perCc) {
  const int client = ConnectHub(rig.hub.HubPort());
  SendAll(client, identify_answer(HubSender{3, false, 0}));
  constexpr std::uint8_t kRouted = 0x40;
  std::string burst;
  for (std::size_t i = 0; i < perCc; ++i) {
    for (std::size_t c = 0; c < ccs.size(); ++c) {
      // Kind 0x80 with extra byte 1 naming the CC: the hub passes it, the gateway routes it.
      std::string f = CanFrame(30, kRouted);
      f += static_cast<char>(11 + c);
      f += '\0';
      f[0] = 32;
      f[2] = static_cast<char>(0x80);
      SetChecksum(f);
      if (!append_hub_frame(burst, HubSender{3, false, 0}, 5, f)) return;
    }
  }
  std::vector<FakeCc::Counted> got(ccs.size());
  std::vector<std::thread> readers;
  const auto start = Steady::now();
  for (std::size_t c = 0; c < ccs.size(); ++c) {
    readers.emplace_back([&, c] { got[c] = ccs[c]->CountFrames(0, kRouted, perCc, 1000ms); });
  }
  SendAll(client, burst);
  for (auto& t : readers) t.join();
  std::size_t frames = 0;
  auto last = start;
  for (const auto& g : got) {
    frames += g.frames;
    if (g.frames > 0) last = std::max(last, g.last);
  }
  const double s = std::chrono::duration<double>(last - start).count();
  const std::size_t total = perCc * ccs.size();
  std::printf("  hub -> %zu CCs routed: %zu of %zu frames (lost %zu), %.0f frames/s\n", ccs.size(),
              frames, total, total - frames, static_cast<double>(frames) / std::max(s, 1e-6));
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
  std::vector<std::int32_t> turnsSeen;  // the length of the last turn, when one ended since
  const auto end = Steady::now() + 8s;
  auto window = Steady::now() + 10ms;
  while (Steady::now() < end) {
    std::this_thread::sleep_for(1ms);
    // A turn lasts at least 1 ms (its wait for socket events): 0 means no turn ended since
    // the last read, and is no turn length.
    const std::int32_t last = rig.sorel->TakeStatistic(0);
    if (last > 0) turnsSeen.push_back(last);
    if (Steady::now() < window) continue;
    window += 10ms;
    longest.push_back(rig.sorel->TakeStatistic(3));
  }
  std::sort(turnsSeen.begin(), turnsSeen.end());
  const double sum = rig.sorel->TakeStatistic(4);
  const double turns = rig.sorel->TakeStatistic(5);
  std::sort(longest.begin(), longest.end());
  std::printf(
      "  loop turns, 100 CCs configured, 50 never answering, 8 s: %.0f turns, mean %.2f ms, "
      "p99 of %zu turn lengths seen %d ms, longest turn per 10 ms: p99 %d ms, max %d ms\n",
      turns, turns > 0 ? sum / turns : 0.0, turnsSeen.size(),
      turnsSeen.empty() ? 0 : turnsSeen[turnsSeen.size() * 99 / 100],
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
  rig.sorel = std::make_unique<TVyr4Sorel>(
      [&rig] { return rig.props; },
      SorelOptions{nullptr, [&rig](const std::string& line) { CountDrops(rig, line); }, {}});
  rig.sorel->Start();
  std::printf("gateway_bench: Init %d\n", rig.sorel->Init());
  {
    Subscriber sub(rig.hub.HubPort());
    auto ccs = LinkCcs(rig, 11, 4);
    const double rate = Throughput(rig, sub, ccs, 30, 500000);
    Throughput(rig, sub, ccs, 200, 100000);
    Throughput(rig, sub, ccs, 0, 250000, true);
    // Latency at half the aimed rate of 2 M frames/s, then at half the rate just measured.
    // GATEWAY_BENCH_LATENCY_RATE runs it at that one rate (frames/s) instead, to compare
    // builds at one rate.
    if (const char* fixed = std::getenv("GATEWAY_BENCH_LATENCY_RATE")) {
      Latency(rig, sub, *ccs[0], std::atof(fixed), 200);
    } else {
      Latency(rig, sub, *ccs[0], kAimedRate / 2, 200);
      Latency(rig, sub, *ccs[0], std::max(1000.0, rate / 2), 202);
    }
    Routed(rig, ccs, 250000);
  }
  LoopTurns(rig);
  rig.sorel.reset();
  std::filesystem::remove_all(rig.dir);
  return 0;
}
