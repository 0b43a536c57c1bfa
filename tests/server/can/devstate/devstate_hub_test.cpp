// End to end: the device-state service on the real hub (both on 127.0.0.1, free ports), with
// socket clients of kinds 6 and 7 and a fake gateway on the hub's CAN listener.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "server/can/devstate/devstate_service.h"
#include "server/core/hub/ovano_cs.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/server/can/devstate/devstate_test_util.h"

namespace vyr4::test {
namespace {

using namespace hubtest;
using namespace std::chrono_literals;

class DevStateOnTheHub : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHub(0, 0);
    HubServiceDeps deps;
    deps.settings = [this] {
      OvanoProperties p;
      p.vyr4port = port;
      return p;
    };
    deps.clock = &clock;
    deps.log = [this](const std::u16string& line) {
      std::lock_guard guard(mutex);
      log.push_back(line);
    };
    service = std::make_unique<TVyr4OvanoDevState>(forwarders, deps);
    service->Init();
    service->Start();
    ASSERT_TRUE(WaitFor([&] { return Logged(u"Device-State_Server Connection Available") == 1; }));
  }
  void TearDown() override {
    if (gateway >= 0) ::close(gateway);
    service.reset();
    hub.reset();
  }

  void StartHub(std::uint16_t hubPort, std::uint16_t canPort) {
    hub = std::make_unique<TVyr4OvanoCS>(HubSinks{}, systemClock());
    hub->Init(HubConfig{hubPort, canPort, "127.0.0.1"});
    ASSERT_TRUE(hub->Start());
    ASSERT_TRUE(WaitFor([&] { return hub->HubPort() != 0 && hub->CanPort() != 0; }));
    port = hub->HubPort();
    if (gateway >= 0) ::close(gateway);
    gateway = ConnectLoopback(hub->CanPort());
    ASSERT_GE(gateway, 0);
  }
  std::unique_ptr<HubTestClient> Client(int kind) {
    auto client = std::make_unique<HubTestClient>(port, kind, false);
    EXPECT_TRUE(client->Identify());
    EXPECT_TRUE(WaitFor([&] { return hub->GetConnectionType(client->number) == kind; }));
    // Kinds other than the service's own get the hub's "host missing" frame (type 2), which the
    // client component refuses by emptying its ring: taken now, it cannot take the frames the
    // test waits for with it.
    if (kind != TVyr4OvanoDevState::kKind) {
      EXPECT_TRUE(client->TakeHostMissing());
    }
    return client;
  }
  int Logged(const std::u16string& line) {
    std::lock_guard guard(mutex);
    return static_cast<int>(std::count(log.begin(), log.end(), line));
  }
  void FromGateway(const canmsg40_stuct& frame) {
    const std::string bytes = GatewayBytes(frame, 5);
    ASSERT_EQ(::send(gateway, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Sends a device's status frame until `client` receives its status record (the service's
  // subscription may still be on its way); the frame's state byte is `state`.
  std::optional<vyr4csdatamsg> StatusUntilReceived(HubTestClient& client, std::uint16_t address,
                                                   int state) {
    const auto end = std::chrono::steady_clock::now() + kHangDeadline;
    while (std::chrono::steady_clock::now() < end) {
      FromGateway(CanFrame(2, address, 0, {state}));
      if (auto m = client.NextData(100ms)) return m;
    }
    return std::nullopt;
  }

  ManualClock clock{46000.0, 1000};
  FakeForwarders forwarders;
  std::unique_ptr<TVyr4OvanoCS> hub;
  std::uint16_t port = 0;
  int gateway = -1;
  std::mutex mutex;
  std::vector<std::u16string> log;
  std::unique_ptr<TVyr4OvanoDevState> service;
};

// `conid` 0: to all clients (the hub leaves a host's broadcast unstamped).
void ExpectRecord(const std::optional<vyr4csdatamsg>& m, std::uint8_t type, std::uint16_t conid,
                  std::uint16_t address) {
  ASSERT_TRUE(m);
  EXPECT_EQ(m->msgtype, type);
  EXPECT_EQ(m->cltyp, 134);
  EXPECT_EQ(m->conid, conid);
  const std::size_t at = type == hubmsg::kStatusRecord ? 4 : 392;
  ASSERT_GT(m->data.size(), at + 1);
  EXPECT_EQ(
      static_cast<std::uint8_t>(m->data[at]) | (static_cast<std::uint8_t>(m->data[at + 1]) << 8),
      address);
}

TEST_F(DevStateOnTheHub,
       StatusReachesKindsSixAndSevenRequestsOnlyTheRequesterAndAHubRestartIsSurvived) {
  auto six = Client(6);
  auto seven = Client(7);
  auto m = StatusUntilReceived(*seven, 0x0305, 1);
  ExpectRecord(m, hubmsg::kStatusRecord, 0, 0x0305);
  ASSERT_EQ(m->data.size(), 132u);
  EXPECT_EQ(m->data[6], 1);
  ExpectRecord(seven->NextData(), hubmsg::kSlotRecord, 0, 0x0305);
  ExpectRecord(six->NextData(), hubmsg::kStatusRecord, 0, 0x0305);
  auto slot = six->NextData();
  ExpectRecord(slot, hubmsg::kSlotRecord, 0, 0x0305);
  EXPECT_EQ(slot->data.size(), 394u);

  six->SendFrame(hubmsg::kText, "cmdref dev 0305");
  ExpectRecord(six->NextData(), hubmsg::kStatusRecord, six->number, 0x0305);
  ExpectRecord(six->NextData(), hubmsg::kSlotRecord, six->number, 0x0305);
  EXPECT_EQ(seven->NextData(200ms), std::nullopt) << "a device request goes to its requester only";

  // The hub goes and comes back on its ports; a change waits meanwhile.
  const std::uint16_t hubPort = hub->HubPort();
  const std::uint16_t canPort = hub->CanPort();
  six.reset();
  seven.reset();
  hub.reset();
  ASSERT_TRUE(WaitFor([&] { return Logged(u"Device-State_Server Disconnected") >= 1; }));
  service->QueueRequest("cmdref zone0003");
  StartHub(hubPort, canPort);
  // Only kind 7 now: the hub asks a kind-6 client to identify again when its host comes.
  seven = Client(7);
  clock.advanceMs(4101);  // the service's next reconnect
  ASSERT_TRUE(WaitFor([&] { return Logged(u"Device-State_Server Connection Available") == 2; }));
  auto zone = seven->NextData();
  ASSERT_TRUE(zone);
  EXPECT_EQ(zone->msgtype, hubmsg::kText);
  EXPECT_EQ(zone->data, "zoneref 03FFFFFFFF");
  ExpectRecord(StatusUntilReceived(*seven, 0x0306, 4), hubmsg::kStatusRecord, 0, 0x0306);
}

}  // namespace
}  // namespace vyr4::test
