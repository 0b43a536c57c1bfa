// The demo's recordings played through a fake gateway into the real hub and the device-state
// service: a client of the service sees every station the demo names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <set>

#include "lib/can/vyr4x_can.h"
#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "server/can/devstate/devstate_service.h"
#include "server/core/hub/ovano_cs.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/server/can/devstate/devstate_test_util.h"
#include "tools/defaultdata/site/demo_set.h"
#include "tools/defaultdata/site/demo_site.h"

namespace vyr4::test {
namespace {

namespace fs = std::filesystem;
using namespace hubtest;
using namespace std::chrono_literals;

class DemoDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "demo_devices_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    std::string error;
    ASSERT_TRUE(demo::WriteDemoSet(folder, error)) << error;
    // Ports of 0 let the hub pick its own, so the test waits until both ports are nonzero.
    hub = std::make_unique<TVyr4OvanoCS>(HubSinks{}, systemClock());
    hub->Init(HubConfig{0, 0, "127.0.0.1"});
    ASSERT_TRUE(hub->Start());
    ASSERT_TRUE(WaitFor([&] { return hub->HubPort() != 0 && hub->CanPort() != 0; }));
    // The test plays the CAN gateway over this loopback socket.
    gateway = ConnectLoopback(hub->CanPort());
    ASSERT_GE(gateway, 0);
    HubServiceDeps deps;
    // The only setting the service gets is the hub port the hub actually chose.
    deps.settings = [port = hub->HubPort()] {
      OvanoProperties p;
      p.vyr4port = port;
      return p;
    };
    deps.clock = &clock;
    // Marks the link as up when the service logs that its connection is available. It is an atomic
    // flag because the callback writes it while `WaitFor` polls it.
    deps.log = [this](const std::u16string& line) {
      if (line == u"Device-State_Server Connection Available") linked = true;
    };
    service = std::make_unique<TVyr4OvanoDevState>(forwarders, deps);
    service->Init();
    service->Start();
    ASSERT_TRUE(WaitFor([&] { return linked.load(); }));
  }
  void TearDown() override {
    // The gateway socket is closed before the service and the hub are destroyed.
    if (gateway >= 0) ::close(gateway);
    service.reset();
    hub.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  void FromGateway(const canmsg40_stuct& frame) {
    // Each frame is wrapped with its own controller before it is sent.
    const std::string bytes = GatewayBytes(frame, frame.controller());
    ASSERT_EQ(::send(gateway, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Every frame of the demo's recordings, oldest first, to `each`.
  void ForEachRecordedFrame(const std::function<void(const canmsg40_stuct&)>& each) {
    TVyr4xCAN can;
    can.caninit(folder, 0);
    auto frame = std::make_unique<canmsg40_stuct>();
    // The first read uses `kFirst` and each later read `kNext`. The loop ends at the first result
    // other than Ok.
    for (int mode = canread::kFirst; can.readcan(*frame, mode, 0, 0) == CanReadResult::Ok;
         mode = canread::kNext) {
      each(*frame);
    }
  }

  fs::path folder;
  ManualClock clock{46000.0, 1000};
  FakeForwarders forwarders;
  std::unique_ptr<TVyr4OvanoCS> hub;
  int gateway = -1;
  std::atomic<bool> linked{false};
  std::unique_ptr<TVyr4OvanoDevState> service;
};

// Bytes 4 and 5 of the record form the address, low byte first: 0x34 then 0x12 gives 0x1234.
std::uint16_t RecordAddress(const vyr4csdatamsg& m) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(m.data[4]) |
                                    (static_cast<std::uint8_t>(m.data[5]) << 8));
}

TEST_F(DemoDevices, AClientOfTheDeviceStateServiceSeesEveryStationTheDemoNames) {
  TVyr4xIni marker(utf2uni((folder / demo::kMarkerFile).string()));
  std::set<std::uint16_t> named;
  for (const demo::Station& s : demo::Stations()) {
    char key[8];
    // Marker keys are four uppercase hex digits: address 0xA1 gives "00A1".
    std::snprintf(key, sizeof key, "%04X", s.address);
    EXPECT_EQ(marker.ReadRawString(u"Stations", utf2uni(key), ""), s.name);
    named.insert(s.address);
  }
  // 21 distinct addresses; a duplicate address in the station list would make this count smaller.
  ASSERT_EQ(named.size(), 21u);

  // Identifies as client kind 7, the kind the check below waits for the hub to record.
  HubTestClient client(hub->HubPort(), 7, false);
  ASSERT_TRUE(client.Identify());
  ASSERT_TRUE(WaitFor([&] { return hub->GetConnectionType(client.number) == 7; }));
  // The hub's "host missing" frame (no host of kind 7) would empty the client's ring if it came
  // with the records: taken first.
  ASSERT_TRUE(client.TakeHostMissing());
  std::set<std::uint16_t> seen;
  const auto take = [&](std::chrono::milliseconds wait) {
    while (auto m = client.NextData(wait)) {
      // Only status records longer than 5 bytes count, so bytes 4 and 5 exist for `RecordAddress`.
      if (m->msgtype == hubmsg::kStatusRecord && m->data.size() > 5) seen.insert(RecordAddress(*m));
      // Returns as soon as every named station has been seen, without waiting out the timeout.
      if (seen == named) return;
    }
  };
  // The service subscribes once identified: the recordings are played until it hears them.
  const auto end = std::chrono::steady_clock::now() + test::kHangDeadline;
  // The whole recording is replayed until the first record arrives, since frames sent before the
  // service subscribed never reach the client.
  while (seen.empty() && std::chrono::steady_clock::now() < end) {
    ForEachRecordedFrame([&](const canmsg40_stuct& f) { FromGateway(f); });
    take(200ms);
  }
  // Once records flow, the rest are awaited for up to the hang deadline.
  take(test::kHangDeadline);
  EXPECT_EQ(seen, named);
}

}  // namespace
}  // namespace vyr4::test
