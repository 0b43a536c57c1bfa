// The desk-application link: which texts reach the device-state service, against a fake hub
// link; and over the real hub with a real device-state service, what the desk clients get.
#include "server/services/desk/desk_app_link.h"

#include <gtest/gtest.h>

#include "server/can/devstate/devstate_service.h"
#include "tests/fixtures/fake_forwarders.h"
#include "tests/fixtures/fake_service_link.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/fixtures/test_hub.h"

namespace vyr4::test {
namespace {

using namespace std::chrono_literals;

// Builds service dependencies with a fixed hub port of 6162, a discarded log and a fake link
// factory that stores the link it creates into `*link`.
HubServiceDeps FakeLinkDeps(const Clock& clock, FakeServiceLink** link) {
  HubServiceDeps deps;
  deps.settings = [] {
    OvanoProperties p;
    p.vyr4port = 6162;
    return p;
  };
  deps.clock = &clock;
  deps.link = FakeServiceLink::Factory(link);
  deps.log = [](const std::u16string&) {};
  return deps;
}

// `clock`, `forwarders` and `link` are declared before `desk` because its constructor takes them.
// The body runs `Init` and the posted work, and `link` must be set by then for `Up` to be called.
class DeskAppLinkTest : public ::testing::Test {
 protected:
  DeskAppLinkTest() : desk(forwarders, FakeLinkDeps(clock, &link)) {
    EXPECT_EQ(desk.Init(), 0);
    desk.RunPosted();
    link->Up();
  }

  ManualClock clock{46000.0, 1000};
  FakeForwarders forwarders;
  FakeServiceLink* link = nullptr;
  TVyr4OvanoDeskApp desk;
};

TEST_F(DeskAppLinkTest, IdentifiesAsHostOfDeskApplicationsWithoutSubscription) {
  ASSERT_EQ(link->sent.size(), 1u);
  EXPECT_EQ(link->sent[0].msgtype, hubmsg::kIdentify);
  EXPECT_EQ(link->sent[0].cltyp, 150);
  // The port from the settings is the one the link opens.
  EXPECT_EQ(link->opens.at(0).second, 6162);
}

// Only text frames from client types 22 or 150 starting with "cmdref all " (trailing space
// included) are forwarded unchanged. The forwarded cases are the first two, so after case i the
// request count is i + 1.
TEST_F(DeskAppLinkTest, OnlyRefreshAllTextsOfDeskClientsReachTheDeviceStateServiceWhole) {
  struct Case {
    std::uint8_t msgtype;
    std::uint8_t cltyp;
    const char* text;
    bool forwarded;
  };
  const Case cases[] = {
      {hubmsg::kText, 22, "cmdref all ", true},
      {hubmsg::kText, 150, "cmdref all and more", true},
      {hubmsg::kText, 22, "cmdref all", false},
      {hubmsg::kText, 22, "cmdref dev 0305", false},
      {hubmsg::kText, 22, "cmdref zone0003", false},
      {hubmsg::kText, 22, "sendok", false},
      {hubmsg::kText, 1, "cmdref all ", false},
      {hubmsg::kText, 6, "cmdref all ", false},
      {12, 22, "cmdref all ", false},
  };
  for (const Case& c : cases) {
    link->DeliverFrame(7, c.msgtype, c.cltyp, c.text);
    const std::vector<std::string> got = forwarders.requests();
    EXPECT_EQ(!got.empty() && got.back() == c.text, c.forwarded) << c.text;
    if (c.forwarded) {
      EXPECT_EQ(got.size(), 1u + static_cast<std::size_t>(&c - cases));
    }
  }
  EXPECT_EQ(forwarders.requests().size(), 2u);
  EXPECT_EQ(link->sent.size(), 1u) << "the link sends nothing of its own";
}

// A second service with its own fake link receives the desk's requests through `forwarders`. Its
// first turn's output is cleared so only the refresh is counted.
TEST_F(DeskAppLinkTest, TwoRefreshRequestsBeforeTheDeviceStateTurnGiveOneRefresh) {
  FakeServiceLink* devLink = nullptr;
  TVyr4OvanoDevState devState(forwarders, FakeLinkDeps(clock, &devLink));
  forwarders.devStateRequest = [&](const std::string& text) { devState.QueueRequest(text); };
  EXPECT_EQ(devState.Init(), 0);
  devState.RunPosted();
  devLink->Up();
  devState.Turn();
  devLink->sent.clear();

  link->DeliverFrame(3, hubmsg::kText, 22, "cmdref all ");
  link->DeliverFrame(4, hubmsg::kText, 22, "cmdref all ");
  devState.Turn();
  int zoneTexts = 0;
  // Each batch is acknowledged with `SendOk` before the next turn, until nothing more is sent or
  // 600 rounds pass. 255 zone texts, one per zone, prove that the two requests gave one refresh.
  for (int round = 0; round < 600 && !devLink->sent.empty(); ++round) {
    for (const auto& frame : devLink->sent) {
      EXPECT_EQ(frame.conid, 0) << "to all clients";
      zoneTexts += frame.data.rfind("zoneref ", 0) == 0;
    }
    devLink->sent.clear();
    devLink->SendOk(TVyr4OvanoDevState::kKind);
    devState.Turn();
  }
  EXPECT_EQ(zoneTexts, 255) << "zones 1 to 255, once";
}

// Over the real hub: a desk client's refresh request brings the zone texts to every desk
// client, sent by the device-state service.
TEST(DeskAppLinkOverHub, ARefreshRequestOfOneDeskClientBringsZoneTextsToAll) {
  TestHub hub(systemClock());
  ASSERT_NE(hub.port(), 0);
  HubServiceDeps deps;
  deps.settings = [port = hub.port()] {
    OvanoProperties p;
    p.vyr4port = port;
    return p;
  };
  deps.log = [](const std::u16string&) {};
  FakeForwarders forwarders;
  TVyr4OvanoDevState devState(forwarders, deps);
  forwarders.devStateRequest = [&](const std::string& text) { devState.QueueRequest(text); };
  TVyr4OvanoDeskApp desk(forwarders, deps);
  devState.Init();
  desk.Init();
  devState.Start();
  desk.Start();

  hubtest::HubTestClient asking(hub.port(), TVyr4OvanoDeskApp::kKind, false);
  hubtest::HubTestClient watching(hub.port(), TVyr4OvanoDeskApp::kKind, false);
  ASSERT_TRUE(asking.Identify());
  ASSERT_TRUE(watching.Identify());
  // Until both hosts are up the hub answers "host missing"; ask again until texts come.
  bool answered = hubtest::WaitFor(
      [&] {
        asking.SendFrame(hubmsg::kText, "cmdref all ");
        for (auto f = asking.NextData(200ms); f; f = asking.NextData(200ms))
          if (f->msgtype == hubmsg::kText && f->data.rfind("zoneref ", 0) == 0) return true;
        return false;
      },
      test::kHangDeadline);
  ASSERT_TRUE(answered);
  std::optional<vyr4csdatamsg> seen;
  ASSERT_TRUE(hubtest::WaitFor([&] {
    seen = watching.NextData(200ms);
    return seen && seen->data.rfind("zoneref ", 0) == 0;
  }));
  // The watching client also gets the text, marked as coming from the device-state service acting
  // as host.
  EXPECT_EQ(seen->cltyp, TVyr4OvanoDevState::kKind | kHostBit);

  desk.RequestTerminate();
  devState.RequestTerminate();
}

}  // namespace
}  // namespace vyr4::test
