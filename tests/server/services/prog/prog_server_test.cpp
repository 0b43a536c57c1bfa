// The programming-terminal service against a fake hub link and a manual clock: what leaves
// for the clients and the controllers, and when.
#include "server/services/prog/prog_server.h"

#include <gtest/gtest.h>

#include "tests/fixtures/fake_connection_ends.h"
#include "tests/fixtures/fake_forwarders.h"
#include "tests/fixtures/fake_service_link.h"

namespace vyr4::test {
namespace {

// Builds the service with fake forwarders, a manual clock, fake connection ends and a fake link
// whose factory stores the link it creates into `link`; log lines are kept as UTF-8.
class ProgServerTest : public ::testing::Test {
 protected:
  ProgServerTest() {
    // Controllers 5 and 0x20 in the main window's CC list; the list key answers with exactly these
    // ("0520").
    forwarders.ccList[5] = 1;
    forwarders.ccList[0x20] = 2;
    // Remote address reported for client connection 12 in the key log line.
    forwarders.remoteHost[12] = "192.168.7.3";
    HubServiceDeps deps;
    deps.settings = [] {
      OvanoProperties p;
      p.vyr4port = 1;  // the port comes from Init's argument
      // Controller 5 is the one configured screen; the periodic refresh sends its screen without
      // any display frame having arrived.
      p.CCwlist[5] = 1;
      return p;
    };
    deps.clock = &clock;
    deps.ends = &ends;
    deps.link = FakeServiceLink::Factory(&link);
    deps.log = [this](const std::u16string& line) { log.push_back(uni2utf(line)); };
    service = std::make_unique<TVyr4OvanoProgServer>(forwarders, deps);
    // Runs what Init posted, so the link has been opened once, on 6162, before a test starts.
    service->Init(6162);
    service->RunPosted();
  }

  // Drops the identification and subscription frames and the connection log so a test sees only
  // its own traffic.
  void Up() {
    link->Up();
    link->sent.clear();
    log.clear();
  }
  void Text(std::uint16_t conid, const std::string& text) {
    link->DeliverFrame(conid, hubmsg::kText, 3, text);
  }
  // A display frame of a controller as the hub forwards it.
  void Display(std::uint8_t cc, std::uint8_t code, std::initializer_list<int> data) {
    // Frame length is the data offset plus the payload size; payload bytes start at that offset.
    auto f = std::make_unique<canmsg40_stuct>();
    f->setLength(static_cast<std::uint16_t>(canframe::kOffsetData + data.size()));
    f->setCommand(code);
    std::size_t at = canframe::kOffsetData;
    for (int v : data) f->b[at++] = static_cast<std::uint8_t>(v);
    f->setController(cc);
    // Wrapped by a server-side hub CAN connection so the service receives it in the hub's framing.
    TVyr4xOvConnect hubSide;
    hubSide.ClTyp = cltype::kHubCan;
    hubSide.IsServer = true;
    link->Deliver(hubSide.CANout(*f));
  }
  void SendOk() { link->SendOk(3); }
  // Sent frames as short texts: texts cut after their head, CAN frames as "CAN:" + bytes.
  std::vector<std::string> Sent() {
    // Every frame must go to client type 131 on connection 0; a CAN frame is also kept in
    // `lastCan` for decoding, and texts starting "ProgText" are cut to "ProgText" plus two
    // controller digits.
    std::vector<std::string> out;
    for (const auto& f : link->sent) {
      EXPECT_EQ(f.cltyp, 131);
      EXPECT_EQ(f.conid, 0);
      if (f.msgtype == hubmsg::kCan) {
        out.push_back("CAN");
        lastCan = f;
      } else {
        out.push_back(f.data.rfind("ProgText", 0) == 0 ? f.data.substr(0, 10) : f.data);
      }
    }
    link->sent.clear();
    return out;
  }
  // The key codes of the key frames sent, in order (other frames are dropped).
  std::vector<int> KeysSent() {
    std::vector<int> keys;
    for (const auto& f : link->sent) {
      // Byte 26 is the key code, the last byte of the 27-byte key frame.
      if (f.msgtype == hubmsg::kCan) keys.push_back(static_cast<std::uint8_t>(f.data[26]));
    }
    link->sent.clear();
    return keys;
  }
  using V = std::vector<std::string>;

  ManualClock clock{46000.0, 1000};
  FakeConnectionEnds ends;
  FakeForwarders forwarders;
  FakeServiceLink* link = nullptr;
  std::vector<std::string> log;
  std::unique_ptr<TVyr4OvanoProgServer> service;
  vyr4csdatamsg lastCan;
};

TEST_F(ProgServerTest, IdentifiesAsHostOfProgrammingClientsAndSubscribesToTheDisplayCodes) {
  ASSERT_EQ(link->opens.size(), 1u);
  EXPECT_EQ(link->opens[0].second, 6162);
  link->Up();
  ASSERT_EQ(link->sent.size(), 2u);
  EXPECT_EQ(link->sent[0].cltyp, 131);
  EXPECT_EQ(link->sent[1].msgtype, hubmsg::kSubscribe);
  // The subscription is the second frame, after the identification.
  EXPECT_EQ(link->sent[1].data, "?@BCDE");
  EXPECT_EQ(log, V{"Prog_Server Connection Available"});
}

TEST_F(ProgServerTest, ConfiguredScreensGoOutAboutOnceASecondOneInFlight) {
  Up();
  service->Turn();
  EXPECT_EQ(Sent(), V{});
  // Nothing at time 0; once 1001 ms have passed the refresh sends controller 5's text and cursor.
  clock.advanceMs(1001);
  service->Turn();
  EXPECT_EQ(Sent(), (V{"ProgText05", "ProgCSR-05FF"}));
  Display(7, 'E', {});
  service->Turn();
  EXPECT_EQ(Sent(), V{}) << "waiting for sendok";
  // The acknowledgement releases the waiting screen of controller 7 at once, without another Turn.
  SendOk();
  EXPECT_EQ(Sent(), (V{"ProgText07", "ProgCSR-07FF"})) << "sendok sends the next at once";
  Display(8, 'E', {});
  // With 8's screen waiting and 7's unacknowledged, 1000 ms is not enough and 1001 ms is: the wait
  // for an acknowledgement ends after 1000 ms.
  clock.advanceMs(1000);
  service->Turn();
  EXPECT_EQ(Sent(), V{});
  clock.advanceMs(1);
  service->Turn();
  EXPECT_EQ(Sent(), (V{"ProgText08", "ProgCSR-08FF"})) << "after 1000 ms without sendok";
  SendOk();
  service->Turn();
  EXPECT_EQ(Sent(), (V{"ProgText05", "ProgCSR-05FF"})) << "the refresh came round again";
}

TEST_F(ProgServerTest, ScreensChangedWhileTheLinkIsDownGoOutWhenItIsBack) {
  Up();
  // A screen change for 7 arrives just before the link drops.
  Display(7, '?', {0x00, 'H', 'i'});
  link->PeerClose();
  service->RunPosted();
  clock.advanceMs(1001);
  service->Turn();
  EXPECT_EQ(Sent(), V{});
  // No reopen after 1001 ms; after a further 4200 ms the service has opened the link a second
  // time.
  clock.advanceMs(4200);
  service->Turn();
  ASSERT_EQ(link->opens.size(), 2u);
  Up();
  service->Turn();
  V sent = Sent();
  SendOk();
  for (const std::string& more : Sent()) sent.push_back(more);
  // After reconnecting, the refresh of 5 goes first and the change to 7 follows the
  // acknowledgement.
  EXPECT_EQ(sent, (V{"ProgText05", "ProgCSR-05FF", "ProgText07", "ProgCSR-07FF"}));
}

TEST_F(ProgServerTest, AKeyPressLeavesAsTheKeyFrameForItsController) {
  Up();
  // Two hex digits of controller, then two of key code: controller 5, key 0x1B, logged as decimal
  // 27.
  Text(12, "ProgKey-051B");
  EXPECT_EQ(log, V{"Change;ProgSrv;con=12;addr=192.168.7.3;cc=5;key=27;"});
  service->Turn();
  ASSERT_EQ(Sent(), V{"CAN"});
  TVyr4xOvConnect reader;
  ASSERT_TRUE(reader.csmsg2CAN(lastCan));
  EXPECT_EQ(reader.canmsg.length(), 27);
  EXPECT_EQ(reader.canmsg.command(), '=');
  EXPECT_EQ(reader.canmsg.b[26], 0x1B);
  EXPECT_EQ(reader.canmsg.addr1(), 0x05FF);
  EXPECT_EQ(reader.canmsg.controller(), 5);
  EXPECT_EQ(reader.canmsg.line(), 0);
}

TEST_F(ProgServerTest, TheListKeyOnCC0AnswersTheConfiguredControllers) {
  Up();
  // Key 0x3A on controller 0 asks for the list; 0x31 on controller 0 is the second key.
  Text(12, "ProgKey-003A");
  Text(12, "ProgKey-0031");
  service->Turn();
  EXPECT_EQ(Sent(), V{"ProgCCNr0520"}) << "from the main window's CC list";
  service->Turn();
  EXPECT_EQ(Sent(), V{}) << "another key for CC 0 produces nothing";
  // Both keys were read from the queue, though only the first produced an answer.
  EXPECT_EQ(service->terminals().keys[0].read, 2) << "but is taken";
}

// A terminal's keys that come faster than they leave wait in its own queue, taken in turn with
// another terminal's: that one's key is next after one of the flood's. Only past its queue's
// bound are the flood's keys dropped, and every drop is counted in the log.
TEST_F(ProgServerTest, AFloodOfKeysWaitsInItsOwnQueueAndAnotherTerminalsKeyIsTakenInTurn) {
  Up();
  constexpr int kFlood = 300;
  constexpr int kBound = static_cast<int>(progsrv::KeyQueues::kKeysPerConnection);
  // 300 keys from connection 12, then one from 13 while 12's queue is full.
  for (int i = 0; i < kFlood; ++i) Text(12, "ProgKey-0531");
  Text(13, "ProgKey-0532");
  EXPECT_EQ(service->keyQueues().waiting(12), static_cast<std::size_t>(kBound));
  std::size_t queued = 0;
  std::size_t dropped = 0;
  // The log holds the first 20 queue lines and the first 20 drop lines of connection 12; the rest
  // is counted.
  for (const std::string& line : log) {
    queued += line.rfind("Change;ProgSrv;con=12;", 0) == 0;
    dropped +=
        line.rfind("Prog_Server key dropped: 256 keys of the connection wait;con=12;", 0) == 0;
  }
  EXPECT_EQ(queued, 20u);
  EXPECT_EQ(dropped, 20u);
  log.clear();

  // Two turns take one key each, 12's first and then 13's, although 13's came after the whole
  // flood.
  service->Turn();
  service->Turn();
  EXPECT_EQ(KeysSent(), (std::vector<int>{0x31, 0x32}));
  EXPECT_EQ(service->keyQueues().waiting(12), static_cast<std::size_t>(kBound - 1));
  // With the bound of 256 named in the drop line: 256 − 20 = 236 queue lines and 300 − 256 − 20 =
  // 24 drop lines left out.
  EXPECT_EQ(log, (V{"Repeated lines left out: " + std::to_string(kBound - 20) +
                        " x \"Change;ProgSrv\" from con=12",
                    "Repeated lines left out: " + std::to_string(kFlood - kBound - 20) +
                        " x \"Prog_Server key dropped\" from con=12"}));

  link->PeerClose();
  service->RunPosted();
  EXPECT_EQ(service->keyQueues().waiting(12), 0u) << "gone with the hub link";
}

// Keys still queued when their terminal's connection ends never reach a controller, also when
// the number is given to another terminal at once.
TEST_F(ProgServerTest, KeysWaitingWhenTheirConnectionEndsAreDropped) {
  Up();
  for (int i = 0; i < 5; ++i) Text(12, "ProgKey-0531");
  Text(13, "ProgKey-0533");
  // Connection 12 ends with five 0x31 keys waiting; 13's 0x33 is still queued.
  ends.End(12, service->component().datainbytes());
  Text(12, "ProgKey-0532");  // the number's next holder
  for (int turn = 0; turn < 10; ++turn) service->Turn();
  // Only the new holder's 0x32 and 13's 0x33 arrive; the five old keys never leave.
  EXPECT_EQ(KeysSent(), (std::vector<int>{0x32, 0x33}));
  EXPECT_EQ(service->keyQueues().waiting(12), 0u);
}

// A held key (about 40 a second) or a pasted sequence (40 at once) reaches the controller
// whole and in order.
TEST_F(ProgServerTest, FortyKeysInOneSecondFromOneTerminalAllReachTheControllerInOrder) {
  struct Case {
    const char* name;
    std::uint32_t msBetweenKeys;
  };
  for (const Case& c : {Case{"held key", 25}, Case{"pasted", 0}}) {
    SCOPED_TRACE(c.name);
    Up();
    std::vector<int> typed;
    std::vector<int> sent;
    // Keys 0x40 to 0x67, each written as two hex digits, e.g. 0x4A gives "ProgKey-054A".
    for (int i = 0; i < 40; ++i) {
      typed.push_back(0x40 + i);
      Text(12, "ProgKey-05" + std::string(1, "0123456789ABCDEF"[typed.back() >> 4]) +
                   "0123456789ABCDEF"[typed.back() & 15]);
      clock.advanceMs(c.msBetweenKeys);
      service->Turn();
      // Acknowledging every turn keeps a refresh screen from holding the keys back.
      SendOk();  // the screen of a refresh, if one went out
      for (int key : KeysSent()) sent.push_back(key);
    }
    // Up to 100 more turns to drain what is still queued, then all 40 must have arrived in typed
    // order.
    for (int turn = 0; turn < 100 && sent.size() < typed.size(); ++turn) {
      service->Turn();
      SendOk();
      for (int key : KeysSent()) sent.push_back(key);
    }
    EXPECT_EQ(sent, typed);
  }
}

TEST_F(ProgServerTest, KeysOfCode0OrForCC255AreDroppedUnlogged) {
  Up();
  // Key code 0, controller 0xFF and a non-hex code: none sends a frame or writes a log line.
  Text(12, "ProgKey-0500");
  Text(12, "ProgKey-FF31");
  Text(12, "ProgKey-05zz");
  service->Turn();
  EXPECT_EQ(Sent(), V{});
  EXPECT_EQ(log, V{});
}

TEST_F(ProgServerTest, OneKeyAndOneScreenAtMostPerStepAndKeysWaitForTheScreenInFlight) {
  Up();
  Text(12, "ProgKey-0931");
  Text(12, "ProgKey-0932");
  Display(9, 'E', {});
  service->Turn();
  // One turn sends the first key, then the screen of controller 9.
  EXPECT_EQ(Sent(), (V{"CAN", "ProgText09", "ProgCSR-09FF"}));
  service->Turn();
  EXPECT_EQ(Sent(), V{}) << "the second key waits while the screen is in flight";
  SendOk();
  EXPECT_EQ(Sent(), V{"CAN"});
  EXPECT_EQ(static_cast<std::uint8_t>(lastCan.data[26]), 0x32);
}

// Takes read and clear slot 0; the next Turn sets it to 3 again although no frame arrived since.
TEST_F(ProgServerTest, StatisticSlot0CountsEveryFrameReceived) {
  Up();
  Display(5, 'A', {});
  Display(5, 'A', {});
  Display(5, '@', {});
  service->Turn();
  EXPECT_EQ(service->TakeStatistic(0), 3);
  EXPECT_EQ(service->TakeStatistic(0), 0);
  service->Turn();
  EXPECT_EQ(service->TakeStatistic(0), 3) << "rewritten every turn";
  for (int slot = 1; slot <= 4; ++slot) EXPECT_EQ(service->TakeStatistic(slot), 0);
}

}  // namespace
}  // namespace vyr4::test
