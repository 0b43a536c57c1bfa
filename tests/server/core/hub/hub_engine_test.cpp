#include "server/core/hub/hub_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/can/can_stream.h"
#include "lib/time/datetime.h"
#include "server/core/hub/hub_can.h"
#include "tests/server/core/hub/fake_hub_link.h"
#include "tests/server/core/hub/hub_test_util.h"

namespace vyr4 {
namespace {

using hubtest::Bytes;
using hubtest::FakeHubLink;
using hubtest::Wire;

std::string Ask(int n) {
  return Wire(n, 1, 254);
}

// A CAN frame as the gateway's link carries it: kind 0x80, `dataBytes` of data, then
// controller and line, checksum over bytes 4 to the end.
// With a sequence number, the first two data bytes carry it.
std::string CanStreamFrame(std::uint8_t command, std::size_t dataBytes, std::uint8_t cc = 3,
                           int sequence = -1) {
  const std::size_t total = 26 + dataBytes + 2;
  std::string f(total, '\0');
  f[0] = static_cast<char>(total & 0xFF);
  f[1] = static_cast<char>(total >> 8);
  f[2] = static_cast<char>(0x80);
  f[22] = static_cast<char>(command);
  for (std::size_t i = 0; i < dataBytes; ++i) f[26 + i] = static_cast<char>(i + 1);
  if (sequence >= 0) {
    f[26] = static_cast<char>(sequence & 0xFF);
    f[27] = static_cast<char>(sequence >> 8);
  }
  f[total - 2] = static_cast<char>(cc);
  f[total - 1] = 1;
  std::uint8_t x = 0;
  for (std::size_t i = 4; i < total; ++i) x ^= static_cast<std::uint8_t>(f[i]);
  f[3] = static_cast<char>(x);
  return f;
}

// How many hub frames of `out` carry the sequence numbers 0, 1, 2, ... without a gap (the
// count up to the first one out of order).
int FramesInOrder(const std::string& out) {
  int next = 0;
  for (std::size_t p = 0; p + 8 <= out.size();
       p +=
       8 + (static_cast<std::uint8_t>(out[p + 6]) | static_cast<std::uint8_t>(out[p + 7]) << 8)) {
    const int seq = static_cast<std::uint8_t>(out[p + 8 + 26]) |
                    static_cast<std::uint8_t>(out[p + 8 + 27]) << 8;
    if (seq != (next & 0xFFFF)) break;
    ++next;
  }
  return next;
}

class HubEngineTest : public testing::Test {
 protected:
  explicit HubEngineTest(HubQueueLimits queues = kQueues)
      : clock_(*encodeDateTime({2026, 1, 2, 3, 4, 5, 0}), 1000),
        engine_(hub_, can_, clock_,
                HubSinks{[this](const std::string& l) { memo1_.push_back(l); },
                         [this](const std::string& l) { memo2_.push_back(l); },
                         [this](const std::string& l) { log_.push_back(l); }},
                queues) {}

  // Queues of half a ring: the streams of these tests fill ring and queue.
  static constexpr HubQueueLimits kQueues{HubRing::kSize / 2, 4 * HubRing::kSize};

  void Feed(int n, const std::string& bytes) {
    engine_.HubDataIn(n, Bytes(bytes));
    engine_.RunCycle();
  }
  // The same for the gateway's stream on CAN peer 1.
  std::size_t PumpCan(const std::string& stream, std::size_t at) {
    for (int idle = 0; idle < 3;) {
      const std::size_t room = std::min(engine_.CanReadLimit(1), stream.size() - at);
      if (room > 0) engine_.CanDataIn(1, Bytes(stream.substr(at, room)));
      at += room;
      engine_.RunCycle();
      idle = room == 0 ? idle + 1 : 0;
    }
    return at;
  }
  // Feeds `stream` from `at` as the listener would (no more than the read limit), running
  // cycles, until it is all in or the sender is paused; the new position.
  std::size_t Pump(int n, const std::string& stream, std::size_t at) {
    for (int idle = 0; idle < 3;) {
      const std::size_t room = std::min(engine_.HubReadLimit(n), stream.size() - at);
      if (room > 0) engine_.HubDataIn(n, Bytes(stream.substr(at, room)));
      at += room;
      engine_.RunCycle();
      idle = room == 0 ? idle + 1 : 0;
    }
    return at;
  }
  // Accepts connection n and answers the identify request with `type`.
  void Connect(int n, std::uint8_t type) {
    engine_.HubConnected(n);
    engine_.RunCycle();
    ASSERT_EQ(hub_.Take(n), Ask(n));
    Feed(n, Wire(0, 1, type));
  }

  // Host 1 (kind 6) subscribed to CAN code 42, client 2 of kind 6, and the gateway as CAN
  // peer 1.
  void ConnectHostSubscriberAndGateway() {
    Connect(1, 134);
    Connect(2, 6);
    hub_.Take(1);
    hub_.Take(2);
    Feed(1, Wire(0, 6, 134, "\x2a"));
    can_.connections = 1;
    engine_.CanConnected(1);
  }

  FakeHubLink hub_;
  FakeHubLink can_;
  ManualClock clock_;
  std::vector<std::string> memo1_, memo2_, log_;
  HubEngine engine_;
};

TEST_F(HubEngineTest, IdentificationHostMissingAndAskingTheLowestClient) {
  Connect(3, 28);
  EXPECT_EQ(engine_.GetConnectionType(3), 28);
  EXPECT_EQ(hub_.Take(3), Wire(3, 2, 28));  // no host of kind 28 yet
  EXPECT_EQ(log_.back(),
            "Vyr4xConnection established: ConnectionID: 3 IP: 127.0.0.1:40003 Typ: Scan");
  Connect(2, 28);
  hub_.Take(2);
  Connect(7, 156);
  EXPECT_EQ(hub_.Take(2), Ask(2));  // only the lowest client of the kind is asked again
  EXPECT_EQ(hub_.Take(3), "");
  EXPECT_EQ(hub_.Take(7), "");
  EXPECT_EQ(engine_.GetConnectionType(2), 28);  // asking again does not reset it
}

// Two host programs of one kind would each answer that kind's clients from their own data:
// the hub says so once, when the second one links, naming both.
TEST_F(HubEngineTest, ASecondHostOfOneKindIsSaidOnceWhenItLinks) {
  std::vector<std::string> said;
  const auto secondHostLines = [&] {
    said.clear();
    std::copy_if(log_.begin(), log_.end(), std::back_inserter(said),
                 [](const std::string& l) { return l.starts_with("Second host"); });
    return said.size();
  };
  Connect(4, 157);
  Connect(5, 156);  // another kind
  EXPECT_EQ(secondHostLines(), 0u);
  Connect(9, 157);
  ASSERT_EQ(secondHostLines(), 1u);
  EXPECT_EQ(said.back(),
            "Second host of one kind linked: ConnectionID: 9 IP: 127.0.0.1:40009 Typ: Scheduler - "
            "Host   first host: ConID: 4");
  Feed(9, Wire(0, 1, 157));  // the same host identifying again
  Feed(4, Wire(0, 1, 157));
  EXPECT_EQ(secondHostLines(), 1u);
  // The first goes and comes back beside the second.
  engine_.HubDisconnected(4, "gone");
  Connect(4, 157);
  ASSERT_EQ(secondHostLines(), 2u);
  EXPECT_TRUE(
      said.back().ends_with("ConnectionID: 4 IP: 127.0.0.1:40004 Typ: Scheduler - Host"
                            "   first host: ConID: 9"))
      << said.back();
}

TEST_F(HubEngineTest, RefusedIdentifyTimesOutAfterFiveSeconds) {
  engine_.HubConnected(4);
  engine_.RunCycle();
  Feed(4, Wire(0, 1, 0));
  Feed(4, Wire(0, 1, 254));
  EXPECT_EQ(engine_.GetConnectionType(4), 254);
  ASSERT_EQ(memo2_.size(), 2u);
  EXPECT_EQ(memo2_[0], "02.01.2026 03:04:05 Server DataIN-DROPPED! Reason/ID: 5/4");
  clock_.advanceMs(5000);
  engine_.RunCycle();
  EXPECT_TRUE(hub_.disconnected.empty());
  clock_.advanceMs(1);
  engine_.RunCycle();
  engine_.RunCycle();
  EXPECT_EQ(hub_.disconnected, std::set<int>{4});
  EXPECT_EQ(
      std::count(log_.begin(), log_.end(), "Connection-Check - unknown Connection-Type   ConID: 4"),
      1);
}

TEST_F(HubEngineTest, HostsAreAcceptedOnlyFromLoopback) {
  hub_.hosts[5] = "192.168.1.20";
  hub_.hosts[6] = "192.168.1.21";
  Connect(5, 134);
  EXPECT_EQ(hub_.disconnected, std::set<int>{5});
  EXPECT_EQ(engine_.GetConnectionType(5), 254);
  Connect(6, 6);  // a client may come from anywhere
  EXPECT_EQ(engine_.GetConnectionType(6), 6);
  EXPECT_FALSE(hub_.disconnected.count(6));
  EXPECT_TRUE(IsLoopbackAddress("127.0.0.1"));
  EXPECT_TRUE(IsLoopbackAddress("::ffff:127.1.2.3"));
  EXPECT_TRUE(IsLoopbackAddress("::1"));
  EXPECT_FALSE(IsLoopbackAddress("128.0.0.1"));
}

TEST_F(HubEngineTest, TheLastNumbersAreKeptForLocalPrograms) {
  struct Case {
    int taken;
    const char* host;
    bool accepted;
  };
  const int limit = kHubMaxConnections - kLoopbackReserve;
  const Case cases[] = {
      {limit - 1, "192.168.1.20", true},
      {limit, "192.168.1.20", false},
      {limit, "127.0.0.1", true},
      {kHubMaxConnections - 1, "::ffff:127.0.0.5", true},
      {kHubMaxConnections - 1, "::ffff:10.0.0.1", false},
  };
  for (const auto& c : cases) {
    hub_.connections = c.taken;
    EXPECT_EQ(engine_.HubConnectionRequest(c.host, 5000), c.accepted) << c.taken << " " << c.host;
  }
}

TEST_F(HubEngineTest, FloodsFromOnePeerWriteAFewLinesAndThenTheirCount) {
  hub_.hosts[1] = "192.168.1.9";
  Connect(1, 28);  // its first "established" line
  Connect(2, 156);
  engine_.HubConnected(3);  // never identifies
  engine_.RunCycle();
  const int flood = 500;
  std::string identifies, forged;
  for (int i = 0; i < flood; ++i) {
    identifies += Wire(0, 1, 28);
    forged += Wire(0, 3, 6, "posing as another kind");
  }
  for (int i = 0; i < flood; ++i) engine_.HubConnectionRequest("192.168.1.9", 40000 + i);
  Feed(1, identifies);
  Feed(1, forged);
  Feed(3, Wire(0, 3, 28, "not identified"));  // another peer's line is still written
  auto count = [](const std::vector<std::string>& v, const std::string& part) {
    return std::count_if(v.begin(), v.end(),
                         [&](auto& l) { return l.find(part) != std::string::npos; });
  };
  const auto burst = static_cast<long>(HubLineLimiter::kLineBurst);
  EXPECT_EQ(count(log_, "Connection-Request from: 192.168.1.9"), burst);
  EXPECT_EQ(count(log_, "Vyr4xConnection established: ConnectionID: 1 "), burst);
  EXPECT_EQ(count(memo2_, "DataIN-DROPPED! Reason/ID: 2/1"), burst);
  EXPECT_EQ(count(memo2_, "DataIN-DROPPED! Reason/ID: 1/3"), 1);
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kTrustDrops), flood + 1);  // all counted

  clock_.advanceMs(1000);
  engine_.RunCycle();
  const auto left = std::to_string(flood - burst);
  EXPECT_EQ(count(log_, "Repeated lines left out: " + left +
                            " x \"Connection-Request\" from 192.168.1.9"),
            1);
  EXPECT_EQ(count(log_, "Repeated lines left out: " + std::to_string(flood + 1 - burst) +
                            " x \"Vyr4xConnection established\" from 192.168.1.9"),
            1);
  EXPECT_EQ(memo2_.back(), "02.01.2026 03:04:06 Repeated lines left out: " + left +
                               " x \"Server DataIN-DROPPED!\" from 192.168.1.9");
}

TEST_F(HubEngineTest, HeaderErrorWritesMemoLineDiscardsRingAndConnectionStaysUsable) {
  Connect(1, 28);
  Connect(2, 156);
  hub_.Take(1);
  std::string bad = Wire(0, 3, 28, "abc");
  bad[1] ^= 0x55;
  engine_.HubDataIn(2, Bytes(Wire(1, 3, 156, "to one")));
  Feed(1, bad + Wire(0, 3, 28, "lost with the ring"));
  EXPECT_EQ(memo2_,
            std::vector<std::string>{"02.01.2026 03:04:05 Server DataIN-ERROR! ErrNr./ID: 10/1"});
  EXPECT_EQ(hub_.Take(1), Wire(1, 3, 156, "to one"));  // the other connection's frame went on
  hub_.Take(2);
  Feed(1, Wire(0, 3, 28, "again"));
  EXPECT_EQ(hub_.Take(2), Wire(1, 3, 28, "again"));
}

TEST_F(HubEngineTest, SplitAndCoalescedFrames) {
  Connect(1, 28);
  Connect(2, 156);
  hub_.Take(1);
  const std::string a = Wire(0, 3, 28, "first"), b = Wire(0, 3, 28, "second");
  Feed(1, a + b.substr(0, 3));
  EXPECT_EQ(hub_.Take(2), Wire(1, 3, 28, "first"));
  Feed(1, b.substr(3));
  EXPECT_EQ(hub_.Take(2), Wire(1, 3, 28, "second"));
}

TEST_F(HubEngineTest, TrustRulesDropAndCount) {
  Connect(1, 28);
  Connect(2, 6);
  Connect(3, 156);
  engine_.HubConnected(9);  // never identifies
  engine_.RunCycle();
  for (int n : {1, 2, 3, 9}) hub_.Take(n);
  memo2_.clear();
  Feed(9, Wire(0, 3, 28, "not identified"));
  Feed(1, Wire(2, 3, 156, "posing as the host"));
  Feed(1, Wire(0, 3, 6, "posing as another kind"));
  Feed(1, Wire(0, 3, 254, "broadcast to all"));
  EXPECT_EQ(memo2_.size(), 4u);
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kTrustDrops), 4);
  for (int n : {1, 2, 3, 9}) EXPECT_EQ(hub_.Take(n), "") << n;
  Feed(3, Wire(0, 3, 254, "host broadcast"));
  EXPECT_EQ(hub_.Take(9), Wire(0, 3, 254, "host broadcast"));
  EXPECT_EQ(hub_.Take(2), Wire(0, 3, 254, "host broadcast"));
  EXPECT_EQ(hub_.Take(3), Wire(0, 3, 254, "host broadcast") + Wire(0, 3, 254, "sendok"));
}

// `frames` numbered frames of about 1 KB: a host's broadcast to its clients of kind 28
// (156), or a client's (28) frames to its host, as it sends them (`conid` 0) or as the host
// gets them (stamped with the client's number).
std::string Numbered(int frames, std::uint8_t cltyp = 156, std::uint16_t conid = 0) {
  std::string stream;
  for (int i = 0; i < frames; ++i) {
    stream += Wire(conid, 3, cltyp, std::to_string(100000 + i) + std::string(1000, 'x'));
  }
  return stream;
}

// 500 KB: beyond the host's receive ring, a client's transmit ring and its queue together.
constexpr int kNumberedFrames = 500;

TEST_F(HubEngineTest, AClientWaitsForItsHostWhileTheHostKeepsReadingAndNothingIsLost) {
  Connect(1, 28);
  Connect(2, 156);
  for (int n : {1, 2}) hub_.Take(n);
  hub_.limit[2] = 0;  // reads nothing for a while
  const std::string stream = Numbered(kNumberedFrames, 28);
  std::size_t at = Pump(1, stream, 0);
  EXPECT_LT(at, stream.size());  // the client is paused with its frames in its receive ring
  EXPECT_EQ(engine_.HubReadLimit(1), 0u);
  EXPECT_FALSE(engine_.WorkPending());  // waiting is not busy
  // The host comes back: its ready-to-send lets the client go on.
  hub_.limit.erase(2);
  hub_.blocked.clear();
  engine_.HubReadyToSend(2);
  EXPECT_TRUE(engine_.WorkPending());
  at = Pump(1, stream, at);
  EXPECT_EQ(at, stream.size());
  EXPECT_TRUE(hub_.Take(2) == Numbered(kNumberedFrames, 28, 1)) << "frames lost or out of order";
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kTransmitDrops), 0);
}

// A host's frames for a client that reads nothing for a while (more than that client's ring
// holds) wait in the client's queue: the host is not held, its frames for another client and
// its CAN frames (card answers) behind them go on at once, and the waiting frames follow whole
// and in order, with those sent behind them, when the client reads again.
TEST_F(HubEngineTest, AHostsFramesForAClientThatIsBehindDoNotHoldItsFramesForTheOthers) {
  Connect(1, 20);
  Connect(2, 20);
  Connect(3, 148);
  for (int n : {1, 2, 3}) hub_.Take(n);
  can_.connections = 1;
  engine_.CanConnected(1);
  engine_.CanReadyToSend(1);
  hub_.limit[1] = 0;
  std::string plain = CanStreamFrame(57, 2).substr(0, 28);
  plain[0] = 28;
  plain[2] = 0;
  std::string stream, toOne, toTwo;
  int texts = 0;
  const auto text = [&](int to, const std::string& data) {
    const std::string f = Wire(static_cast<std::uint16_t>(to), 3, 148, data);
    stream += f;
    (to == 1 ? toOne : toTwo) += f;
    ++texts;
  };
  for (int i = 0; i < 150; ++i) text(1, "record " + std::to_string(i) + std::string(1000, 'r'));
  text(2, "answer");
  stream += Wire(0, 5, 148, plain);  // a card answer
  for (int i = 150; i < 170; ++i) text(1, "record " + std::to_string(i));
  text(2, "another answer");
  ASSERT_GT(toOne.size(), HubRing::kCapacity);

  EXPECT_EQ(Pump(3, stream, 0), stream.size());
  EXPECT_EQ(hub_.Take(2), toTwo);
  EXPECT_EQ(can_.Take(1).size(), 30u);
  EXPECT_EQ(hub_.Take(3).size(), texts * 14u);  // every "sendok" at once
  EXPECT_EQ(engine_.TransmitBacklog(1), toOne.size());
  hub_.limit.erase(1);
  hub_.blocked.clear();
  engine_.HubReadyToSend(1);
  EXPECT_TRUE(hub_.Take(1) == toOne) << "frames lost, doubled or out of order";
  EXPECT_EQ(engine_.TransmitBacklog(1), 0u);
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kTransmitDrops), 0);
}

// Ten clients of the user service ask and never read. The service's records for them fill
// their rings, then their queues or the queues' budget (one case each), and what finds no room
// is dropped for each of them alone, at once: no clock runs here, so nothing may wait for the
// slow-reader time. The service's link is never held: its answers to a client that reads and
// its card answers all go through, with every "sendok". Each drop is counted, each client's
// drops said once, and a client that reads at last gets whole frames in the order sent.
class HubEngineQueueBudget : public HubEngineTest,
                             public testing::WithParamInterface<HubQueueLimits> {
 protected:
  HubEngineQueueBudget() : HubEngineTest(GetParam()) {}
};

TEST_P(HubEngineQueueBudget, AFrameWithoutRoomIsDroppedForItsTargetAloneAndNeverHoldsTheHost) {
  constexpr int kNonReaders = 10, kRounds = 40;
  Connect(1, 148);
  Connect(2, 20);
  for (int n = 3; n < 3 + kNonReaders; ++n) Connect(n, 20);
  for (int n = 1; n < 3 + kNonReaders; ++n) hub_.Take(n);
  for (int n = 3; n < 3 + kNonReaders; ++n) hub_.limit[n] = 0;
  can_.connections = 1;
  engine_.CanConnected(1);
  engine_.CanReadyToSend(1);
  std::string card = CanStreamFrame(57, 2).substr(0, 28);
  card[0] = 28;
  card[2] = 0;
  std::string stream, toReader;
  std::map<int, std::string> toNonReader;
  int texts = 0;
  for (int r = 0; r < kRounds; ++r) {
    for (int n = 3; n < 3 + kNonReaders; ++n) {
      const std::string f = Wire(static_cast<std::uint16_t>(n), 3, 148,
                                 "record " + std::to_string(100 + r) + std::string(30000, 'r'));
      stream += f;
      toNonReader[n] += f;
      ++texts;
    }
    const std::string answer = Wire(2, 3, 148, "answer " + std::to_string(r));
    stream += answer + Wire(0, 5, 148, card);
    toReader += answer;
    ++texts;
  }

  ASSERT_EQ(Pump(1, stream, 0), stream.size()) << "the host's link was held";
  EXPECT_TRUE(hub_.Take(2) == toReader);
  EXPECT_EQ(can_.Take(1).size(), kRounds * 30u);
  EXPECT_EQ(hub_.Take(1).size(), texts * 14u);
  const int counted = engine_.Statistics().Take(HubStatistics::kTransmitDrops);
  int dropped = 0;
  for (int n = 3; n < 3 + kNonReaders; ++n) {
    SCOPED_TRACE(n);
    hub_.limit.erase(n);
    hub_.blocked.clear();
    engine_.HubReadyToSend(n);
    const std::string got = hub_.Take(n);
    const std::string& sent = toNonReader[n];
    const std::size_t frame = sent.size() / kRounds;
    EXPECT_GE(got.size(), HubRing::kCapacity - frame);  // at least what its ring held
    EXPECT_EQ(got.size() % frame, 0u);
    EXPECT_TRUE(got == sent.substr(0, got.size())) << "frames cut, doubled or out of order";
    dropped += kRounds - static_cast<int>(got.size() / frame);
    const std::string id = "ConID: " + std::to_string(n) + "/";
    EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                            [&](const std::string& l) {
                              return l.starts_with("Transmit ring full") &&
                                     l.find(id) != std::string::npos;
                            }),
              1);
  }
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(counted, dropped);
}

INSTANTIATE_TEST_SUITE_P(
    QueueFull, HubEngineQueueBudget,
    testing::Values(HubQueueLimits{192 * 1024, std::size_t{64} << 20},  // each queue fills
                    HubQueueLimits{std::size_t{1} << 20, std::size_t{1} << 20}));  // all do

// A host's broadcast read in large pieces passes on in large runs: straight to the sockets of
// clients with nothing queued, through the transmit ring for the rest. Whatever each client's
// socket takes (everything, a varying part, for a while nothing), every client gets
// every frame once and in order, and the host every "sendok".
// Queues that hold what a client that stalls for a while falls behind.
class HubEngineLargeQueues : public HubEngineTest {
 protected:
  HubEngineLargeQueues() : HubEngineTest({std::size_t{8} << 20, std::size_t{32} << 20}) {}
};

TEST_F(HubEngineLargeQueues, LargeRunsReachEveryClientOnceInOrderWhateverEachSocketTakes) {
  for (int n : {1, 2, 3}) Connect(n, 28);
  Connect(4, 156);
  for (int n : {1, 2, 3, 4}) hub_.Take(n);
  // Now and then a frame to client 1 alone ends a run and waits in its ring in front of the
  // next run.
  std::string stream, toAll;
  for (int i = 0; i < 600; ++i) {
    const std::string frame = Wire(i % 40 == 9 ? 1 : 0, 3, 156,
                                   std::to_string(i) + std::string(700 + (i % 11) * 350, 'b'));
    stream += frame;
    if (i % 40 != 9) toAll += frame;
  }
  auto allThere = [&] {
    return hub_.sent[1].size() >= stream.size() && hub_.sent[2].size() >= toAll.size() &&
           hub_.sent[3].size() >= toAll.size();
  };
  std::size_t at = 0;
  for (int round = 0; round < 100000 && (at < stream.size() || !allThere()); ++round) {
    hub_.limit[2] = static_cast<std::size_t>(round * 7919 % 40000);  // a varying part
    hub_.limit[3] = round % 50 < 10 ? 0 : 60000;                     // for a while nothing
    hub_.blocked.clear();
    for (int n : {1, 2, 3}) engine_.HubReadyToSend(n);
    const std::size_t chunk = std::min(engine_.HubReadLimit(4), stream.size() - at);
    if (chunk > 0) engine_.HubDataIn(4, Bytes(stream.substr(at, chunk)));
    at += chunk;
    engine_.RunCycle();
  }
  EXPECT_TRUE(hub_.Take(1) == stream) << "client 1: frames lost, doubled or out of order";
  for (int n : {2, 3}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(hub_.Take(n) == toAll) << "frames lost, doubled or out of order";
  }
  EXPECT_EQ(hub_.Take(4).size(), 600 * 14u);  // every "sendok"
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kTransmitDrops), 0);
}

// Two clients wait for one host that reads a few KB at a time. The one with the higher number
// gets its frame in at the first room the host makes, although the other always has more to
// send and the senders are walked by number: its frame arrives one ring behind, not after the
// whole flood. Nothing is lost for either.
TEST_F(HubEngineTest, SendersWaitingForOneTargetTakeTurns) {
  Connect(1, 28);
  Connect(2, 28);
  Connect(3, 156);
  for (int n : {1, 2, 3}) hub_.Take(n);
  hub_.limit[3] = 0;  // the host reads nothing for now
  std::string flood;
  // Frames as long as the other's: no room left over by one fits the other.
  for (int i = 0; i < 30000; ++i) flood += Wire(0, 3, 28, "flood");  // 390 KB
  std::size_t at = Pump(1, flood, 0);
  ASSERT_LT(at, flood.size());  // client 1 waits for the host
  Feed(2, Wire(0, 3, 28, "probe"));
  std::string host;
  const auto hostReads = [&](std::size_t bytes) {
    hub_.limit[3] = bytes;
    hub_.blocked.clear();
    engine_.HubReadyToSend(3);
    at = Pump(1, flood, at);
    host += hub_.Take(3);
  };
  hostReads(8 * 1024);
  hostReads(8 * 1024);
  hub_.limit.erase(3);
  for (int i = 0; i < 100 && at < flood.size(); ++i) hostReads(SIZE_MAX);
  hostReads(SIZE_MAX);
  ASSERT_EQ(at, flood.size());
  EXPECT_EQ(host.size(), flood.size() + Wire(0, 3, 28, "probe").size());
  EXPECT_LT(host.find("probe"), HubRing::kCapacity + 2 * 8 * 1024);
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kTransmitDrops), 0);
}

// Streams that mix frames the hub passes on together (same sender, type and address) with
// ones that end such a run: another address, a host's own text, an identification of a third
// connection, a frame cut by the chunk end or by the ring's end. A host that reads a few KB
// at a time gets every frame once, stamped and sealed, in the order sent.
TEST_F(HubEngineTest, EveryFrameArrivesOnceInOrderStampedWhateverTheChunksAndTheReader) {
  Connect(1, 28);
  Connect(2, 156);
  hub_.Take(1);
  std::string stream, expectedHost, expectedClient;
  for (int i = 0; i < 3000; ++i) {
    const std::string data = std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'r');
    stream += Wire(i % 50 == 7 ? 2 : 0, 3, 28, data);  // a client's number is always stamped
    expectedHost += Wire(1, 3, 28, data);
  }
  std::string hostStream;
  for (int i = 0; i < 300; ++i) {
    const std::string data = "to the client " + std::to_string(i);
    hostStream += Wire(1, 3, 156, data);
    expectedClient += Wire(1, 3, 156, data);
  }
  std::size_t at = 0, hostAt = 0;
  for (int round = 0; at < stream.size() || hostAt < hostStream.size(); ++round) {
    ASSERT_LT(round, 10000) << "stuck at " << at;
    hub_.limit[2] = 2500 + static_cast<std::size_t>(round % 7) * 300;  // reads a little
    hub_.blocked.clear();
    engine_.HubReadyToSend(2);
    if (round == 40) Connect(3, 28);  // the table changes in the middle of the stream
    const std::size_t chunk =
        std::min<std::size_t>({engine_.HubReadLimit(1), stream.size() - at,
                               1000 + static_cast<std::size_t>(round % 5) * 777});
    if (chunk > 0) engine_.HubDataIn(1, Bytes(stream.substr(at, chunk)));
    at += chunk;
    const std::size_t hostChunk = std::min<std::size_t>(hostStream.size() - hostAt, 150);
    if (hostChunk > 0) engine_.HubDataIn(2, Bytes(hostStream.substr(hostAt, hostChunk)));
    hostAt += hostChunk;
    engine_.RunCycle();
  }
  for (int round = 0; hub_.sent[2].size() < expectedHost.size() + 300 * 14 && round < 1000;
       ++round) {
    hub_.limit.erase(2);
    hub_.blocked.clear();
    engine_.HubReadyToSend(2);
    engine_.RunCycle();
  }
  // The host's stream holds the client's frames in order with its "sendok" replies between.
  std::string host = hub_.Take(2), clientFrames;
  const std::string sendok = Wire(1, 3, 156, "sendok");
  std::size_t sendoks = 0;
  for (std::size_t p = 0; p < host.size();) {
    const std::size_t size =
        8 + (static_cast<std::uint8_t>(host[p + 6]) | static_cast<std::uint8_t>(host[p + 7]) << 8);
    const std::string f = host.substr(p, size);
    if (f == sendok) {
      ++sendoks;
    } else {
      clientFrames += f;
    }
    p += size;
  }
  EXPECT_TRUE(clientFrames == expectedHost) << "client frames lost, doubled or out of order";
  EXPECT_EQ(sendoks, 300u);
  EXPECT_TRUE(hub_.Take(1) == expectedClient) << "host frames lost, doubled or out of order";
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kTransmitDrops), 0);
  EXPECT_TRUE(memo2_.empty());
}

// A host that reads nothing holds its client's frames for the slow-reader time, then loses
// those that do not fit it, alone, said once; once it has read all it kept it is waited for
// again.
TEST_F(HubEngineTest, AReaderStuckForTheSlowReaderTimeLosesOnlyItsOwnFramesAndIsLoggedOnce) {
  Connect(1, 28);
  Connect(2, 156);
  for (int n : {1, 2}) hub_.Take(n);
  hub_.limit[2] = 0;
  const std::string stream = Numbered(kNumberedFrames, 28);
  std::size_t at = Pump(1, stream, 0);
  clock_.advanceMs(kSlowReaderMs - 1);
  at = Pump(1, stream, at);
  EXPECT_LT(at, stream.size());  // still waiting
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kTransmitDrops), 0);
  clock_.advanceMs(1);
  at = Pump(1, stream, at);
  EXPECT_EQ(at, stream.size());
  const std::size_t kept = engine_.TransmitBacklog(2);
  const std::size_t frame = stream.size() / kNumberedFrames;
  EXPECT_EQ(kept % frame, 0u);  // whole frames only
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kTransmitDrops),
            static_cast<int>(kNumberedFrames - kept / frame));
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                          [](auto& l) { return l.starts_with("Transmit ring full"); }),
            1);
  // The host comes back: the kept frames leave whole, and it is an ordinary target again.
  hub_.limit.erase(2);
  hub_.blocked.clear();
  engine_.HubReadyToSend(2);
  EXPECT_EQ(hub_.Take(2), Numbered(kNumberedFrames, 28, 1).substr(0, kept));
  hub_.limit[2] = 0;
  EXPECT_LT(Pump(1, stream, 0), stream.size());  // waited for again, not dropped at once
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kTransmitDrops), 0);
}

// Stuck subscribers of one CAN stream hold it for the CAN wait once, all together, not one
// after another; a subscriber that reads gets every frame.
TEST_F(HubEngineTest, SeveralStuckSubscribersHoldTheGatewayForTheCanWaitOnce) {
  ConnectHostSubscriberAndGateway();
  Connect(3, 6);
  hub_.Take(3);
  Feed(2, Wire(0, 6, 6, "\x2a"));
  Feed(3, Wire(0, 6, 6, "\x2a"));
  hub_.limit[1] = hub_.limit[2] = 0;
  std::string burst;
  const int frames = 20000;
  for (int i = 0; i < frames; ++i) burst += CanStreamFrame(42, 4, 3, i);
  std::size_t at = PumpCan(burst, 0);
  EXPECT_LT(at, burst.size());
  clock_.advanceMs(kCanSlowReaderMs);
  at = PumpCan(burst, at);
  EXPECT_EQ(at, burst.size());
  EXPECT_EQ(FramesInOrder(hub_.Take(3)), frames);
}

TEST_F(HubEngineTest, BackPressureKeepsEveryByteAndTheIdentity) {
  Connect(1, 28);
  Connect(2, 156);
  hub_.Take(1);
  const std::string frame = Wire(0, 3, 28, std::string(60000, 'y'));
  std::string stream;
  for (int i = 0; i < 3; ++i) stream += frame;
  // The listener reads only what the ring can hold; nothing is dropped.
  std::size_t fed = 0;
  while (engine_.HubReadLimit(1) > 0 && fed < stream.size()) {
    const std::size_t n = std::min(engine_.HubReadLimit(1), stream.size() - fed);
    engine_.HubDataIn(1, Bytes(stream.substr(fed, n)));
    fed += n;
  }
  EXPECT_LT(fed, stream.size());
  EXPECT_EQ(engine_.HubReadLimit(1), 0u);
  engine_.RunCycle();
  EXPECT_TRUE(hub_.resumed.count(1));
  engine_.HubDataIn(1, Bytes(stream.substr(fed)));
  engine_.RunCycle();
  EXPECT_EQ(hub_.Take(2).size(), 3 * frame.size());
  EXPECT_EQ(engine_.GetConnectionType(1), 28);
}

TEST_F(HubEngineTest, ReusedNumberStartsClean) {
  Connect(5, 28);
  Connect(6, 156);
  hub_.Take(5);
  hub_.limit[5] = 0;
  Feed(6, Wire(5, 3, 156, "stale"));
  engine_.HubDataIn(5, Bytes(Wire(0, 3, 28, "half").substr(0, 9)));
  engine_.HubDisconnected(5, "gone");
  hub_.limit.erase(5);
  hub_.blocked.clear();
  EXPECT_EQ(engine_.GetConnectionType(5), 0);
  engine_.HubConnected(5);
  engine_.RunCycle();
  EXPECT_EQ(hub_.Take(5), Ask(5));  // nothing left over for the new connection
  Feed(5, Wire(0, 1, 28));
  EXPECT_TRUE(memo2_.empty());  // no half frame glued in front
  EXPECT_EQ(engine_.GetConnectionType(5), 28);
}

// Host 1 of this process (the user service, 148) follows the ends; client 5 logs in and
// goes, and a new client gets number 5.
TEST_F(HubEngineTest, AHostOfThisProcessLearnsWhereAConnectionEndedAndItsLateAnswerIsDropped) {
  hub_.hosts[2] = "192.168.1.20";
  engine_.HubConnected(2);
  EXPECT_EQ(engine_.AttachHost(2, 40002).channel, nullptr) << "not from this machine";
  engine_.HubConnected(1);
  engine_.RunCycle();
  EXPECT_EQ(engine_.AttachHost(1, 40009).channel, nullptr) << "not that link's port";
  const ConnectionEndsPort::Attachment a = engine_.AttachHost(1, 40001);
  ASSERT_NE(a.channel, nullptr);
  EXPECT_EQ(hub_.Take(1), Ask(1));
  Feed(1, Wire(0, 1, 148));
  EXPECT_EQ(engine_.AttachHost(1, 40001).channel, nullptr) << "identified: frames reached it";
  Connect(5, 28);
  hub_.Take(5);
  const std::string login = Wire(0, 10, 28, "ClID=1;login=Master;pwd=1;");
  Feed(5, login);
  const std::uint64_t ended = Ask(1).size() + login.size();  // all the hub gave host 1
  EXPECT_EQ(hub_.Take(1).size() + Ask(1).size(), ended);
  engine_.HubDisconnected(5, "gone");
  EXPECT_EQ(a.channel->NextEnd(), ended);
  Connect(5, 28);
  hub_.Take(5);

  // The answer the host made before it let go is dropped; the host still gets its "sendok".
  std::uint64_t sent = Wire(0, 1, 148).size();  // what host 1 sent: its identify answer
  const std::string late = Wire(5, 10, 148, "name=Master;");
  Feed(1, late);
  sent += late.size();
  EXPECT_EQ(hub_.Take(5), "");
  EXPECT_EQ(hub_.Take(1), Wire(5, 3, 148, "sendok"));
  // One more sent before the host let go, but read by the hub only after: dropped too.
  const std::string inFlight = Wire(5, 10, 148, "name=Master;");
  engine_.HubDataIn(1, Bytes(inFlight));
  sent += inFlight.size();
  std::vector<ConnectionEnd> ends;
  ASSERT_TRUE(a.channel->Take(ended, ends));
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].connection, 5);
  EXPECT_EQ(ends[0].count, 1u);
  EXPECT_EQ(ends[0].address, "127.0.0.1");
  a.channel->LetGo(5, ends[0].count, sent);
  engine_.RunCycle();
  EXPECT_EQ(hub_.Take(5), "");
  // What the host sends after letting go reaches the new connection.
  Feed(1, Wire(5, 10, 148, "name=Ann;"));
  EXPECT_EQ(hub_.Take(5), Wire(5, 10, 148, "name=Ann;"));
  // A host that does not follow the ends is routed as ever.
  Connect(6, 157);
  hub_.Take(6);
  Connect(7, 29);
  hub_.Take(7);
  engine_.HubDisconnected(7, "gone");
  Connect(7, 29);
  hub_.Take(7);
  Feed(6, Wire(7, 3, 157, "x"));
  EXPECT_EQ(hub_.Take(7), Wire(7, 3, 157, "x"));
  // The host's own end lets go of its channel: nothing more is placed in it.
  ends.clear();
  ASSERT_TRUE(a.channel->Take(EndChannel::kNone, ends));
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].count, 1u) << "number 7's first end";
  engine_.HubDisconnected(1, "gone");
  engine_.HubDisconnected(7, "gone");
  EXPECT_EQ(a.channel->NextEnd(), EndChannel::kNone);
}

// Host 6 is another process (not told of ends). Client 7 asks it and goes; until the number's
// new holder asks that host itself, what the host sends to number 7 is dropped, a run of such
// frames too, each with its "sendok".
TEST_F(HubEngineTest, AHostOfAnotherProcessNeverGivesANumbersNextHolderWhatTheEndedOneAsked) {
  Connect(6, 157);
  Connect(7, 29);
  Connect(8, 158);
  hub_.Take(6);
  hub_.Take(7);
  hub_.Take(8);
  Feed(7, Wire(0, 3, 29, "ScheduleReq=1;"));
  EXPECT_NE(hub_.Take(6), "");
  Feed(6, Wire(7, 3, 157, "first"));
  EXPECT_EQ(hub_.Take(7), Wire(7, 3, 157, "first"));
  hub_.Take(6);
  engine_.HubDisconnected(7, "gone");
  Connect(7, 29);
  hub_.Take(7);

  Feed(6, Wire(7, 3, 157, "late") + Wire(7, 3, 157, "later") + Wire(7, 3, 157, "latest"));
  EXPECT_EQ(hub_.Take(7), "");
  EXPECT_EQ(hub_.Take(6),
            Wire(7, 3, 157, "sendok") + Wire(7, 3, 157, "sendok") + Wire(7, 3, 157, "sendok"));
  // A host the ended connection never asked reaches the new one.
  Feed(8, Wire(7, 3, 158, "news"));
  EXPECT_EQ(hub_.Take(7), Wire(7, 3, 158, "news"));
  // Once the new holder has asked the host, its answers go through.
  Feed(7, Wire(0, 3, 29, "ScheduleReq=1;"));
  EXPECT_NE(hub_.Take(6), "");
  Feed(6, Wire(7, 3, 157, "yours"));
  EXPECT_EQ(hub_.Take(7), Wire(7, 3, 157, "yours"));
  hub_.Take(6);
  // The host's link goes and comes back (under another number): what its program still sends
  // for the ended asker is dropped, until the number's next holder asks it.
  engine_.HubDisconnected(7, "gone");
  engine_.HubDisconnected(6, "gone");
  Connect(9, 157);
  Connect(7, 29);
  hub_.Take(9);
  hub_.Take(7);
  Feed(9, Wire(7, 3, 157, "late, from the returned host"));
  EXPECT_EQ(hub_.Take(7), "");
  Feed(7, Wire(0, 3, 29, "ScheduleReq=1;"));
  hub_.Take(9);
  Feed(9, Wire(7, 3, 157, "hello"));
  EXPECT_EQ(hub_.Take(7), Wire(7, 3, 157, "hello"));
}

TEST_F(HubEngineTest, CanFramesReachSubscribersAndClientFramesReachThePeer) {
  Connect(1, 6);
  Connect(2, 6);
  Connect(3, 134);
  for (int n : {1, 2, 3}) hub_.Take(n);
  Feed(1, Wire(0, 6, 6, "\x2a"));
  Feed(3, Wire(0, 6, 134, "\xff"));
  can_.connections = 1;
  engine_.CanConnected(1);
  const std::string can = CanStreamFrame(42, 4);
  engine_.CanDataIn(1, Bytes(can + CanStreamFrame(43, 0)));
  engine_.RunCycle();
  const std::string to1 = hub_.Take(1), to3 = hub_.Take(3);
  EXPECT_EQ(hub_.Take(2), "");  // not subscribed
  ASSERT_EQ(to1.size(), 8 + can.size());
  EXPECT_EQ(to1.substr(0, 8), Wire(1, 5, 130, to1.substr(8)).substr(0, 8));
  EXPECT_EQ(to1[8 + 22], 42);
  EXPECT_EQ(to1[8 + can.size() - 2], 3);  // controller number kept
  EXPECT_EQ(to3.size(), 2 * 8 + can.size() + CanStreamFrame(43, 0).size());  // all codes

  // A client's CAN frame: blocked until the peer is ready to send, then kind 0x80.
  std::string plain = CanStreamFrame(50, 2).substr(0, 28);
  plain[0] = 28;
  plain[2] = 0;
  Feed(2, Wire(0, 5, 6, plain));
  EXPECT_EQ(can_.Take(1), "");
  engine_.CanReadyToSend(1);
  Feed(2, Wire(0, 5, 6, plain));
  const std::string out = can_.Take(1);
  ASSERT_EQ(out.size(), 30u);
  EXPECT_EQ(static_cast<std::uint8_t>(out[2]), 0x80);
  EXPECT_EQ(out[0], 30);
  // A frame whose length does not match its payload is dropped and noted.
  plain[0] = 100;
  Feed(2, Wire(0, 5, 6, plain));
  EXPECT_EQ(can_.Take(1), "");
  EXPECT_EQ(memo2_.size(), 1u);
}

TEST_F(HubEngineTest, TheGatewayLinkWaitsForASubscriberThatKeepsReading) {
  ConnectHostSubscriberAndGateway();
  engine_.CanReadyToSend(1);
  hub_.limit[1] = 0;
  std::string burst;
  const int frames = 20000;  // 760 KB of CAN frames
  for (int i = 0; i < frames; ++i) burst += CanStreamFrame(42, 4, 3, i);
  std::size_t at = PumpCan(burst, 0);
  EXPECT_LT(at, burst.size());  // the link is paused while the subscriber's ring is full
  EXPECT_EQ(engine_.CanReadLimit(1), 0u);
  // A client's CAN frame still reaches the gateway meanwhile.
  std::string plain = CanStreamFrame(50, 2).substr(0, 28);
  plain[0] = 28;
  plain[2] = 0;
  Feed(2, Wire(0, 5, 6, plain));
  EXPECT_EQ(can_.Take(1).size(), 30u);

  hub_.limit.erase(1);
  hub_.blocked.clear();
  engine_.HubReadyToSend(1);
  at = PumpCan(burst, at);
  EXPECT_EQ(at, burst.size());
  EXPECT_EQ(FramesInOrder(hub_.Take(1)), frames);  // every frame, in order
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kTransmitDrops), 0);
}

// A client keeps a CAN subscriber's ring full while the subscriber reads a few KB at a time:
// the gateway's frame, which cannot be held back for long, gets in at the first room the
// subscriber makes, ahead of the client's next frames, and nothing is dropped for anyone.
TEST_F(HubEngineTest, ACanFrameGetsTheRoomBeforeAClientThatKeepsTheSubscriberFull) {
  ConnectHostSubscriberAndGateway();
  engine_.CanReadyToSend(1);
  hub_.limit[1] = 0;  // the subscriber reads nothing for now
  std::string flood;
  for (int i = 0; i < 30000; ++i) flood += Wire(0, 3, 6, "flood");  // 390 KB to the host
  std::size_t at = Pump(2, flood, 0);
  ASSERT_LT(at, flood.size());  // the client waits for the host
  const std::string frame = CanStreamFrame(42, 4, 3, 7);
  ASSERT_EQ(PumpCan(frame, 0), frame.size());
  std::string host;
  const auto hostReads = [&](std::size_t bytes) {
    hub_.limit[1] = bytes;
    hub_.blocked.clear();
    engine_.HubReadyToSend(1);
    at = Pump(2, flood, at);
    host += hub_.Take(1);
  };
  for (int i = 0; i < 3; ++i) {
    clock_.advanceMs(50);
    hostReads(8 * 1024);
  }
  hub_.limit.erase(1);
  for (int i = 0; i < 100 && at < flood.size(); ++i) hostReads(SIZE_MAX);
  hostReads(SIZE_MAX);
  ASSERT_EQ(at, flood.size());
  // Where the CAN frame (type 5) begins in what the host read; the client's bytes around it.
  std::size_t canAt = std::string::npos, clientBytes = 0;
  for (std::size_t p = 0; p + 8 <= host.size();) {
    const std::size_t size =
        8 + (static_cast<std::uint8_t>(host[p + 6]) | static_cast<std::uint8_t>(host[p + 7]) << 8);
    if (host[p + 4] == 5) {
      EXPECT_EQ(canAt, std::string::npos) << "one CAN frame only";
      canAt = p;
    } else {
      clientBytes += size;
    }
    p += size;
  }
  EXPECT_LT(canAt, HubRing::kCapacity + 8 * 1024);
  EXPECT_EQ(clientBytes, flood.size());
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kTransmitDrops), 0);
}

// The controllers behind the gateway cannot be paused: a CAN subscriber that never reads
// holds the gateway's stream only for the short CAN wait, then loses its own frames alone.
TEST_F(HubEngineTest, AStuckCanSubscriberHoldsTheGatewayBrieflyAndLosesOnlyItsOwnFrames) {
  ConnectHostSubscriberAndGateway();
  Feed(2, Wire(0, 6, 6, "\x2a"));
  hub_.limit[2] = 0;  // never reads
  std::string burst;
  const int frames = 20000;
  for (int i = 0; i < frames; ++i) burst += CanStreamFrame(42, 4, 3, i);
  std::size_t at = PumpCan(burst, 0);
  EXPECT_LT(at, burst.size());  // the short wait
  clock_.advanceMs(kCanSlowReaderMs - 1);
  at = PumpCan(burst, at);
  EXPECT_LT(at, burst.size());
  clock_.advanceMs(1);
  at = PumpCan(burst, at);
  EXPECT_EQ(at, burst.size());
  EXPECT_EQ(FramesInOrder(hub_.Take(1)), frames);  // the reading subscriber: every frame
  EXPECT_GT(engine_.Statistics().Take(HubStatistics::kTransmitDrops), 0);
}

// Every frame of a mixed CAN stream (both kinds, lengths up to 300 bytes, now and then a
// faulty one) reaches a subscriber of all codes byte for byte as the codec and CanHubFrame
// make it, over more than two turns of the subscriber's transmit ring and a reader that
// takes a little less than comes in, so frames meet the ring's end and wait behind others.
TEST_F(HubEngineTest, CanFramesReachTheirSubscriberAsTheCodecTakesThem) {
  Connect(1, 134);
  hub_.Take(1);
  Feed(1, Wire(0, 6, 134, "\xff"));
  can_.connections = 1;
  engine_.CanConnected(1);
  // Chunks of whole frames, about 1000 bytes each: a faulty frame empties the codec's ring,
  // so it ends its chunk.
  std::vector<std::string> chunks(1);
  std::size_t total = 0;
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) % range;
  };
  while (total < 3 * HubRing::kSize) {
    std::string f = CanStreamFrame(static_cast<std::uint8_t>(next(256)), next(270));
    bool faulty = false;
    switch (next(40)) {
      case 0:  // a wrong checksum
        f[3] = static_cast<char>(f[3] ^ 1);
        faulty = true;
        break;
      case 1:  // kind 0, its last two bytes data
        f[2] = 0;
        f[3] = static_cast<char>(f[3] ^ 0x80);
        break;
      case 2:  // kind 0x80 too short for its extra bytes
        f = CanStreamFrame(9, 0).substr(0, 27);
        f[0] = 27;
        f[3] = 0;
        for (std::size_t i = 4; i < f.size(); ++i) f[3] = static_cast<char>(f[3] ^ f[i]);
        break;
      case 3:  // shorter than its header
        f = std::string("\x0c\x00\x00\x00", 4) + std::string(8, '\x11');
        faulty = true;
        break;
      default:
        break;
    }
    chunks.back() += f;
    total += f.size();
    if (faulty || chunks.back().size() >= 1000) chunks.emplace_back();
  }
  // What the subscriber must get: each chunk through a codec of its own, as it came.
  CanStreamRing codec;
  auto frame = std::make_unique<canmsg40_stuct>();
  std::string expected, wire;
  const double now = clock_.now();
  for (const std::string& chunk : chunks) {
    engine_.CanDataIn(1, Bytes(chunk));
    hub_.limit[1] = 900;  // a little less than a chunk: a backlog builds up
    hub_.blocked.clear();
    engine_.HubReadyToSend(1);
    engine_.RunCycle();
    for (CanInResult r = codec.rawcanin(chunk); r == CanInResult::Complete;) {
      r = codec.canrecdata(*frame, now);
      CanHubFrame(*frame, wire);
      if (wire.empty()) continue;
      PatchConId({reinterpret_cast<std::uint8_t*>(wire.data()), wire.size()}, 1);
      expected += wire;
    }
  }
  hub_.limit.erase(1);
  hub_.blocked.clear();
  engine_.HubReadyToSend(1);
  engine_.RunCycle();
  EXPECT_FALSE(engine_.WorkPending());
  const std::string got = hub_.Take(1);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "first difference at byte "
                               << std::mismatch(got.begin(), got.end(), expected.begin()).first -
                                      got.begin();
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kTransmitDrops), 0);
}

// A tick that moves 10 ms each time it is read: a long CAN burst runs out of drain time.
class SteppingClock final : public Clock {
 public:
  double now() const override { return 46000.0; }
  std::uint32_t tick() const override { return tick_ += 10; }

 private:
  mutable std::uint32_t tick_ = 0;
};

TEST(HubEngineCan, FramesLeftAfterTheDrainTimeGoInTheNextCycle) {
  FakeHubLink hub, can;
  SteppingClock clock;
  HubEngine engine(hub, can, clock, {});
  engine.HubConnected(1);
  engine.HubDataIn(1, Bytes(Wire(0, 1, 6) + Wire(0, 6, 6, "\x07")));
  engine.RunCycle();
  hub.Take(1);
  engine.CanConnected(1);
  const std::string f = CanStreamFrame(7, 0);
  std::string burst;
  for (int i = 0; i < 2000; ++i) burst += f;
  for (std::size_t at = 0; at < burst.size();) {
    const std::size_t n = std::min(engine.CanReadLimit(1), burst.size() - at);
    ASSERT_GT(n, 0u);
    engine.CanDataIn(1, Bytes(burst.substr(at, n)));
    at += n;
  }
  engine.RunCycle();
  EXPECT_TRUE(engine.WorkPending());
  const std::size_t first = hub.Take(1).size() / (8 + f.size());
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, 2000u);
  while (engine.WorkPending()) engine.RunCycle();
  EXPECT_EQ(first + hub.Take(1).size() / (8 + f.size()), 2000u);
}

TEST_F(HubEngineTest, StatisticsSlots) {
  EXPECT_EQ(engine_.Statistics().Take(200), -1);
  EXPECT_EQ(engine_.Statistics().Take(200), 0);
  engine_.RunCycle();
  EXPECT_EQ(engine_.Statistics().Take(12), 100000);
  EXPECT_EQ(engine_.Statistics().Take(256), 0);  // slot 0: no loop exception
  clock_.advanceMs(15);
  engine_.RunCycle();
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kCycleMs), 15);
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kLastTick), 1015);
}

}  // namespace
}  // namespace vyr4
