// The device-state service's requests and send machine, against a fake hub link and a manual
// clock: what leaves, to whom, in which order and when.
#include "server/can/devstate/devstate_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "tests/fixtures/fake_connection_ends.h"
#include "tests/fixtures/fake_service_link.h"
#include "tests/fixtures/hang_deadline.h"
#include "tests/server/can/devstate/devstate_test_util.h"

namespace vyr4::test {
namespace {

// Builds the service against a fake link, a manual clock and fake connection ends. The constructor
// runs Init and RunPosted, and the tests use `link` right after construction, so that is when the
// factory has filled it.
class DevStateSendMachine : public ::testing::Test {
 protected:
  DevStateSendMachine() {
    HubServiceDeps deps;
    deps.settings = [] {
      OvanoProperties p;
      p.vyr4port = 6162;
      return p;
    };
    deps.clock = &clock;
    deps.link = FakeServiceLink::Factory(&link);
    deps.log = [this](const std::u16string& line) { log.push_back(line); };
    deps.ends = &ends;
    service = std::make_unique<TVyr4OvanoDevState>(forwarders, deps);
    EXPECT_EQ(service->Init(), 0);
    service->RunPosted();
  }

  void Up() {
    // Clearing `sent` drops the identify and subscribe frames that going up sends, so Sent() shows
    // only later traffic.
    link->Up();
    link->sent.clear();
  }
  // The link up and a valid device whose first sending is over.
  void UpWithDeviceSent(std::uint16_t address) {
    Up();
    Status(address);
    // The first broadcast of a newly valid device sends a status and a slot record, so two send
    // acknowledgements finish it. Sent() then drains them.
    service->Turn();
    SendOk();
    SendOk();
    Sent();
  }
  // A status frame of the device itself, forwarded by the hub.
  void Status(std::uint16_t address, int state = 1) {
    // Connection 0 and kind kCan make the frame look like one the hub forwards from CAN.
    link->DeliverFrame(0, hubmsg::kCan, 130, HubCanPayload(CanFrame(2, address, 0, {state})));
  }
  void Request(std::uint16_t conid, const std::string& text) {
    // `conid` is the requester's connection, which a device request's answer carries back.
    link->DeliverFrame(conid, hubmsg::kText, 6, text);
  }
  void SendOk() { link->SendOk(6); }
  // (type, connection, address or zone text) of each frame sent since the last call.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto& f : link->sent) {
      // Each entry reads type@connection:what; for example, a status record for 0x0305 broadcast
      // to all gives "7@0:0305".
      std::string what = std::to_string(f.msgtype) + "@" + std::to_string(f.conid) + ":";
      if (f.msgtype == hubmsg::kText) {
        what += f.data;
      } else {
        char address[8];
        // The address is little-endian at offset 4 of a status record or offset 392 of a slot
        // record, and is printed high byte first.
        const std::size_t at = f.msgtype == hubmsg::kStatusRecord ? 4 : 392;
        std::snprintf(address, sizeof address, "%02X%02X",
                      static_cast<std::uint8_t>(f.data[at + 1]),
                      static_cast<std::uint8_t>(f.data[at]));
        what += address;
      }
      out.push_back(what);
    }
    // Draining makes each call return only frames sent since the previous call.
    link->sent.clear();
    return out;
  }
  using V = std::vector<std::string>;

  ManualClock clock{46000.0, 5000};
  FakeForwarders forwarders;
  FakeServiceLink* link = nullptr;
  std::vector<std::u16string> log;
  FakeConnectionEnds ends;
  std::unique_ptr<TVyr4OvanoDevState> service;
};

TEST_F(DevStateSendMachine, SubscribesToItsCommandCodesAtIdentification) {
  link->Up();
  ASSERT_EQ(link->sent.size(), 2u);
  EXPECT_EQ(link->sent[0].msgtype, hubmsg::kIdentify);
  EXPECT_EQ(link->sent[0].cltyp, 134);
  EXPECT_EQ(link->sent[1].msgtype, hubmsg::kSubscribe);
  EXPECT_EQ(link->sent[1].data, std::string("\x9B\x47\x46\x32\x1D\x14\x0A\x08\x05\x49\x02"));
  EXPECT_EQ(log, (std::vector<std::u16string>{u"Device-State_Server Connection Available"}));
}

TEST_F(DevStateSendMachine, ALostLinkLogsTheLinkStateFirstThenTheSocketLine) {
  Up();
  log.clear();
  // The link-state line is logged before the socket line.
  link->PeerClose();
  EXPECT_EQ(log, (std::vector<std::u16string>{u"Device-State_Server Disconnected",
                                              u"Device-State_Server VyrSrv Disconnected!"}));
}

TEST_F(DevStateSendMachine, AChangedDeviceGoesToAllAsStatusAndSlotRecord) {
  Up();
  Status(0x0305);
  service->Turn();
  // Connection 0 means all clients: status record type 7, then slot record type 9.
  EXPECT_EQ(Sent(), (V{"7@0:0305", "9@0:0305"}));
  ASSERT_EQ(link->sent.size(), 0u);
}

TEST_F(DevStateSendMachine, ADeviceRequestGoesToItsRequesterUnlessTheDeviceChangesFirst) {
  UpWithDeviceSent(0x0305);
  Request(12, "cmdref dev 0305");
  service->Turn();
  EXPECT_EQ(Sent(), (V{"7@12:0305", "9@12:0305"}));
  SendOk();
  Request(12, "cmdref dev 0305");
  Status(0x0305, 2);
  service->Turn();
  // A change that arrives after the request but before the turn widens the answer to all clients.
  EXPECT_EQ(Sent(), (V{"7@0:0305", "9@0:0305"}));
  SendOk();
  // A change waiting for all clients is not narrowed by a request.
  Status(0x0305, 3);
  Request(12, "cmdref dev 0305");
  service->Turn();
  EXPECT_EQ(Sent(), (V{"7@0:0305", "9@0:0305"}));
}

TEST_F(DevStateSendMachine, WhatARequesterThatEndedAskedForGoesNowhere) {
  UpWithDeviceSent(0x0305);
  Status(0x0306);
  service->Turn();
  // Only one item is in flight at a time, so the requests that follow wait for this pair's
  // acknowledgement.
  EXPECT_EQ(Sent(), (V{"7@0:0306", "9@0:0306"}));  // in flight: the requests below wait
  Request(12, "cmdref dev 0305");
  Request(12, "cmdref zone0003");
  Request(13, "cmdref dev 0306");
  // Ending connection 12 drops both its requests, so only connection 13's answer leaves.
  ends.End(12, service->component().datainbytes());
  SendOk();
  service->Turn();  // the sweep starts again from the beginning
  EXPECT_EQ(Sent(), (V{"7@13:0306", "9@13:0306"})) << "the other requester's answer only";
  SendOk();
  service->Turn();
  // Two more turns find nothing left to send.
  service->Turn();
  EXPECT_EQ(Sent(), V{});
}

TEST_F(DevStateSendMachine, TwoRequestersOfOneDeviceBeforeItIsSentBothGetIt) {
  UpWithDeviceSent(0x0305);
  Request(12, "cmdref dev 0305");
  Request(13, "cmdref dev 0305");
  Request(12, "cmdref zone0003");
  Request(13, "cmdref zone0003");
  service->Turn();
  // Both zone requests are answered by one broadcast, and the zone goes out before the device.
  EXPECT_EQ(Sent(), (V{"3@0:zoneref 03FFFFFFFF"}));
  SendOk();
  // Two requesters of the same device make its answer a broadcast.
  EXPECT_EQ(Sent(), (V{"7@0:0305", "9@0:0305"}));
}

TEST_F(DevStateSendMachine, ARequestDuringARefreshOfAllGoesToAll) {
  Status(0x0305);
  Status(0x0410);
  Up();
  Request(5, "cmdref all ");
  Request(12, "cmdref dev 0410");
  service->Turn();
  V sent = Sent();
  // The comma expression is always true, so the loop ends only at the break, when an
  // acknowledgement releases nothing more.
  while (SendOk(), true) {
    V more = Sent();
    if (more.empty()) break;
    sent.insert(sent.end(), more.begin(), more.end());
  }
  // Two valid devices give 4 records and zones 1 to 255 give 255 zone lines. No record carries
  // connection 12, because the refresh of all covers device 0x0410 as a broadcast.
  EXPECT_EQ(sent.size(), 4u + 255u);
  EXPECT_NE(std::find(sent.begin(), sent.end(), "7@0:0410"), sent.end());
  for (const auto& item : sent) EXPECT_EQ(item.find("@12"), std::string::npos) << item;
}

TEST_F(DevStateSendMachine, RequestsThatAreShortOrNotFourHexDigitsChangeNothing) {
  UpWithDeviceSent(0x0305);
  // Each of these is rejected: fewer than four hex digits, a non-hex digit, a space, address or
  // zone 0, zone 0x0100, a missing argument, other commands, or a wrong prefix.
  for (const char* text : {"cmdref dev 030", "cmdref dev 03G5", "cmdref dev  305",
                           "cmdref dev 0000", "cmdref zone0000", "cmdref zone0100", "cmdref zone",
                           "cmdref dev", "cmdack ", "cmdstop", "xmdref dev 0305"}) {
    Request(12, text);
    service->Turn();
    EXPECT_EQ(Sent(), V{}) << text;
  }
  // Text after the four digits is ignored.
  Request(12, "cmdref dev 0305 and more");
  service->Turn();
  EXPECT_EQ(Sent(), (V{"7@12:0305", "9@12:0305"}));
  SendOk();
  Request(12, "cmdref zone0003");
  service->Turn();
  EXPECT_EQ(Sent(), (V{"3@12:zoneref 03FFFFFFFF"}));
  SendOk();
  Request(12, "cmdref dev 03a5");
  service->Turn();
  EXPECT_EQ(service->tables().deviceChanged[0x03A5], 1) << "lower-case digits";
}

TEST_F(DevStateSendMachine, ADeviceWithoutAValidRecordWaitsMarked) {
  Up();
  // A device without a valid record is only marked. It leaves as a broadcast once its status
  // arrives, since that arrival is a change.
  Request(12, "cmdref dev 0401");
  service->Turn();
  EXPECT_EQ(Sent(), V{});
  EXPECT_EQ(service->tables().deviceChanged[0x0401], 1);
  Status(0x0401);
  service->Turn();
  EXPECT_EQ(Sent(), (V{"7@0:0401", "9@0:0401"}));
}

TEST_F(DevStateSendMachine, ZoneZeroAndAddressOneAreNeverSent) {
  Status(0x0001);
  Status(0x0002);
  Up();
  Request(5, "cmdref all ");
  V sent;
  service->Turn();
  for (V more = Sent(); !more.empty(); more = Sent()) {
    sent.insert(sent.end(), more.begin(), more.end());
    SendOk();
  }
  // Address 0x0001 is skipped, so one device gives 2 records, and zone 0 is skipped, leaving zones
  // 1 to 255. The device records come before the zone lines.
  ASSERT_EQ(sent.size(), 2u + 255u);
  EXPECT_EQ(sent[0], "7@0:0002");
  EXPECT_EQ(sent[2], "3@0:zoneref 01FFFFFFFF");
  EXPECT_EQ(sent.back(), "3@0:zoneref FFFFFFFFFF");
  EXPECT_EQ(service->tables().deviceChanged[0x0001], 1);
}

TEST_F(DevStateSendMachine, OneItemInFlightReleasedByEachSendOkOrAfter1000Ms) {
  Status(0x0305);
  Status(0x0306);
  Status(0x0307);
  Status(0x0308);
  Up();
  // Each of these slots reads -1 before it is first written.
  for (int slot : {19, 22, 23}) EXPECT_EQ(service->TakeStatistic(slot), -1);
  service->Turn();
  EXPECT_EQ(Sent(), (V{"7@0:0305", "9@0:0305"}));
  service->Turn();
  // With one item still in flight, a turn sends nothing.
  EXPECT_EQ(Sent(), V{});
  SendOk();
  EXPECT_EQ(Sent(), (V{"7@0:0306", "9@0:0306"})) << "the first sendok of a pair";
  SendOk();
  EXPECT_EQ(Sent(), (V{"7@0:0307", "9@0:0307"})) << "the second one releases the next item early";
  // After exactly 1000 ms nothing is released; one more millisecond lets the turn send the next
  // item.
  clock.advanceMs(1000);
  service->Turn();
  EXPECT_EQ(Sent(), V{});
  clock.advanceMs(1);
  service->Turn();
  EXPECT_EQ(Sent(), (V{"7@0:0308", "9@0:0308"}));
  EXPECT_EQ(service->TakeStatistic(22), 1);
  EXPECT_EQ(service->TakeStatistic(23), 4);
  EXPECT_EQ(service->TakeStatistic(19), 2);
}

TEST_F(DevStateSendMachine, NothingIsTakenWhileTheLinkIsNotIdentifiedAndMarksWaitForIt) {
  Status(0x0305);
  link->Accept();
  // Four turns 400 ms apart span 1600 ms, which is past the 1000 ms limit for an unidentified
  // link.
  for (int i = 0; i < 4; ++i) {
    service->Turn();
    clock.advanceMs(400);
  }
  EXPECT_EQ(service->tables().deviceChanged[0x0305], 1);
  EXPECT_EQ(link->closes, 1) << "a link left unidentified beyond 1000 ms is dropped";
  service->RunPosted();
  // After 4101 ms the service opens a second link, and the mark set before the drop is still sent.
  clock.advanceMs(4101);
  service->Turn();
  ASSERT_EQ(link->opens.size(), 2u);
  Up();
  service->Turn();
  EXPECT_EQ(Sent(), (V{"7@0:0305", "9@0:0305"}));
}

TEST_F(DevStateSendMachine, QueuedRequestsAreHandledInOrderAndTheOldestDroppedWhenFull) {
  UpWithDeviceSent(0x0305);
  service->QueueRequest("cmdref zone0003");
  service->QueueRequest("cmdref zone0004");
  service->Turn();
  EXPECT_EQ(Sent(), (V{"3@0:zoneref 03FFFFFFFF"}));
  SendOk();
  EXPECT_EQ(Sent(), (V{"3@0:zoneref 04FFFFFFFF"}));
  SendOk();
  service->QueueRequest("cmdref zone0001");
  // 65 queued requests overflow the queue, so zone0001 is dropped. The 64 requests for zone 2
  // yield a single line.
  for (int i = 0; i < 64; ++i) service->QueueRequest("cmdref zone0002");
  service->Turn();
  EXPECT_EQ(Sent(), (V{"3@0:zoneref 02FFFFFFFF"})) << "zone 1 was dropped";
  EXPECT_EQ(log.back(), u"Device-State_Server request queue full, oldest requests dropped");
}

TEST_F(DevStateSendMachine, AZoneWithoutAWorkingLineLosesItsValueEveryTwoSeconds) {
  Up();
  link->DeliverFrame(0, hubmsg::kCan, 130, HubCanPayload(CanFrame(71, 0x0300, 0, {7, 0, 0, 0})));
  service->Turn();
  // The zone line is the zone byte followed by the value as eight hex digits.
  EXPECT_EQ(Sent(), (V{"3@0:zoneref 0300000007"}));
  SendOk();
  forwarders.ccOfNode[3] = 5;
  // Zone 3's node maps to 5; its lines here are 0 and 1.
  forwarders.frameRate[{5, 0}] = -1;
  forwarders.frameRate[{5, 1}] = 12;
  clock.advanceMs(2001);
  service->Turn();
  EXPECT_EQ(Sent(), V{}) << "line 1 still works";
  forwarders.frameRate[{5, 1}] = -2;
  clock.advanceMs(2001);
  service->Turn();
  // With both lines at negative rates, the next check after 2001 ms resets the value to FFFFFFFF.
  EXPECT_EQ(Sent(), (V{"3@0:zoneref 03FFFFFFFF"}));
}

TEST_F(DevStateSendMachine, StatisticSlotsReadMinusOneOnceUntilWritten) {
  // A slot that was never written reads -1 once, then 0.
  EXPECT_EQ(service->TakeStatistic(27), -1);
  EXPECT_EQ(service->TakeStatistic(27), 0);
  service->Turn();
  clock.advanceMs(15);
  service->Turn();
  // Slot 10 reads the 15 ms that passed between the two turns.
  EXPECT_EQ(service->TakeStatistic(10), 15);
  EXPECT_EQ(service->TakeStatistic(24), 0) << "the link is not connected";
}

// A clock whose next tick fails when armed: an exception inside the service's loop.
class FailingClock final : public Clock {
 public:
  double now() const override { return 46000.0; }
  std::uint32_t tick() const override {
    // exchange disarms the flag, so each arming causes exactly one throw.
    if (failNext.exchange(false)) throw std::runtime_error("clock");
    return ticks.fetch_add(1);
  }
  mutable std::atomic<bool> failNext{false};
  mutable std::atomic<std::uint32_t> ticks{0};
};

TEST(DevStateThread, ARestartWhoseInitFailsLeavesTheLoopRunning) {
  FailingClock clock;
  std::atomic<int> settingsCalls{0};
  HubServiceDeps deps;
  deps.settings = [&settingsCalls] {
    // Settings throw from the second call on, so the restart's Init fails.
    if (settingsCalls++ > 0) throw std::runtime_error("settings");
    return OvanoProperties{};
  };
  deps.clock = &clock;
  FakeServiceLink* link = nullptr;
  deps.link = FakeServiceLink::Factory(&link);
  deps.log = [](const std::u16string&) {};
  FakeForwarders forwarders;
  TVyr4OvanoDevState service(forwarders, deps);
  service.Init();
  clock.failNext = true;
  service.Start();
  // The test waits for 20 more ticks with a deadline, so a stopped loop fails the test instead of
  // hanging it.
  const std::uint32_t enough = clock.ticks.load() + 20;
  const auto deadline = std::chrono::steady_clock::now() + kHangDeadline;
  while (clock.ticks.load() < enough && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_GE(clock.ticks.load(), enough) << "the loop turns on after the failed restart";
  EXPECT_EQ(service.exceptions(), 1);
  // Two settings calls, one from each Init, show that the restart was tried once.
  EXPECT_EQ(settingsCalls, 2);
  service.RequestTerminate();
  EXPECT_TRUE(service.WaitForEnd(kHangDeadline));
}

}  // namespace
}  // namespace vyr4::test
