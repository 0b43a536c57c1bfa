// End to end: a fake controller in a child network namespace sends frames through the real
// gateway and hub; the gateway records them and the CAN scanner turns them into device
// events in the month's event file.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "scan_fixtures.h"
#include "server/can/canscan/vyr4_ovano_canscan.h"
#include "server/can/gateway/tvyr4_sorel.h"
#include "server/core/hub/ovano_cs.h"
#include "tests/fixtures/ccnet/fake_cc_network.h"
#include "tests/server/can/gateway/gateway_test_util.h"

namespace vyr4 {
namespace {

using namespace std::chrono_literals;
using canscan_test::Customer;
using canscan_test::waitFor;
using gwtest::CcFrame;
using gwtest::Registration;
using test::FakeCc;
using test::FakeCcNetwork;

TEST(GatewayToEvents, ControllerFramesBecomeDeviceEvents) {
  std::string why;
  const std::unique_ptr<FakeCcNetwork> net = FakeCcNetwork::Create(&why);
  if (!net) GTEST_SKIP() << why;
  TVyr4OvanoCS hub;
  hub.Init(HubConfig{0, 0, "127.0.0.1"});
  ASSERT_TRUE(hub.Start());
  ASSERT_TRUE(waitFor([&] { return hub.HubPort() != 0 && hub.CanPort() != 0; }));
  const test::CcPorts ports{hub.CanPort(), FakeCcNetwork::FreePort(SOCK_DGRAM),
                            FakeCcNetwork::FreePort(SOCK_DGRAM)};
  Customer customer;
  std::mutex mutex;
  OvanoProperties props = gwtest::LinkingSettings(ports, customer.dir());
  const auto source = [&] {
    std::lock_guard guard(mutex);
    return props;
  };
  TVyr4Sorel sorel(source, SorelOptions{nullptr, [](const std::string&) {}, {}});
  sorel.Start();
  TVyr4OvanoCANscan scanner(source, systemClock(), [](const std::u16string&) {});
  scanner.Start();
  ASSERT_EQ(sorel.Init(), 0);
  ASSERT_EQ(scanner.Init(), 0);

  FakeCc cc(*net, 7, ports);
  ASSERT_TRUE(cc.ok());
  ASSERT_TRUE(cc.SendDatagram(Registration(7, '1', 0, {21})));
  ASSERT_TRUE(cc.Accept(0));
  ASSERT_TRUE(cc.NextFrame(0));  // the registration poll
  // Command 81 gives an event of code 10 for address A.
  ASSERT_TRUE(cc.Send(0, CcFrame(30, 81, {}, 0x1501) + CcFrame(30, 81, {}, 0x1502)));
  ASSERT_TRUE(waitFor([&] {
    for (const vyr4xevent_struct& e : customer.events()) {
      if (e.code == 10 && e.address == 0x1502) return true;
    }
    return false;
  }));
  const std::vector<vyr4xevent_struct> events = customer.events();
  const auto it =
      std::find_if(events.begin(), events.end(), [](const auto& e) { return e.address == 0x1502; });
  ASSERT_NE(it, events.end());
  EXPECT_EQ(it->value3 % 40, 0u);
  EXPECT_EQ(calcchecksum(*it), it->checksum);
  scanner.Stop();
  sorel.Stop();
}

}  // namespace
}  // namespace vyr4
