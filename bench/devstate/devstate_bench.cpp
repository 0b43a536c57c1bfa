// Device-state benchmark: the service and a real hub in this process, sockets on 127.0.0.1
// (run it in a network namespace of its own, as scripts/bench does). Prints figures, asserts
// nothing.
//
//   HandleCanFrame alone, frames per second;
//   subscribed CAN frames from a fake gateway through the hub into the service, per second;
//   a refresh of 10,000 valid devices to 10 and to 100 clients of kind 7: duration, items and
//   record deliveries per second, mean time per item (one item in flight: send to "sendok");
//   CPU time of the idle service thread.
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/open_file_limit.h"
#include "server/can/devstate/can_frame_rules.h"
#include "server/can/devstate/devstate_service.h"
#include "server/core/hub/ovano_cs.h"
#include "tests/fixtures/fake_forwarders.h"
#include "tests/fixtures/hub_test_client.h"

namespace {

using namespace vyr4;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

canmsg40_stuct Frame(std::uint8_t code, std::uint16_t a, std::initializer_list<int> data) {
  canmsg40_stuct f;
  f.setLength(static_cast<std::uint16_t>(26 + data.size()));
  f.setAddr1(a);
  f.setCommand(code);
  std::size_t at = 26;
  for (int v : data) f.b[at++] = static_cast<std::uint8_t>(v);
  return f;
}

// As the gateway hands a frame to the hub: kind 0x80, CC number and line behind it.
std::string GatewayBytes(const canmsg40_stuct& frame) {
  std::string bytes(reinterpret_cast<const char*>(frame.b.data()), frame.length());
  bytes += '\x05';
  bytes += '\0';
  bytes[0] = static_cast<char>(bytes.size());
  bytes[1] = 0;
  bytes[2] = static_cast<char>(0x80);
  std::uint8_t x = 0;
  for (std::size_t i = 4; i < bytes.size(); ++i) x ^= static_cast<std::uint8_t>(bytes[i]);
  bytes[3] = static_cast<char>(x);
  return bytes;
}

// Devices 1..200 of zones 1..50 (device 240 reports nothing of its own).
std::uint16_t Device(int i) {
  return static_cast<std::uint16_t>(((1 + i / 200) << 8) | (1 + i % 200));
}

void BenchHandleCanFrame() {
  auto tables = devstate::DeviceStateTables::Create();
  std::vector<canmsg40_stuct> frames;
  for (int i = 0; i < 1000; ++i) {
    frames.push_back(Frame(2, Device(i), {i & 0xFF, 1, 2, 3, 4}));
    frames.push_back(Frame(155, Device(i), {0, i % 16, 1, 2, 3, 4}));
    frames.push_back(Frame(10, Device(i), {1, 2, 3, i % 32, 5}));
    frames.push_back(Frame(73, Device(i), {i & 0x7F}));
  }
  const int rounds = 1000;
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const auto& f : frames) devstate::HandleCanFrame(*tables, f);
  const double s = Seconds(Clock::now() - start);
  // Read back: every device of the frames is valid in the tables.
  int invalid = 0;
  for (int i = 0; i < 1000; ++i) invalid += tables->Valid(Device(i)) ? 0 : 1;
  std::printf("HandleCanFrame alone: %.2f M frames/s (%zu frames), %d of 1000 devices lost\n",
              frames.size() * rounds / s / 1e6, frames.size() * rounds, invalid);
}

class Fixture {
 public:
  Fixture() {
    hub_ = std::make_unique<TVyr4OvanoCS>(HubSinks{}, systemClock());
    hub_->Init(HubConfig{0, 0, "127.0.0.1"});
    hub_->Start();
    hubtest::WaitFor([&] { return hub_->HubPort() != 0 && hub_->CanPort() != 0; });
    HubServiceDeps deps;
    const int port = hub_->HubPort();
    deps.settings = [port] {
      OvanoProperties p;
      p.vyr4port = port;
      return p;
    };
    deps.log = [](const std::u16string&) {};
    service_ = std::make_unique<TVyr4OvanoDevState>(forwarders_, deps);
    service_->Init();
    service_->Start();
    gateway_ = hubtest::ConnectLoopback(hub_->CanPort());
  }
  ~Fixture() {
    ::close(gateway_);
    service_.reset();
    hub_.reset();
  }

  void Send(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::send(gateway_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }
  std::unique_ptr<hubtest::HubTestClient> Client(int kind) {
    auto c = std::make_unique<hubtest::HubTestClient>(hub_->HubPort(), kind, false);
    c->Identify();
    c->Next(50ms);  // the hub's "host missing" frame, if any
    return c;
  }
  // Sends `frames` until `watcher` receives the status record of `sentinel` (the service has
  // then handled everything before it); `seen` learns every status record before it (device
  // address and state byte).
  template <typename Seen>
  bool SendUntil(hubtest::HubTestClient& watcher, const std::string& frames, std::uint16_t sentinel,
                 int state, Seen&& seen) {
    Send(frames);
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end) {
      Send(GatewayBytes(Frame(2, sentinel, {state})));
      for (auto m = watcher.NextData(20ms); m; m = watcher.NextData(20ms)) {
        if (m->msgtype != hubmsg::kStatusRecord || m->data.size() <= 6) continue;
        const auto address = static_cast<std::uint16_t>(
            static_cast<std::uint8_t>(m->data[4]) | (static_cast<std::uint8_t>(m->data[5]) << 8));
        if (address == sentinel && m->data[6] == state) return true;
        seen(address, static_cast<std::uint8_t>(m->data[6]));
      }
    }
    return false;
  }
  TVyr4OvanoDevState& service() { return *service_; }

 private:
  test::FakeForwarders forwarders_;
  std::unique_ptr<TVyr4OvanoCS> hub_;
  std::unique_ptr<TVyr4OvanoDevState> service_;
  int gateway_ = -1;
};

void BenchThroughHub(Fixture& fx) {
  auto watcher = fx.Client(7);
  // 10,000 valid devices; then the same frames again change nothing and leave nothing to send.
  // The measured stream's first round gives every device a new state, which the watcher
  // must see once per device: the read-back of what the service took in.
  std::string once, changed;
  for (int i = 0; i < 10000; ++i) once += GatewayBytes(Frame(2, Device(i), {1, 2, 3}));
  for (int i = 0; i < 10000; ++i) changed += GatewayBytes(Frame(2, Device(i), {4, 2, 3}));
  fx.SendUntil(*watcher, once, 0xFE01, 1, [](std::uint16_t, std::uint8_t) {});
  while (watcher->NextData(300ms)) {
  }
  const int rounds = 200;
  std::string all = changed;
  for (int r = 1; r < rounds; ++r) all += changed;
  std::set<std::uint16_t> devices;
  const auto start = Clock::now();
  const bool done =
      fx.SendUntil(*watcher, all, 0xFE01, 2, [&](std::uint16_t a, std::uint8_t state) {
        if (state == 4) devices.insert(a);
      });
  const double s = Seconds(Clock::now() - start);
  std::printf(
      "CAN frames gateway -> hub -> service: %.2f M frames/s (%d frames%s), %zu of 10000 "
      "device changes lost\n",
      rounds * 10000.0 / s / 1e6, rounds * 10000, done ? "" : ", NOT all handled",
      10000 - devices.size());
}

std::uint64_t ThreadCpuTicks(const std::string& name) {
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return 0;
  std::uint64_t ticks = 0;
  while (dirent* e = ::readdir(dir)) {
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(task + "/comm");
    std::string c;
    if (!std::getline(comm, c) || c != name) continue;
    std::ifstream stat(task + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream in(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && in >> field; ++i)
      if (i == 14 || i == 15) ticks += std::stoull(field);
  }
  ::closedir(dir);
  return ticks;
}

void BenchRefresh(Fixture& fx, int clients) {
  std::vector<std::unique_ptr<hubtest::HubTestClient>> readers;
  for (int i = 0; i < clients; ++i) readers.push_back(fx.Client(7));
  constexpr int kDevices = 10001;  // 10,000 devices and the sentinel
  std::vector<std::thread> threads;
  std::atomic<long> deliveries{0};
  std::vector<Clock::time_point> last(static_cast<std::size_t>(clients));
  fx.service().TakeStatistic(23);  // items sent: counted from here
  const auto start = Clock::now();
  fx.service().QueueRequest("cmdref all ");
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      int records = 0;
      // Until every record arrived or none came for a second (the hub drops a frame for a
      // client whose transmit ring is full).
      while (records < kDevices) {
        auto m = readers[static_cast<std::size_t>(i)]->NextData(1000ms);
        if (!m) break;
        if (m->msgtype != hubmsg::kStatusRecord) continue;
        ++records;
        ++deliveries;
        last[static_cast<std::size_t>(i)] = Clock::now();
      }
    });
  }
  for (auto& t : threads) t.join();
  const double s = Seconds(*std::max_element(last.begin(), last.end()) - start);
  const std::int32_t items = fx.service().TakeStatistic(23);
  std::printf(
      "refresh of %d devices to %d clients of kind 7: %.3f s, %.0f items/s (devices and zones; "
      "%.1f us per "
      "item, send to sendok included), %.2f M record deliveries/s (status and slot), %ld status "
      "records lost\n",
      kDevices, clients, s, static_cast<double>(items) / s, s * 1e6 / static_cast<double>(items),
      2.0 * static_cast<double>(deliveries.load()) / s / 1e6,
      static_cast<long>(kDevices) * clients - deliveries.load());
}

void BenchIdle() {
  const long hz = ::sysconf(_SC_CLK_TCK);
  const std::uint64_t before = ThreadCpuTicks("DevState");
  std::this_thread::sleep_for(2s);
  const std::uint64_t after = ThreadCpuTicks("DevState");
  std::printf("idle service thread: %.2f %% of one core\n",
              100.0 * static_cast<double>(after - before) / hz / 2.0);
}

}  // namespace

int main() {
  plat::raiseOpenFileLimit(4096);
  BenchHandleCanFrame();
  Fixture fx;
  BenchThroughHub(fx);
  BenchRefresh(fx, 10);
  BenchRefresh(fx, 100);
  BenchIdle();
  return 0;
}
