// End to end through the whole history road while the clock jumps: a fake controller in a
// child network namespace sends transports (block, arrival, end) through the real hub and
// gateway, which records them on a clock the test steps; the real CAN scanner and event
// scanner follow on the same clock. Stepped back across midnight at the end of a year, then a
// day ahead and put right again, with the scanners ended and started again while the clock
// still stands behind the newest recording: every transport reaches the history once, with its
// arrival and its end.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "eventscan_fixtures.h"
#include "server/can/canscan/vyr4_ovano_canscan.h"
#include "server/can/eventscan/vyr4_ovano_eventscan.h"
#include "server/can/gateway/tvyr4_sorel.h"
#include "server/core/hub/ovano_cs.h"
#include "tests/fixtures/ccnet/fake_cc_network.h"
#include "tests/fixtures/history_records.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/server/can/gateway/gateway_test_util.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using eventscan_test::at;
using eventscan_test::Folder;
using gwtest::CcFrame;

// The local time as a clock that an administrator or time synchronisation sets: it runs on
// from the time last set.
class SteppedClock final : public Clock {
 public:
  void set(double t) {
    std::lock_guard guard(mutex_);
    base_ = t;
    since_ = std::chrono::steady_clock::now();
  }
  double now() const override {
    std::lock_guard guard(mutex_);
    const std::chrono::duration<double> run = std::chrono::steady_clock::now() - since_;
    return base_ + run.count() / 86400.0;
  }
  std::uint32_t tick() const override { return systemClock().tick(); }

 private:
  mutable std::mutex mutex_;
  double base_ = 0;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

constexpr std::uint8_t kZone = 3;
constexpr std::uint16_t kAddress = kZone << 8 | 1;

// The frames of a transport in the zone: its start, its arrival and its end.
std::string Block(std::uint32_t tan) {
  return gwtest::TransportBlock(tan, kZone);
}
std::string Arrival(std::uint32_t tan) {
  return gwtest::TransportArrival(tan, kZone);
}
std::string End(std::uint32_t tan) {
  return gwtest::TransportEnd(tan, kZone);
}
// Bytes the three frames take in a recording: 3, 1 and 1 records of 40 bytes.
constexpr std::uintmax_t kStartBytes = 120;
constexpr std::uintmax_t kFinishBytes = 80;

std::uintmax_t recordedBytes(const Folder& folder) {
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder.path() / "CAN-Data", ec)) {
    if (entry.is_regular_file(ec)) bytes += entry.file_size(ec);
  }
  return bytes;
}

std::multimap<std::uint32_t, xtransport40> recordsByTan(const Folder& folder) {
  return test::HistoryByTan(folder.dir());
}

class Scanners {
 public:
  Scanners(const std::function<OvanoProperties()>& source, const Clock& clock)
      : can_(source, clock, [](const std::u16string&) {}), events_(source, clock) {
    can_.Start();
    events_.Start();
    EXPECT_EQ(can_.Init(), 0);
    EXPECT_EQ(events_.Init(), 0);
  }

 private:
  TVyr4OvanoCANscan can_;
  TVyr4OvanoEventScan events_;
};

TEST(ClockSteps, EveryTransportReachesTheHistoryOnce) {
  std::string why;
  const std::unique_ptr<test::FakeCcNetwork> net = test::FakeCcNetwork::Create(&why);
  if (!net) GTEST_SKIP() << why;
  SteppedClock clock;
  clock.set(at(2026, 12, 31, 23, 59, 50));
  TVyr4OvanoCS hub;
  hub.Init(HubConfig{0, 0, "127.0.0.1"});
  ASSERT_TRUE(hub.Start());
  ASSERT_TRUE(hubtest::WaitFor([&] { return hub.HubPort() != 0 && hub.CanPort() != 0; }));
  const test::CcPorts ports{hub.CanPort(), test::FakeCcNetwork::FreePort(SOCK_DGRAM),
                            test::FakeCcNetwork::FreePort(SOCK_DGRAM)};
  Folder folder;
  std::mutex mutex;
  const OvanoProperties props = gwtest::LinkingSettings(ports, folder.dir());
  const auto source = [&] {
    std::lock_guard guard(mutex);
    return props;
  };
  TVyr4Sorel sorel(source, SorelOptions{&clock, [](const std::string&) {}, {}});
  sorel.Start();
  ASSERT_EQ(sorel.Init(), 0);
  test::FakeCc cc(*net, 7, ports);
  ASSERT_TRUE(cc.ok());
  ASSERT_TRUE(cc.SendDatagram(gwtest::Registration(7, '1', 0, {kZone})));
  ASSERT_TRUE(cc.Accept(0));
  ASSERT_TRUE(cc.NextFrame(0));  // the registration poll
  // A frame of no transport first.
  ASSERT_TRUE(cc.Send(0, CcFrame(30, 81, {}, kAddress)));
  ASSERT_TRUE(hubtest::WaitFor([&] { return recordedBytes(folder) >= 40; }));

  std::uint32_t nextTan = 0x01000001;
  std::vector<std::uint32_t> underWay;
  std::vector<std::uint32_t> all;
  // Every transport has its record, closed unless it is under way.
  const auto inHistory = [&] {
    const auto records = recordsByTan(folder);
    for (std::uint32_t tan : all) {
      const auto found = records.find(tan);
      if (found == records.end()) return false;
      const bool open = std::find(underWay.begin(), underWay.end(), tan) != underWay.end();
      if (!open && (found->second.flags & trflag::kClosed) == 0) return false;
    }
    return true;
  };
  // Each step sets the clock, sends the arrival and end of the transports of the step before,
  // starts new ones and makes a few whole transports, and waits until the gateway has recorded them
  // all and, while the scanners run, until the history holds them: the readers have gone on before
  // the clock steps again.
  const auto step = [&](double time, int starts, bool scanning = true) {
    clock.set(time);
    const std::uintmax_t before = recordedBytes(folder);
    std::string bytes;
    for (std::uint32_t tan : underWay) bytes += Arrival(tan) + End(tan);
    const int whole = 5;
    const std::uintmax_t expected =
        before + (underWay.size() + whole) * kFinishBytes + (starts + whole) * kStartBytes;
    underWay.clear();
    for (int i = 0; i < starts + whole; ++i) {
      bytes += Block(nextTan);
      if (i >= starts) bytes += Arrival(nextTan) + End(nextTan);
      if (i < starts) underWay.push_back(nextTan);
      all.push_back(nextTan++);
    }
    ASSERT_TRUE(cc.Send(0, bytes));
    ASSERT_TRUE(hubtest::WaitFor([&] { return recordedBytes(folder) >= expected; }));
    if (scanning) {
      ASSERT_TRUE(hubtest::WaitFor(inHistory));
    }
  };
  {
    Scanners scanners(source, clock);
    step(at(2026, 12, 31, 23, 59, 50), 20);
    step(at(2027, 1, 1, 0, 0, 5), 20);
    step(at(2026, 12, 31, 23, 59, 30), 20);  // stepped back 35 s
  }
  // The scanners are started again after each clock step, the second time while the clock still
  // stands behind the newest recording and event file and with more frames recorded meanwhile.
  {
    Scanners scanners(source, clock);
    step(at(2027, 1, 1, 0, 0, 10), 20);
    step(at(2027, 1, 2, 0, 30, 0), 20);  // a day ahead
    step(at(2027, 1, 1, 0, 40, 0), 20);  // put right
  }
  step(at(2027, 1, 1, 0, 45, 0), 20, false);
  {
    Scanners scanners(source, clock);
    step(at(2027, 1, 1, 0, 50, 0), 0);
  }
  sorel.Stop();

  const auto records = recordsByTan(folder);
  EXPECT_EQ(records.size(), all.size());
  for (std::uint32_t tan : all) {
    ASSERT_EQ(records.count(tan), 1u) << std::hex << tan;
    EXPECT_EQ(records.find(tan)->second.flags, trflag::kClosed | trflag::kArrived)
        << std::hex << tan;
  }
}

}  // namespace
}  // namespace vyr4
