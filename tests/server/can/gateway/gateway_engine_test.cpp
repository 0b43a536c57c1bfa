// The gateway engine against recording fakes of its links, sockets and files, with a manual
// clock: the frame path, discovery, supervision, TANs, destination names and time.
#include "server/can/gateway/gateway_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lib/can/can_frame.h"
#include "server/can/gateway/gateway_frames.h"
#include "tests/server/can/gateway/fake_ports.h"
#include "tests/server/can/gateway/gateway_test_util.h"

namespace vyr4 {
namespace {

using namespace gwtest;

// XOR of every byte from index 4 to the end. The tests compare it with byte 3, the frame's check
// byte. Example: if the bytes after index 3 are 0x01 and 0x03, the result is 0x02.
std::uint8_t Xor(const std::string& f) {
  std::uint8_t x = 0;
  for (std::size_t k = 4; k < f.size(); ++k) x ^= U8(f, k);
  return x;
}

std::string Cc(int cc) {
  return "10.77.0." + std::to_string(cc);
}

// engine_ is declared last, so the fakes, log and outcome vectors it takes by reference are built
// before it. The log and outcome callbacks append to log_ and outcomes_. config_ is filled in the
// constructor body, after the engine exists, and reaches the engine only through BeginInit.
class GatewayEngineTest : public testing::Test {
 protected:
  explicit GatewayEngineTest(const Clock* clock = nullptr)
      : engine_(links_, udp_, rec_, files_, clock ? *clock : clock_,
                {[this](const std::string& l) { log_.push_back(l); },
                 [this](std::uint8_t r) { outcomes_.push_back(r); }}) {
    config_.customerSelected = true;
    config_.autoConnect = true;
    config_.canPort = 6161;
    config_.hubPort = 6162;
    config_.udpPort = 6160;
    config_.ownNode = 200;
    config_.ccList[7] = 1;
    config_.ccList[9] = 2;
  }

  void Start() {
    ASSERT_EQ(engine_.BeginInit(config_), 0);
    Connect(255, 0);
    ASSERT_EQ(outcomes_, std::vector<std::uint8_t>{0});
    engine_.BeginRun();
  }
  void Connect(std::uint8_t cc, std::uint8_t line) {
    // FakeLinks::Connect leaves links in kConnecting, so the state is set here first. Otherwise
    // the fake's Send would answer kDown.
    links_.at(cc, line).state = LinkState::kConnected;
    engine_.OnLinkReady(cc, line, true);
  }
  void Datagram(const std::string& bytes, int cc, std::uint16_t port = 6160) {
    // The default port 6160 is config_.udpPort.
    engine_.OnUdpData(bytes, Cc(cc), port);
  }
  // Registers `cc` on `line` and connects the link it makes.
  void Link(std::uint8_t cc, std::uint8_t line = 0,
            std::initializer_list<std::uint8_t> nodes = {}) {
    Datagram(Registration(cc, '1', line == 0 ? 0 : 250, nodes), cc);
    Connect(cc, line);
    links_.TakeSent(cc, line);
  }
  void FromLink(std::uint8_t cc, std::uint8_t line, const std::string& bytes) {
    engine_.OnLinkData(cc, line, bytes);
    // Each delivery is closed with EndBurst, as one burst of link data.
    engine_.EndBurst();
  }
  int Hellos() const {
    int n = 0;
    // Hellos are the datagrams broadcast to 255.255.255.255.
    for (const auto& d : udp_.sent) n += d.host == "255.255.255.255";
    return n;
  }
  void Turns(int n) {
    for (int i = 0; i < n; ++i) engine_.Turn();
  }

  ManualClock clock_{At(2024, 3, 5, 13, 30, 10), 1000};
  FakeLinks links_;
  FakeUdp udp_;
  FakeRecorder rec_;
  FakeFiles files_;
  std::vector<std::string> log_;
  std::vector<std::uint8_t> outcomes_;
  GatewayConfig config_;
  GatewayEngine engine_;
};

// --- the frame path ----------------------------------------------------------------------------

TEST_F(GatewayEngineTest, CcFramesAreRecordedForwardedWithControllerAndLineAndCounted) {
  Start();
  Link(7);
  Link(9, 1);
  links_.TakeSent(255, 0);
  rec_.frames.clear();
  // The frames are 38, 75 and 25 bytes long. The 25-byte one is too short and is skipped, and the
  // frames behind it are still parsed.
  FromLink(7, 0, CcFrame(38, 0x30) + CcFrame(75, 0x32) + CcFrame(25, 0x31));
  FromLink(9, 1, CcFrame(26, 0x33));

  ASSERT_EQ(rec_.frames.size(), 3u);  // the 25-byte frame is neither recorded nor forwarded
  EXPECT_EQ(rec_.frames[0].cc, 7);
  EXPECT_EQ(rec_.frames[2].cc, 9);
  EXPECT_EQ(rec_.frames[2].line, 0x02);
  const auto local = links_.TakeSent(255, 0);
  ASSERT_EQ(local.size(), 3u);
  // Each forwarded frame is 2 bytes longer: the controller number and the line byte follow it.
  // Example: a 38-byte frame becomes 40 bytes, with its length field reading 40 and byte 38
  // holding 7.
  const std::vector<std::pair<std::size_t, std::uint8_t>> want = {{40, 7}, {77, 7}, {28, 9}};
  for (std::size_t i = 0; i < local.size(); ++i) {
    const std::string& f = local[i];
    ASSERT_EQ(f.size(), want[i].first);
    EXPECT_EQ(U8(f, 0) | (U8(f, 1) << 8), static_cast<int>(f.size()));
    EXPECT_EQ(U8(f, 2), 0x80);
    EXPECT_EQ(U8(f, f.size() - 2), want[i].second);
    EXPECT_EQ(U8(f, 3), Xor(f));
  }
  EXPECT_EQ(U8(local[2], 27), 0x02);  // line byte of line 1
  EXPECT_EQ(engine_.TakeStatistic(7), 3u);
  // Taking the statistic resets it, so a second take reads 0.
  EXPECT_EQ(engine_.TakeStatistic(7), 0u);
}

TEST_F(GatewayEngineTest, LongestFrameKeepsItsControllerNumberOnTheWayToTheHub) {
  // A 65532-byte frame becomes 65534 bytes with its 2 trailing bytes. That still fits the 16-bit
  // length field.
  Start();
  Link(7);
  links_.TakeSent(255, 0);
  FromLink(7, 0, CcFrame(65532, 0x30));
  const auto local = links_.TakeSent(255, 0);
  ASSERT_EQ(local.size(), 1u);
  ASSERT_EQ(local[0].size(), 65534u);
  EXPECT_EQ(U8(local[0], 65532), 7);
  EXPECT_EQ(U8(local[0], 65533), 0);
  EXPECT_EQ(U8(local[0], 3), Xor(local[0]));
}

TEST_F(GatewayEngineTest, BytesBehindAShorterFrameReadZero) {
  Start();
  Link(7);
  std::string longer = CcFrame(40, 0x30);
  // Bytes 26 to 39 are filled with 0xEE, so any of them left over would show in the shorter frame
  // that follows.
  for (std::size_t i = 26; i < 40; ++i) SetByte(longer, i, 0xEE);
  rec_.frames.clear();
  FromLink(7, 0, longer + CcFrame(30, 0x31));
  ASSERT_EQ(rec_.frames.size(), 2u);
  // The recorder writes at least 38 bytes, so bytes 30 to 37 of the 30-byte record are padding and
  // must read 0.
  for (std::size_t i = 30; i < 38; ++i) EXPECT_EQ(U8(rec_.frames[1].bytes, i), 0) << i;
}

TEST_F(GatewayEngineTest, FramesFromTheHubGoToTheirControllerOnEveryConnectedLine) {
  Start();
  Link(7, 0, {21});
  Link(9, 1);  // line 0 of CC 9 never linked
  // The byte added by WithExtra names the target CC. Target 0 is routed by the node in byte 19,
  // and node 99, which no CC serves, goes nowhere.
  FromLink(255, 0, WithExtra(CcFrame(30, 0x40), 7));
  FromLink(255, 0, WithExtra(CcFrame(30, 0x41, {}, 21 << 8), 0));  // by the node in byte 19
  FromLink(255, 0, WithExtra(CcFrame(30, 0x42, {}, 99 << 8), 0));  // nobody serves node 99
  FromLink(255, 0, WithExtra(CcFrame(30, 0x43), 9));
  const auto to7 = links_.TakeSent(7, 0);
  ASSERT_EQ(to7.size(), 2u);
  // On the way to a controller the trailing bytes are removed, so the frame is 30 bytes again.
  // Byte 2 is cleared, byte 16 becomes 3, byte 17 becomes the own node 200, and the check byte is
  // recomputed.
  for (const auto& f : to7) {
    EXPECT_EQ(f.size(), 30u);
    EXPECT_EQ(U8(f, 2), 0);
    EXPECT_EQ(U8(f, 16), 3);
    EXPECT_EQ(U8(f, 17), 200);
    EXPECT_EQ(U8(f, 3), Xor(f));
  }
  EXPECT_EQ(U8(to7[1], 22), 0x41);
  const auto to9 = links_.TakeSent(9, 1);
  ASSERT_EQ(to9.size(), 1u);
  EXPECT_EQ(U8(to9[0], 22), 0x43);

  rec_.frames.clear();
  // This frame is recorded once but not sent to CC 7.
  std::string fc = CcFrame(30, 0x44, {}, 0x00FC, 0x00FC);
  SetByte(fc, 23, 0xFF);
  FromLink(255, 0, WithExtra(fc, 7));
  EXPECT_EQ(rec_.frames.size(), 1u);
  EXPECT_TRUE(links_.TakeSent(7, 0).empty());
}

// A hub client cannot steer the gateway's own link: frames for target 255 go nowhere, and a
// keep-alive switch naming it is logged and ignored.
TEST_F(GatewayEngineTest, HubClientsCannotSteerTheLocalLink) {
  Start();
  Link(7, 0, {21});
  links_.TakeSent(255, 0);
  // Frames for target 255 are dropped, and a control frame that maps node 22 to sender 255 does
  // not make a node-addressed frame reach the local link.
  FromLink(255, 0, WithExtra(CcFrame(30, 0x40), 255));
  std::string control = CcFrame(29, 0xA4, {0x21, 22, 0});  // maps node 22 to the sender: 255
  FromLink(255, 0, WithExtra(control, 255));
  FromLink(255, 0, WithExtra(CcFrame(30, 0x41, {}, 22 << 8), 0));
  FromLink(255, 0, WithExtra(CcFrame(27, 254, {1}), 255));
  EXPECT_TRUE(links_.TakeSent(255, 0).empty());
  EXPECT_EQ(links_.at(255, 0).state, LinkState::kConnected);
  // The keep-alive switch naming CC 255 left the local link's 2000 ms keep-alive time and its
  // connection as they were.
  EXPECT_EQ(links_.at(255, 0).settings.keepAliveTime, std::chrono::milliseconds(2000));
  EXPECT_EQ(log_.back(), "Keep-alive switch for CC-Nr. 255 line 0: local link, ignored");

  // A switch with argument 0 from CC 7 is logged as "short", and the link is left disconnected.
  FromLink(7, 0, CcFrame(27, 254, {0}));
  EXPECT_EQ(log_.back(), "Keep-alive switch for CC-Nr. 7 line 0: short");
  EXPECT_EQ(links_.at(7, 0).state, LinkState::kDisconnected);

  // A flood of switches gets a bounded number of lines and one that counts the rest.
  clock_.advanceMs(1001);
  log_.clear();
  std::string flood;
  for (int i = 0; i < 50; ++i) flood += CcFrame(27, 254, {0});
  FromLink(7, 0, flood);
  EXPECT_EQ(log_.size(), GatewayEngine::kKeepAliveLinesPerSecond);
  clock_.advanceMs(1001);
  // The count of left-out lines appears only at a Turn after the next second has begun.
  Turns(1);
  EXPECT_EQ(log_.back(), "Keep-alive switch lines left out: 40");
}

TEST_F(GatewayEngineTest, BlockedLocalLinkDropsWholeFramesAndCountsThemInOneLine) {
  Start();
  Link(7);
  links_.TakeSent(255, 0);
  // With room 50, the first 40-byte frame leaves 10 bytes, so the second and third frames are
  // refused whole. All three are still recorded.
  links_.at(255, 0).room = 50;
  rec_.frames.clear();
  FromLink(7, 0, CcFrame(40, 0x30) + CcFrame(40, 0x31) + CcFrame(40, 0x32));
  EXPECT_EQ(rec_.frames.size(), 3u);
  ASSERT_EQ(links_.TakeSent(255, 0).size(), 1u);
  links_.at(255, 0).room = SIZE_MAX;
  // A ready report after the block logs the dropped frames as one line with their count. With the
  // room restored, the next frame passes.
  engine_.OnLinkReady(255, 0, false);
  EXPECT_EQ(log_.back(), "Send blocked to CC-Nr. 255 line 0: 2 frames dropped");
  FromLink(7, 0, CcFrame(40, 0x33));
  EXPECT_EQ(links_.TakeSent(255, 0).size(), 1u);
}

TEST_F(GatewayEngineTest, ControllerThatDiesMidFrameStartsCleanAfterReconnecting) {
  Start();
  Link(7);
  rec_.frames.clear();
  // Only 33 of the 60 bytes arrive before the controller disconnects.
  FromLink(7, 0, CcFrame(60, 0x30).substr(0, 33));
  engine_.OnLinkDisconnected(7, 0);
  links_.at(7, 0).state = LinkState::kDisconnected;
  Connect(7, 0);
  FromLink(7, 0, CcFrame(40, 0x31));
  ASSERT_EQ(rec_.frames.size(), 1u);
  EXPECT_EQ(U8(rec_.frames[0].bytes, 22), 0x31);
  // The half frame was thrown away on disconnect. The new frame is parsed from its own first byte
  // and carries no error mark.
  EXPECT_EQ(U8(rec_.frames[0].bytes, 4), 0);  // no error mark
}

TEST_F(GatewayEngineTest, DatagramWithHalfAFrameGivesOneProtocolErrorRecord) {
  Start();
  rec_.frames.clear();
  // The datagram holds one whole frame and 20 bytes of the next. The tail does not carry over into
  // the following datagram.
  Datagram(CcFrame(30, 0x30) + CcFrame(30, 0x31).substr(0, 20), 50);
  Datagram(CcFrame(30, 0x32), 50);
  ASSERT_EQ(rec_.frames.size(), 3u);
  EXPECT_EQ(U8(rec_.frames[0].bytes, 22), 0x30);
  EXPECT_EQ(U8(rec_.frames[1].bytes, 0), 0);  // length 0
  // The tail gives one record with length 0 and 0x80 in byte 4.
  EXPECT_EQ(U8(rec_.frames[1].bytes, 4), 0x80);
  EXPECT_EQ(U8(rec_.frames[2].bytes, 22), 0x32);
  // A record made from a datagram has bit 0x01 set in its line field.
  EXPECT_EQ(rec_.frames[2].line & 0x01, 0x01);
}

// A clock whose tick moves 60 ms at every read: a burst ends after a few frames.
class SteppingClock final : public Clock {
 public:
  double now() const override { return 46000.5; }
  // tick_ is mutable because tick() is const. Each read adds 60 ms while now() stands still.
  std::uint32_t tick() const override { return tick_ += 60; }

 private:
  mutable std::uint32_t tick_ = 0;
};

class GatewayBurstTest : public GatewayEngineTest {
 protected:
  GatewayBurstTest() : GatewayEngineTest(&stepping_) {}
  // The clock is static because the base constructor hands it to engine_ before any non-static
  // member of this class would exist. Being static, its tick keeps counting across the tests that
  // use it.
  static SteppingClock stepping_;
};
SteppingClock GatewayBurstTest::stepping_;

TEST_F(GatewayBurstTest, FramesLeftAfterABurstAreTakenAtTheNextTurn) {
  Start();
  Link(7);
  rec_.frames.clear();
  std::string many;  // the clock is read every kClockEvery frames
  // Six clock reads at 60 ms each are enough to end a burst before all frames are taken. Remaining
  // frames must be taken by Turns.
  const std::size_t count = 6 * GatewayEngine::kClockEvery;
  for (std::size_t i = 0; i < count; ++i) many += CcFrame(30, static_cast<std::uint8_t>(0x30 + i));
  FromLink(7, 0, many);
  EXPECT_LT(rec_.frames.size(), count);
  Turns(10);
  EXPECT_EQ(rec_.frames.size(), count);
}

TEST_F(GatewayBurstTest, FramesOfManyBurstsAreRecordedAndForwardedOnceInOrderWithTheirChecksums) {
  Start();
  Link(7);
  links_.TakeSent(255, 0);
  rec_.frames.clear();
  // Frames of many lengths, every fifth with extra bytes of its own (line 1), each numbered.
  std::vector<std::string> frames;  // as they must be recorded, extra bytes taken off
  std::vector<std::uint8_t> lines;
  std::string stream;
  // The extra 3 leaves a last burst that is not full.
  const std::size_t count = 5 * GatewayEngine::kClockEvery + 3;
  for (std::size_t i = 0; i < count; ++i) {
    // Lengths cycle through 26 to 70. The index goes into two payload bytes, so frames swapped or
    // duplicated show up.
    const std::string f = CcFrame(static_cast<std::uint16_t>(26 + i % 45), 0x30,
                                  {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
    const bool extra = i % 5 == 0;
    frames.push_back(f);
    lines.push_back(extra ? 1 : 0);
    stream += extra ? WithExtra(f, 99, 1) : f;
  }
  FromLink(7, 0, stream);
  Turns(20);

  ASSERT_EQ(rec_.frames.size(), count);
  const auto local = links_.TakeSent(255, 0);
  ASSERT_EQ(local.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& want = frames[i];
    // Records are at least 38 bytes, so only the frame's own length is compared.
    const std::string recorded = rec_.frames[i].bytes.substr(0, want.size());
    EXPECT_EQ(U8(recorded, 0) | (U8(recorded, 1) << 8), static_cast<int>(want.size())) << i;
    EXPECT_EQ(U8(recorded, 2), 0) << i;
    EXPECT_EQ(U8(recorded, 3), Xor(recorded)) << i;  // over the reception time it carries
    // The record differs from the input only in bytes 0 to 15, where the check byte and reception
    // time live.
    EXPECT_EQ(recorded.substr(16), want.substr(16)) << i;
    EXPECT_EQ(rec_.frames[i].cc, 7) << i;
    EXPECT_EQ(rec_.frames[i].line, lines[i]) << i;
    // On the local link: the frame as recorded, with the controller number and line behind it.
    EXPECT_EQ(local[i], WithExtra(recorded, 7, lines[i])) << i;
  }
}

// --- discovery and links -------------------------------------------------------------------

TEST_F(GatewayEngineTest, RegistrationRepliesMapsNodesAndMakesTheLinkOnce) {
  Start();
  udp_.sent.clear();
  // A '0' registration names nodes 21 and 22. The engine answers with a 29-byte '1' datagram sent
  // to the hub port 6162.
  Datagram(Registration(7, '0', 0, {21, 22, 0}), 7);
  ASSERT_EQ(udp_.sent.size(), 1u);
  EXPECT_EQ(udp_.sent[0].host, Cc(7));
  EXPECT_EQ(udp_.sent[0].port, 6162);
  EXPECT_EQ(udp_.sent[0].bytes.size(), 29u);
  EXPECT_EQ(U8(udp_.sent[0].bytes, 26), '1');
  EXPECT_EQ(engine_.GetCCOfNode(21), 7);
  EXPECT_EQ(engine_.GetNodeFlags(22), 1);
  // Because nodes were named, CC 7 gets flag 0 and node 22 gets flag 1.
  EXPECT_EQ(engine_.GetNodeFlags(7), 0);  // a node was named: not the CC itself
  EXPECT_EQ(links_.at(7, 0).settings.host, Cc(7));
  EXPECT_EQ(links_.at(7, 0).settings.port, 6161);
  // The link uses the CC's address and canPort 6161, and is connected once.
  EXPECT_EQ(links_.at(7, 0).connects, 1);
  Connect(7, 0);
  const auto poll = links_.TakeSent(7, 0);
  ASSERT_EQ(poll.size(), 1u);  // the registration poll at the first ready-to-send
  EXPECT_EQ(U8(poll[0], 26), '0');
  // The poll carries sub-command '0' and the CC number in byte 19.
  EXPECT_EQ(U8(poll[0], 19), 7);

  // Registering again reconfigures nothing and disconnects nothing. The datagram is still recorded
  // with CC 7.
  Datagram(Registration(7, '1', 0, {21, 22}), 7);
  EXPECT_EQ(rec_.frames.back().cc, 7);  // a datagram from a linked CC's address carries its number
  EXPECT_EQ(links_.at(7, 0).configures, 1);
  EXPECT_EQ(links_.at(7, 0).disconnects, 0);

  Datagram(Registration(9, '1', 250), 9);  // line 1 of CC 9
  EXPECT_EQ(links_.at(9, 1).connects, 1);
  EXPECT_FALSE(links_.Exists(9, 0));
  // Naming only zero nodes means the CC serves itself, so it gets flag 1.
  Datagram(Registration(7, '1', 0, {0, 0}), 7);
  EXPECT_EQ(engine_.GetNodeFlags(7), 1);  // nothing named: the CC serves itself
}

TEST_F(GatewayEngineTest, RegistrationsThatAreNotForThisGatewayAreIgnored) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string host;
    std::uint16_t port;
  };
  config_.subnet = 0x0A4D0000;  // 10.77.0.0/16
  config_.mask = 0xFFFF0000;
  const std::vector<Case> cases = {
      {"line marker 1", Registration(7, '1', 1), Cc(7), 6160},
      {"sub-command 4", Registration(7, '4'), Cc(7), 6160},
      {"byte 27 not 6", Registration(7, '1', 0, {}, 5), Cc(7), 6160},
      {"unconfigured CC", Registration(8, '1'), Cc(8), 6160},
      {"CC 255", Registration(255, '1'), Cc(7), 6160},
      {"wrong port", Registration(7, '1'), Cc(7), 7000},
      {"outside the subnet", Registration(7, '1'), "10.78.0.7", 6160},
      {"loopback sender", Registration(7, '1'), "127.0.0.1", 6160},
  };
  Start();
  for (const Case& c : cases) {
    engine_.OnUdpData(c.bytes, c.host, c.port);
    // Each rejected registration must leave only the local link.
    EXPECT_TRUE(links_.links.size() == 1) << c.what;  // only the local link
  }
  // Port 7000 was refused, but the hub port 6162 accepts registrations too.
  engine_.OnUdpData(Registration(7, '1'), Cc(7), 6162);  // the hub port is a registration port too
  EXPECT_TRUE(links_.Exists(7, 0));
}

TEST_F(GatewayEngineTest, MasterRegistrationMovesTheMasterMark) {
  Start();
  Datagram(Registration(7, '2'), 7);
  // Bit 2 marks the master. A later '3' registration from CC 9 takes it from CC 7.
  EXPECT_EQ(engine_.GetNodeFlags(7) & 2, 2);
  Datagram(Registration(9, '3'), 9);
  EXPECT_EQ(engine_.GetNodeFlags(7) & 2, 0);
  EXPECT_EQ(engine_.GetNodeFlags(9) & 2, 2);
  EXPECT_EQ(engine_.GetMasterCCAddress(), 0x0A4D0009u);
}

TEST_F(GatewayEngineTest, ControlFramesNodeRequestAnswerKeepAliveAndHello) {
  Start();
  Link(7);
  // A node request (0x20) for node 33 with 0x0500 puts node 5 in the header. Byte 16 is set to 1.
  std::string request = CcFrame(29, 0xA4, {0x20, 33, 0}, 0x0500);
  SetByte(request, 16, 1);
  FromLink(7, 0, request);
  EXPECT_EQ(engine_.GetCCOfNode(33), 7);
  auto answers = links_.TakeSent(7, 0);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(U8(answers[0], 26), 0x21);
  EXPECT_EQ(U8(answers[0], 28), 5);
  // The answer is 0x21 with 5 in byte 28, 252 in byte 18 and node 5 in byte 19.
  EXPECT_EQ(U8(answers[0], 18), 252);
  EXPECT_EQ(U8(answers[0], 19), 5);

  // A request whose third byte names node 5, not this gateway, is ignored and gets no answer.
  FromLink(7, 0, CcFrame(29, 0xA4, {0x20, 34, 5}));  // addressed to node 5: not ours
  EXPECT_EQ(engine_.GetCCOfNode(34), 0);
  EXPECT_TRUE(links_.TakeSent(7, 0).empty());
  // A 0x21 answer arriving from CC 7 also maps its node, here 35, to CC 7.
  FromLink(7, 0, CcFrame(29, 0xA4, {0x21, 35, 0}));
  EXPECT_EQ(engine_.GetCCOfNode(35), 7);

  const int hellos = Hellos();
  // A '/' control frame broadcasts one hello.
  FromLink(7, 0, CcFrame(29, 0xA4, {'/'}));
  EXPECT_EQ(Hellos(), hellos + 1);

  // Switch argument 1 sets the keep-alive time to 3600000 ms and leaves the link disconnected.
  FromLink(7, 0, CcFrame(27, 254, {1}));
  EXPECT_EQ(links_.at(7, 0).state, LinkState::kDisconnected);
  EXPECT_EQ(links_.at(7, 0).settings.keepAliveTime, std::chrono::milliseconds(3600000));
}

// --- supervision, rates, life cycle ----------------------------------------------------------

TEST_F(GatewayEngineTest, RatesAreStatesUntilLinkedThenFramesPerSecond) {
  Start();
  EXPECT_EQ(engine_.GetFrameRate(7, 0), -1);
  EXPECT_EQ(engine_.GetFrameRate(7, 1), -2);
  EXPECT_EQ(engine_.GetFrameRate(9, 1), -1);
  EXPECT_EQ(engine_.GetFrameRate(5, 0), -2);
  Link(7);
  std::string five;
  for (int i = 0; i < 5; ++i) five += CcFrame(30, 0x30);
  FromLink(7, 0, five);
  clock_.advanceMs(1250);
  Turns(1);
  // 5 frames × 1000 / 1250 ms gives 4.
  EXPECT_EQ(engine_.GetFrameRate(7, 0), 4);  // 5 frames in 1250 ms
}

TEST_F(GatewayEngineTest, DatagramsAreCountedOnControllerZeroLineZero) {
  Start();
  EXPECT_EQ(engine_.GetFrameRate(0, 0), -2);
  for (int i = 0; i < 7; ++i) Datagram(CcFrame(30, 0x30), 50);
  clock_.advanceMs(1250);
  Turns(1);
  // Counted from the not-configured state -2: the first two datagrams bring it to 0.
  EXPECT_EQ(engine_.GetFrameRate(0, 0), 4);
}

TEST_F(GatewayEngineTest, HelloAtEveryPassWhileAConfiguredCcHasNoLink) {
  Start();
  const int atInit = Hellos();
  EXPECT_EQ(atInit, 1);
  for (int pass = 0; pass < 3; ++pass) {
    // One pass takes a clock step of 2001 ms and then 514 Turns.
    clock_.advanceMs(2001);
    Turns(514);
  }
  // Each pass sends one hello while a configured CC lacks a link.
  EXPECT_EQ(Hellos(), atInit + 3);
}

TEST_F(GatewayEngineTest, HelloAtEverySixtySecondFailingPassWhenAllCcsHaveLinks) {
  config_.ccList = {};
  config_.ccList[7] = 1;
  Start();
  // Only CC 7 is configured, and its link never connects.
  Datagram(Registration(7, '1'), 7);  // its link stays connecting: every pass fails
  udp_.sent.clear();
  std::vector<int> at;
  for (int pass = 1; pass <= 63; ++pass) {
    clock_.advanceMs(2001);
    const int before = Hellos();
    Turns(514);
    if (Hellos() != before) at.push_back(pass);
  }
  // In 63 such passes, only pass 62 broadcasts a hello.
  EXPECT_EQ(at, std::vector<int>{62});
}

TEST_F(GatewayEngineTest, StopClosesEverythingAndInitRebuildsTheTables) {
  Start();
  Link(7, 0, {21});
  Datagram(Registration(9, '2'), 9);
  ASSERT_NE(engine_.GetMasterCCAddress(), 0u);
  // The recorder is made open so that the check that Stop closes it means something.
  rec_.open = true;
  engine_.Stop();
  EXPECT_FALSE(engine_.Closed());
  Turns(1);
  // Stop takes effect at the next Turn, not at the call.
  EXPECT_TRUE(engine_.Closed());
  EXPECT_EQ(engine_.State(), 0);
  EXPECT_FALSE(udp_.active[0] || udp_.active[1]);
  EXPECT_FALSE(rec_.open);
  EXPECT_FALSE(links_.Exists(7, 0));
  EXPECT_FALSE(links_.Exists(255, 0));
  EXPECT_EQ(engine_.GetCCOfNode(21), 0);
  EXPECT_EQ(engine_.GetCCOfNode(7), 0);
  EXPECT_EQ(engine_.GetMasterCCAddress(), 0u);
  // Rates are back to their configured states right away.
  EXPECT_EQ(engine_.GetFrameRate(7, 0), -1);  // at once, though no pass runs
  EXPECT_EQ(engine_.GetFrameRate(7, 1), -2);

  outcomes_.clear();
  Start();
  // After restarting, CC 7 maps to itself again without a new registration.
  EXPECT_EQ(engine_.GetCCOfNode(7), 7);
  EXPECT_TRUE(udp_.active[0] && udp_.active[1]);
}

TEST_F(GatewayEngineTest, InitWithoutCustomerStaysStoppedAndSendsNothing) {
  config_.customerSelected = false;
  // Outcome 5 without a customer: nothing is made and nothing is sent. The rates still read the
  // configuration.
  EXPECT_EQ(engine_.BeginInit(config_), 5);
  EXPECT_EQ(engine_.State(), 0);
  EXPECT_TRUE(links_.links.empty());
  EXPECT_TRUE(udp_.sent.empty());
  EXPECT_EQ(engine_.GetFrameRate(9, 1), -1);
}

TEST_F(GatewayEngineTest, LocalLinkThatFailsIsRetriedAndInitFinishesWhenItConnects) {
  ASSERT_EQ(engine_.BeginInit(config_), 0);
  links_.at(255, 0).state = LinkState::kDisconnected;
  // A refused local link reports outcome 5 and leaves the engine in state 1.
  engine_.OnConnectFailed(255, 0, 111, "Connection refused");
  EXPECT_EQ(outcomes_, std::vector<std::uint8_t>{5});
  EXPECT_EQ(engine_.State(), 1);
  Turns(5);
  // Five Turns inside the same 2 s bring no new attempt.
  EXPECT_EQ(links_.at(255, 0).connects, 1);
  clock_.advanceMs(2001);
  Turns(1);
  // After 2001 ms one retry is made.
  EXPECT_EQ(links_.at(255, 0).connects, 2);
  Connect(255, 0);
  // When the local link connects, Init finishes in state 2 with both sockets open.
  EXPECT_EQ(engine_.State(), 2);
  EXPECT_TRUE(udp_.active[0] && udp_.active[1]);
  EXPECT_EQ(Hellos(), 1);  // at the end of Init: before it no UDP socket is open
}

TEST_F(GatewayEngineTest, UdpPortThatCannotBeOpenedFailsInitAndStops) {
  // The hub port cannot be bound, so Init fails with outcome 5.
  udp_.refusedPort = 6162;
  ASSERT_EQ(engine_.BeginInit(config_), 0);
  Connect(255, 0);
  EXPECT_EQ(outcomes_, std::vector<std::uint8_t>{5});
  // A failed Init is the customer routine's to report: the gateway's log has no line of it.
  EXPECT_EQ(log_.back().rfind("Connected to CC-Nr. 255", 0), 0u) << log_.back();
  Turns(1);
  // The next Turn closes everything, including the local link.
  EXPECT_TRUE(engine_.Closed());
  EXPECT_FALSE(udp_.active[0]);
  EXPECT_FALSE(links_.Exists(255, 0));
}

TEST_F(GatewayEngineTest, TurnStatisticsUseTheTurnsOwnSums) {
  Start();
  clock_.advanceMs(4);
  // Two turns of 4 and 2 ms each. Statistic 0 reads 2, 3 reads 4, 4 reads 6 and 5 reads 2.
  engine_.EndTurn(clock_.tick());
  clock_.advanceMs(2);
  engine_.EndTurn(clock_.tick());
  EXPECT_EQ(engine_.TakeStatistic(0), 2u);
  EXPECT_EQ(engine_.TakeStatistic(3), 4u);
  // 3000 is the mean of 4 and 2 ms, times 1000.
  EXPECT_EQ(engine_.TakeStatistic(6), 3000u);
  EXPECT_EQ(engine_.TakeStatistic(4), 6u);
  EXPECT_EQ(engine_.TakeStatistic(5), 2u);
  clock_.advanceMs(1);
  engine_.EndTurn(clock_.tick());
  // The earlier take reset the sums, so a single 1 ms turn gives 1000.
  EXPECT_EQ(engine_.TakeStatistic(6), 1000u);
}

// --- highest TAN, destination names, time ----------------------------------------------------

// A command-16 frame from CC `cc` for node `node` with TAN `tan`.
std::string TanFrame(std::uint8_t node, std::uint32_t tan) {
  // The TAN's three low bytes follow the node, high byte first. The uint8_t casts keep only bits 0
  // to 23.
  return CcFrame(32, 16,
                 {0, 0, node, static_cast<std::uint8_t>(tan >> 16),
                  static_cast<std::uint8_t>(tan >> 8), static_cast<std::uint8_t>(tan)});
}

TEST(GatewayFrames, EveryCommandWithATanFieldPassesTheQuickTest) {
  // Any frame in which FrameTan finds a TAN must have a command that MayCarryTan allows, so the
  // quick test skips no frame that carries a TAN.
  for (int command = 0; command < 256; ++command) {
    for (const std::uint8_t sub : {std::uint8_t{0}, std::uint8_t{'1'}, std::uint8_t{'3'}}) {
      auto f = std::make_unique<canmsg40_stuct>();
      f->setCommand(static_cast<std::uint8_t>(command));
      f->b[26] = sub;
      if (gwframe::FrameTan(*f)) {
        EXPECT_TRUE(gwframe::MayCarryTan(static_cast<std::uint8_t>(command))) << command;
      }
    }
  }
}

TEST_F(GatewayEngineTest, HighestTanIsTrackedAndHandedBackAfterARestart) {
  config_.setTan = true;
  // The stored highest TAN 256 is loaded at Start.
  files_.stored[7] = 256;
  Start();
  Link(7, 0, {21});
  links_.TakeSent(7, 0);
  FromLink(7, 0, TanFrame(21, 80));
  auto sent = links_.TakeSent(7, 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(U8(sent[0], 22), 153);
  EXPECT_EQ(U8(sent[0], 26), '!');
  // TAN 80 lies below the stored 256. The engine answers with command 153, sub-command '!', and
  // 256 as 0x00 0x01 0x00. The highest TAN stays 256 and nothing is saved.
  EXPECT_EQ(sent[0].substr(27, 3), std::string("\x00\x01\x00", 3));
  EXPECT_EQ(engine_.GetMaxTan(7), 256u);
  EXPECT_EQ(files_.saves, 0);

  struct Step {
    std::uint32_t tan;
    double days;  // the clock moves on this much before the frame
    std::uint32_t expect;
  };
  // 0xFF0005 is near the top of 24 bits, so TAN 100 counts as a wrap round.
  files_.stored[7] = 0xFF0005;
  outcomes_.clear();
  engine_.Stop();
  Turns(1);
  Start();
  Link(7, 0, {21});
  const Step steps[] = {
      {100, 0, 100},        // wrap round near the top
      {70000, 1, 100},      // within 7 days only below 65535
      {60000, 0, 60000},    //
      {70000, 6.5, 70000},  // 7.5 days after the wrap
  };
  for (const Step& s : steps) {
    // now() counts days here, so s.days moves the clock by whole or half days.
    clock_.setNow(clock_.now() + s.days);
    FromLink(7, 0, TanFrame(21, s.tan));
    EXPECT_EQ(engine_.GetMaxTan(7), s.expect) << s.tan;
  }
  // Node 22 is not served by CC 7, so its TAN is ignored.
  FromLink(7, 0, TanFrame(22, 80000));  // node 22 is not served by CC 7
  EXPECT_EQ(engine_.GetMaxTan(7), 70000u);
  EXPECT_EQ(files_.stored[7], 70000u);

  // A datagram from an address no link was made for comes from CC 0, the entry of the nodes
  // that no CC serves.
  Datagram(TanFrame(99, 4321), 50);
  EXPECT_EQ(engine_.GetMaxTan(0), 4321u);
  EXPECT_EQ(files_.stored[0], 4321u);
}

TEST_F(GatewayEngineTest, RestartedNumberingGetsTheStoredTanBackOnlyWhenBelowIt) {
  struct Case {
    std::uint32_t stored;
    std::uint32_t tan;
    bool answered;
  };
  // 50 below a stored 100 is answered. Equal and higher TANs are not, and neither is 256 below a
  // stored 300. The highest TAN is the larger of the two in every case.
  const Case cases[] = {{100, 50, true}, {100, 100, false}, {200, 255, false}, {300, 256, false}};
  config_.setTan = true;
  for (const Case& c : cases) {
    files_.stored[7] = c.stored;
    outcomes_.clear();
    // Each case restarts the engine so that it loads its own stored value.
    engine_.Stop();
    Turns(1);
    Start();
    Link(7, 0, {21});
    links_.TakeSent(7, 0);
    FromLink(7, 0, TanFrame(21, c.tan));
    const auto sent = links_.TakeSent(7, 0);
    EXPECT_EQ(sent.size(), c.answered ? 1u : 0u) << c.stored << " " << c.tan;
    EXPECT_EQ(engine_.GetMaxTan(7), std::max(c.stored, c.tan)) << c.tan;
  }
}

std::string NameRequest(std::uint32_t dest) {
  // Sub-command '@' carries four bytes (1 to 4) that come back at bytes 27 to 30, then the
  // destination in three bytes, high byte first. The answer carries 0x05 and 0x17 in bytes 19 and
  // 20.
  std::string f = CcFrame(34, 153,
                          {'@', 1, 2, 3, 4, static_cast<std::uint8_t>(dest >> 16),
                           static_cast<std::uint8_t>(dest >> 8), static_cast<std::uint8_t>(dest)},
                          0x0517, 0x0001);
  return f;
}

TEST_F(GatewayEngineTest, DestinationNamesAnswered) {
  struct Case {
    std::uint32_t dest;
    std::string name;  // in the file; empty: not there
    std::string want;
  };
  const std::string utf8Tail =
      std::string(239, 'a') + "\xC3\xA9";  // 241 bytes, the last char split at 240
  const std::vector<Case> cases = {
      {0xABCD, "", "#00ABCD"},
      {12, "Lab 3", "Lab 3"},
      {13, std::string(300, 'x'), std::string(240, 'x')},
      {14, utf8Tail, std::string(239, 'a')},
  };
  for (const Case& c : cases) {
    if (!c.name.empty()) files_.destinations[c.dest] = c.name;
  }
  Start();
  Link(7);
  for (const Case& c : cases) {
    FromLink(7, 0, NameRequest(c.dest));
    const auto sent = links_.TakeSent(7, 0);
    ASSERT_EQ(sent.size(), 1u) << c.dest;
    const std::string& a = sent[0];
    // The answer is 31 bytes before the name, then the name, then a zero byte.
    EXPECT_EQ(a.size(), 32 + c.want.size());
    EXPECT_EQ(a.substr(31, c.want.size()), c.want);
    EXPECT_EQ(U8(a, a.size() - 1), 0);
    EXPECT_EQ(U8(a, 22), 154);
    EXPECT_EQ(U8(a, 19), 0x05);
    EXPECT_EQ(U8(a, 20), 0x17);
    EXPECT_EQ(a.substr(27, 4), "\x01\x02\x03\x04");
  }
  // When destinations are not loaded, the request gets no answer.
  files_.destinationsLoaded = false;
  FromLink(7, 0, NameRequest(12));
  EXPECT_TRUE(links_.TakeSent(7, 0).empty());
}

TEST_F(GatewayEngineTest, TimeAtTheTopOfTheHourAndAtConnect) {
  config_.setClock = true;
  // Starting at 13:59:58, the first Turn sends the time frame due from the connect.
  clock_.setNow(At(2024, 3, 5, 13, 59, 58));
  Start();
  Link(7);
  Turns(1);  // the connect's own time frame
  links_.TakeSent(7, 0);
  clock_.setNow(At(2024, 3, 5, 14, 0, 0));
  Turns(3);
  auto sent = links_.TakeSent(7, 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(U8(sent[0], 22), 169);
  // Command 169 with year, month, day, hour and minute as BCD: 24, 03, 05, 14, 00.
  EXPECT_EQ(sent[0].substr(27, 5), std::string("\x24\x03\x05\x14\x00", 5));

  clock_.setNow(At(2024, 3, 5, 10, 17, 25));
  // CC 9 connects at 10:17:25, so its frame shows minute 0x17.
  Datagram(Registration(9, '1', 250), 9);
  Connect(9, 1);
  links_.TakeSent(9, 1);
  Turns(2);
  sent = links_.TakeSent(9, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(U8(sent[0], 31), 0x17);
  // At 10:18:00 one more frame follows, and one second later none.
  clock_.setNow(At(2024, 3, 5, 10, 18, 0));
  Turns(2);
  sent = links_.TakeSent(9, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(U8(sent[0], 31), 0x18);
  clock_.setNow(At(2024, 3, 5, 10, 18, 1));
  Turns(2);
  EXPECT_TRUE(links_.TakeSent(9, 1).empty());
  // The hub never gets time frames.
  EXPECT_TRUE(links_.TakeSent(255, 0).empty());  // never to the hub
}

// A clock that stands before 2007 (a flat real-time clock battery) would set every controller's
// clock wrong: the frame waits, said once, and goes once the clock is right.
TEST_F(GatewayEngineTest, AClockBefore2007NeverReachesTheControllers) {
  config_.setClock = true;
  // With the clock at 2000, no time frame goes out, whether at the connect or on the hour.
  clock_.setNow(At(2000, 1, 1, 0, 0, 0));
  Start();
  Link(7);
  Turns(3);
  clock_.setNow(At(2000, 1, 1, 1, 0, 0));
  Turns(3);
  EXPECT_TRUE(links_.TakeSent(7, 0).empty());
  // The held-back frame is logged once, not at every Turn.
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                          [](const std::string& l) { return l.starts_with("Time sync held back"); }),
            1);

  // Once the clock is right, every frame sent carries the current time. A log line reports the
  // clock as right.
  clock_.setNow(At(2024, 3, 5, 14, 0, 0));
  Turns(3);
  // The frame due since the connect, and the hour's own.
  const auto sent = links_.TakeSent(7, 0);
  ASSERT_FALSE(sent.empty());
  for (const std::string& frame : sent)
    EXPECT_EQ(frame.substr(27, 5), std::string("\x24\x03\x05\x14\x00", 5));
  EXPECT_TRUE(log_.back().starts_with("Time sync: the clock")) << log_.back();
}

}  // namespace
}  // namespace vyr4
