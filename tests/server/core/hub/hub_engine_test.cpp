#include "server/core/hub/hub_engine.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/time/datetime.h"
#include "tests/server/core/hub/fake_hub_link.h"
#include "tests/server/core/hub/hub_test_util.h"

namespace vyr4 {
namespace {

using hubtest::Bytes;
using hubtest::FakeHubLink;
using hubtest::Wire;

std::string Ask(int n) { return Wire(n, 1, 254); }

// A CAN frame as the gateway's link carries it: kind 0x80, `dataBytes` of data, then
// controller and line, checksum over bytes 4 to the end.
std::string CanStreamFrame(std::uint8_t command, std::size_t dataBytes, std::uint8_t cc = 3) {
  const std::size_t total = 26 + dataBytes + 2;
  std::string f(total, '\0');
  f[0] = static_cast<char>(total & 0xFF);
  f[1] = static_cast<char>(total >> 8);
  f[2] = static_cast<char>(0x80);
  f[22] = static_cast<char>(command);
  for (std::size_t i = 0; i < dataBytes; ++i) f[26 + i] = static_cast<char>(i + 1);
  f[total - 2] = static_cast<char>(cc);
  f[total - 1] = 1;
  std::uint8_t x = 0;
  for (std::size_t i = 4; i < total; ++i) x ^= static_cast<std::uint8_t>(f[i]);
  f[3] = static_cast<char>(x);
  return f;
}

class HubEngineTest : public testing::Test {
 protected:
  HubEngineTest()
      : clock_(*encodeDateTime({2026, 1, 2, 3, 4, 5, 0}), 1000),
        engine_(hub_, can_, clock_,
                HubSinks{[this](const std::string& l) { memo1_.push_back(l); },
                         [this](const std::string& l) { memo2_.push_back(l); },
                         [this](const std::string& l) { log_.push_back(l); }}) {}

  void Feed(int n, const std::string& bytes) {
    engine_.HubDataIn(n, Bytes(bytes));
    engine_.RunCycle();
  }
  // Accepts connection n and answers the identify request with `type`.
  void Connect(int n, std::uint8_t type) {
    engine_.HubConnected(n);
    engine_.RunCycle();
    ASSERT_EQ(hub_.Take(n), Ask(n));
    Feed(n, Wire(0, 1, type));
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
  EXPECT_EQ(log_.back(), "Vyr4xConnection established: ConnectionID: 3 IP: 127.0.0.1:40003 Typ: Scan");
  Connect(2, 28);
  hub_.Take(2);
  Connect(7, 156);
  EXPECT_EQ(hub_.Take(2), Ask(2));  // only the lowest client of the kind is asked again
  EXPECT_EQ(hub_.Take(3), "");
  EXPECT_EQ(hub_.Take(7), "");
  EXPECT_EQ(engine_.GetConnectionType(2), 28);  // asking again does not reset it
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
  EXPECT_EQ(std::count(log_.begin(), log_.end(),
                       "Connection-Check - unknown Connection-Type   ConID: 4"),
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

TEST_F(HubEngineTest, HeaderErrorWritesMemoLineDiscardsRingAndConnectionStaysUsable) {
  Connect(1, 28);
  Connect(2, 156);
  hub_.Take(1);
  std::string bad = Wire(0, 3, 28, "abc");
  bad[1] ^= 0x55;
  engine_.HubDataIn(2, Bytes(Wire(1, 3, 156, "to one")));
  Feed(1, bad + Wire(0, 3, 28, "lost with the ring"));
  EXPECT_EQ(memo2_, std::vector<std::string>{
                        "02.01.2026 03:04:05 Server DataIN-ERROR! ErrNr./ID: 10/1"});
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

TEST_F(HubEngineTest, SlowReaderLosesFramesAloneAndIsLoggedOnce) {
  Connect(1, 28);
  Connect(2, 28);
  Connect(3, 156);
  for (int n : {1, 2, 3}) hub_.Take(n);
  hub_.limit[2] = 0;  // stops reading
  const std::string frame = Wire(0, 3, 156, std::string(1000, 'x'));
  const int frames = 300;  // 300 KB: far beyond one 128 KiB ring
  for (int i = 0; i < frames; ++i) Feed(3, frame);
  EXPECT_EQ(hub_.Take(1).size(), frames * frame.size());
  EXPECT_EQ(hub_.Take(2), "");
  const std::size_t kept = engine_.TransmitBacklog(2);
  EXPECT_EQ(kept % frame.size(), 0u);  // whole frames only
  EXPECT_EQ(engine_.Statistics().Take(HubStatistics::kTransmitDrops),
            static_cast<int>(frames - kept / frame.size()));
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                          [](auto& l) { return l.starts_with("Transmit ring full"); }),
            1);
  // The reader comes back: the kept frames leave whole on its ready-to-send.
  hub_.limit.erase(2);
  hub_.blocked.clear();
  engine_.HubReadyToSend(2);
  EXPECT_EQ(hub_.Take(2).size(), kept);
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
