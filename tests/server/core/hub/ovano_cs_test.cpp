// End to end: the hub service on 127.0.0.1 with real sockets and hub client components.
#include "server/core/hub/ovano_cs.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/net/open_file_limit.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/server/core/hub/hub_test_util.h"

namespace vyr4 {
namespace {

using namespace hubtest;
using namespace std::chrono_literals;

class HubServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    hub_ = std::make_unique<TVyr4OvanoCS>(HubSinks{[this](const std::string& l) { Add(memo1_, l); },
                                                   [this](const std::string& l) { Add(memo2_, l); },
                                                   [this](const std::string& l) { Add(log_, l); }},
                                          clock_);
    hub_->Init(HubConfig{0, 0, "127.0.0.1"});
    ASSERT_TRUE(hub_->Start());
    ASSERT_TRUE(WaitFor([&] { return hub_->HubPort() != 0 && hub_->CanPort() != 0; }));
  }
  void TearDown() override { hub_.reset(); }

  std::unique_ptr<HubTestClient> Client(int type, bool host = false) {
    auto c = std::make_unique<HubTestClient>(hub_->HubPort(), type, host);
    EXPECT_TRUE(c->Identify());
    // The identification has been handled before anything is routed to or from it.
    const auto want = static_cast<std::uint8_t>(host ? type | 0x80 : type);
    EXPECT_TRUE(WaitFor([&] { return hub_->GetConnectionType(c->number) == want; }));
    return c;
  }
  void Add(std::vector<std::string>& v, const std::string& l) {
    std::lock_guard g(mutex_);
    v.push_back(l);
  }
  std::size_t Count(const std::vector<std::string>& v, const std::string& prefix) {
    std::lock_guard g(mutex_);
    std::size_t n = 0;
    for (const auto& l : v) n += l.find(prefix) != std::string::npos;
    return n;
  }

  ManualClock clock_{46000.5, 1};
  std::mutex mutex_;
  std::vector<std::string> memo1_, memo2_, log_;
  std::unique_ptr<TVyr4OvanoCS> hub_;
};

// Advances the hub's clock whenever the transmit ring of `stuck` has no room for another
// frame of `frameSize` bytes, until the hub has dropped a frame for it (the stuck reader has
// been waited for kSlowReaderMs). When that fails, `stuck` is closed so no writer hangs.
void TripSlowReader(TVyr4OvanoCS& hub, ManualClock& clock, HubTestClient& stuck,
                    std::size_t frameSize) {
  int dropped = 0;
  const bool tripped = WaitFor([&] {
    if (hub.TransmitBacklog(stuck.number) + frameSize > HubRing::kCapacity) {
      clock.advanceMs(kSlowReaderMs);
    }
    dropped += hub.TakeStatistic(16);
    return dropped > 0;
  });
  EXPECT_TRUE(tripped);
  if (!tripped) stuck.Close();
}

TEST_F(HubServiceTest, IdentifyHostMissingAndRoutingBothWaysWithStamping) {
  auto scan = std::make_unique<HubTestClient>(hub_->HubPort(), 28, false);
  auto ask = scan->Next();
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->msgtype, 1);
  EXPECT_EQ(ask->cltyp, 254);
  scan->number = ask->conid;
  scan->Send(scan->conn.AnswerIdent());
  scan->conn.connecteventin(3);
  EXPECT_TRUE(WaitFor([&] { return hub_->GetConnectionType(scan->number) == 28; }));
  // The hub's "host missing" reaches the component, which treats type 2 as a ring error.
  EXPECT_TRUE(WaitFor([&] {
    scan->Next(20ms);
    return scan->conn.LastError() == TVyr4xOvConnect::kRingError;
  }));

  auto host = Client(28, true);  // the scan host (156) arrives
  auto again = scan->Next();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->msgtype, 1);  // the lowest client of the kind is asked again
  EXPECT_EQ(hub_->GetConnectionType(host->number), 156);
  EXPECT_EQ(Count(log_, "Vyr4xConnection established: ConnectionID: " +
                            std::to_string(host->number) + " IP: 127.0.0.1:"),
            1u);

  scan->SendFrame(3, "Checkin=1;", 999);  // a client's number is replaced by its own
  auto in = host->NextData();
  ASSERT_TRUE(in);
  EXPECT_EQ(in->conid, scan->number);
  EXPECT_EQ(in->cltyp, 28);
  EXPECT_EQ(in->data, "Checkin=1;");
  EXPECT_EQ(in->checksum, csmsgchecksum(*in));

  host->SendFrame(3, "ok=1;", static_cast<std::uint16_t>(scan->number));
  auto back = scan->Next();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, "ok=1;");
  EXPECT_EQ(back->cltyp, 156);
  auto ok = host->Next();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->data, "sendok");
  EXPECT_EQ(ok->cltyp, 156);
}

TEST_F(HubServiceTest, StatusBroadcastAndRedirectedTypes) {
  auto dev = Client(6, true);
  auto ops = Client(1, true);
  auto users = Client(20, true);
  auto settings = Client(14, true);
  auto common = Client(31, true);
  auto k6 = Client(6), k7 = Client(7), k11 = Client(11), k22 = Client(22), scan = Client(28);
  for (auto* c : {k7.get(), k11.get(), k22.get()}) ASSERT_TRUE(c->TakeHostMissing());  // no host

  std::string record(132, '\0');
  record[0] = 1;
  record[2] = static_cast<char>(132);
  dev->SendFrame(7, record, 0);
  for (auto* c : {k6.get(), k7.get(), k11.get(), k22.get()}) {
    auto m = c->NextData();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msgtype, 7);
    EXPECT_EQ(m->cltyp, 134);
    EXPECT_EQ(m->data, record);
  }
  auto ok = dev->Next();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->data, "sendok");

  k7->SendFrame(12, "R0001");  // device-state request: text of a device-state client
  auto req = dev->NextData();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->msgtype, 3);
  EXPECT_EQ(req->cltyp, 6);
  EXPECT_EQ(req->conid, k7->number);
  k22->SendFrame(13, "Stop=1;");
  auto cmd = ops->NextData();
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->msgtype, 13);
  EXPECT_EQ(cmd->cltyp, 1);
  scan->SendFrame(14, "cd=1;");
  auto cd = common->NextData();
  ASSERT_TRUE(cd);
  EXPECT_EQ(cd->cltyp, 31);
  EXPECT_EQ(cd->conid, scan->number);
  scan->SendFrame(10, "Login=x;");
  auto login = users->NextData();
  ASSERT_TRUE(login);
  EXPECT_EQ(login->conid, scan->number);
  k11->SendFrame(11, "Get=1;");
  auto get = settings->NextData();
  ASSERT_TRUE(get);
  EXPECT_EQ(get->conid, k11->number);

  // Nobody but the addressed hosts got anything: a probe broadcast arrives first everywhere.
  dev->SendFrame(3, "probe", 0);
  for (auto* c : {k6.get(), k7.get(), k11.get(), k22.get()}) {
    auto m = c->NextData();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->data, "probe");
  }
  EXPECT_EQ(scan->Next(100ms), std::nullopt);
  EXPECT_EQ(ops->Next(100ms), std::nullopt);
}

TEST_F(HubServiceTest, SilentConnectionIsClosedAfterFiveSeconds) {
  HubTestClient silent(hub_->HubPort(), 28, false);
  ASSERT_TRUE(silent.Next());
  clock_.advanceMs(5000);
  EXPECT_FALSE(silent.WaitClosed(100ms));
  clock_.advanceMs(2);
  EXPECT_TRUE(silent.WaitClosed());
  EXPECT_TRUE(
      WaitFor([&] { return Count(log_, "Connection-Check - unknown Connection-Type") == 1; }));
}

TEST_F(HubServiceTest, SplitCoalescedAndBadFrames) {
  auto host = Client(28, true);
  auto scan = Client(28);
  const std::string a = scan->conn.dataout("first"), b = scan->conn.dataout("second");
  scan->Send(a + b.substr(0, 5));
  auto m = host->NextData();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->data, "first");
  scan->Send(b.substr(5));
  m = host->NextData();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->data, "second");

  std::string bad = scan->conn.dataout("broken");
  bad[1] ^= 0x40;
  scan->Send(bad);
  EXPECT_TRUE(WaitFor([&] {
    return Count(memo2_, " Server DataIN-ERROR! ErrNr./ID: 10/" + std::to_string(scan->number)) ==
           1;
  }));
  scan->SendFrame(3, "still usable");
  m = host->NextData();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->data, "still usable");
}

TEST_F(HubServiceTest, TrustRules) {
  auto host = Client(28, true);
  auto scan = Client(28);
  auto dev = Client(6);
  scan->conn.IsServer = true;  // a client posing as the host
  scan->SendFrame(3, "forged", static_cast<std::uint16_t>(dev->number));
  scan->conn.IsServer = false;
  scan->conn.ClTyp = 6;  // as another kind
  scan->SendFrame(3, "other kind");
  scan->conn.ClTyp = 254;  // broadcast to all
  scan->SendFrame(3, "all");
  scan->conn.ClTyp = 28;
  EXPECT_TRUE(WaitFor([&] { return Count(memo2_, "DataIN-DROPPED!") == 3; }));
  EXPECT_EQ(dev->Next(100ms), std::nullopt);
  EXPECT_EQ(host->Next(100ms), std::nullopt);
  EXPECT_EQ(hub_->TakeStatistic(15), 3);
}

// A CAN frame as the gateway's local link (a raw socket on the CAN port) carries it: kind
// 0x80, controller `cc`; with a sequence number, the first two data bytes carry it.
std::string CanFrame(std::uint8_t command, std::uint8_t cc, std::size_t dataBytes = 2,
                     int sequence = -1) {
  std::string f(26 + dataBytes + 2, '\0');
  f[0] = static_cast<char>(f.size() & 0xFF);
  f[1] = static_cast<char>(f.size() >> 8);
  f[2] = static_cast<char>(0x80);
  f[22] = static_cast<char>(command);
  f[26] = 0x11;
  if (sequence >= 0) {
    f[26] = static_cast<char>(sequence & 0xFF);
    f[27] = static_cast<char>(sequence >> 8);
  }
  f[f.size() - 2] = static_cast<char>(cc);
  std::uint8_t x = 0;
  for (std::size_t i = 4; i < f.size(); ++i) x ^= static_cast<std::uint8_t>(f[i]);
  f[3] = static_cast<char>(x);
  return f;
}

TEST_F(HubServiceTest, CanFramesBetweenGatewayAndSubscribers) {
  auto subscriber = Client(6, true);
  auto other = Client(25, true);
  subscriber->SendFrame(6, "\x21");
  other->SendFrame(6, "\x22");
  const int gw = ConnectLoopback(hub_->CanPort());
  ASSERT_GE(gw, 0);
  ASSERT_TRUE(WaitFor([&] { return hub_->GetConnectionCount(1) == 1; }));
  const std::string f = CanFrame(0x21, 7);
  ASSERT_EQ(::send(gw, f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
  auto m = subscriber->Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->msgtype, 5);
  EXPECT_EQ(m->cltyp, 130);
  EXPECT_EQ(m->conid, subscriber->number);
  EXPECT_EQ(subscriber->conn.canmsg.command(), 0x21);
  EXPECT_EQ(subscriber->conn.canmsg.controller(), 7);
  EXPECT_EQ(other->Next(100ms), std::nullopt);

  // A client's CAN frame (kind 0) reaches the gateway as kind 0x80 with two extra bytes.
  auto client = Client(3);
  canmsg40_stuct out;
  out.setLength(28);
  out.setCommand(0x30);
  client->Send(client->conn.CANout(out));
  std::string got;
  ASSERT_TRUE(WaitFor([&] {
    char buf[256];
    const ssize_t n = ::recv(gw, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    return got.size() >= 30;
  }));
  EXPECT_EQ(got.size(), 30u);
  EXPECT_EQ(static_cast<std::uint8_t>(got[2]), 0x80);
  EXPECT_EQ(got[22], 0x30);
  ::close(gw);
}

// 1,000 data bytes per frame of the gateway burst.
constexpr std::size_t kSequencedCanSize = 26 + 1000 + 2;

TEST_F(HubServiceTest, AGatewayBurstReachesASubscriberWhileAStuckOneLosesOnlyItsOwn) {
  auto subscriber = Client(6, true);
  auto stuck = Client(25, true);
  subscriber->SendFrame(6, "\x21");
  stuck->SendFrame(6, "\x21\x22");
  const int gw = ConnectLoopback(hub_->CanPort());
  ASSERT_GE(gw, 0);
  ASSERT_TRUE(WaitFor([&] { return hub_->GetConnectionCount(1) == 1; }));
  auto sendAll = [gw](const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::send(gw, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  };
  // Frames only the stuck subscriber takes, until the hub gives up on it.
  std::atomic<bool> tripped{false};
  std::thread filler([&] {
    std::string batch;
    for (int i = 0; i < 256; ++i) batch += CanFrame(0x22, 7);
    for (int i = 0; !tripped && i < 1000; ++i) sendAll(batch);
  });
  TripSlowReader(*hub_, clock_, *stuck, 8 + 30);
  tripped = true;
  filler.join();

  const int frames = 12000;  // 12 MB to the subscriber: beyond its socket buffers
  std::thread writer([&] {
    std::string burst;
    for (int i = 0; i < frames; ++i) burst += CanFrame(0x21, 7, 1000, i);
    sendAll(burst);
  });
  // The subscriber reads only once its transmit ring is full: the gateway link must wait.
  EXPECT_TRUE(WaitFor([&] {
    return hub_->TransmitBacklog(subscriber->number) + 8 + kSequencedCanSize > HubRing::kCapacity;
  }));
  int next = 0;
  for (; next < frames; ++next) {
    auto m = subscriber->Next();
    if (!m || m->msgtype != 5) break;
    const int seq = static_cast<std::uint8_t>(m->data[26]) | static_cast<std::uint8_t>(m->data[27])
                                                                 << 8;
    if (seq != next) break;
  }
  if (next < frames) ::shutdown(gw, SHUT_RDWR);
  writer.join();
  EXPECT_EQ(next, frames);
  ::close(gw);
}

TEST_F(HubServiceTest, NineHundredNinetyNineConnectionsAndNumberReuse) {
  if (plat::raiseOpenFileLimit(4096) < 2100) GTEST_SKIP() << "needs 2100 open files";
  std::vector<int> fds;
  for (int i = 0; i < kHubMaxConnections; ++i) {
    const int fd = ConnectLoopback(hub_->HubPort());
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
  }
  // Every connection is asked with its own number and identifies as a device-state client.
  std::vector<bool> seen(kHubMaxConnections + 1);
  const std::string answer = identify_answer(HubSender{6, false, 0});
  for (const int fd : fds) {
    char req[8];
    std::size_t got = 0;
    ASSERT_TRUE(WaitFor([&] {
      const ssize_t n = ::recv(fd, req + got, 8 - got, 0);
      if (n > 0) got += static_cast<std::size_t>(n);
      return got == 8;
    }));
    const int number = static_cast<std::uint8_t>(req[2]) | (static_cast<std::uint8_t>(req[3]) << 8);
    ASSERT_TRUE(number >= 1 && number <= kHubMaxConnections);
    EXPECT_FALSE(seen[number]);
    seen[number] = true;
    ASSERT_EQ(::send(fd, answer.data(), answer.size(), 0), 8);
  }
  ASSERT_TRUE(WaitFor([&] { return hub_->GetConnectionType(kHubMaxConnections) == 6; }));
  EXPECT_EQ(hub_->GetConnectionCount(0), kHubMaxConnections);
  // Connection 1000 would not be addressable: it is not accepted.
  HubTestClient extra(hub_->HubPort(), 6, false);
  EXPECT_TRUE(extra.WaitClosed());

  // A host broadcast reaches all 999 (the host is one of them: number 1 becomes the host).
  // Number 5 leaves with half a frame in the hub and comes back clean.
  ::send(fds[4], "\x01\x00\x00", 3, 0);
  ::close(fds[4]);
  ASSERT_TRUE(WaitFor([&] { return hub_->GetConnectionType(5) == 0; }));
  auto again = std::make_unique<HubTestClient>(hub_->HubPort(), 6, false);
  ASSERT_TRUE(again->Identify());
  EXPECT_EQ(again->number, 5);
  auto host = std::make_unique<HubTestClient>(hub_->HubPort(), 6, true);
  EXPECT_TRUE(host->WaitClosed());  // no free number left for it
  again->SendFrame(3, "fresh");
  EXPECT_EQ(hub_->TakeStatistic(15), 0);
  EXPECT_EQ(Count(memo2_, "ERROR"), 0u);
  for (const int fd : fds) ::close(fd);
}

// "<sender>;<sequence>;" and padding up to `size` bytes.
std::string Numbered(int sender, int sequence, std::size_t size) {
  std::string s = std::to_string(sender) + ";" + std::to_string(sequence) + ";";
  s.resize(std::max(size, s.size()), 'p');
  return s;
}

// Sequence number of a Numbered payload from `sender`, -1 when it is not one.
int SequenceOf(const std::string& data, int sender) {
  const std::string head = std::to_string(sender) + ";";
  if (!data.starts_with(head)) return -1;
  return std::atoi(data.c_str() + head.size());
}

TEST_F(HubServiceTest, ClientsBurstingToTheirHostLoseNothingAndKeepTheirOrder) {
  auto host = Client(28, true);
  std::vector<std::unique_ptr<HubTestClient>> clients;
  std::vector<std::string> bursts;
  for (int k = 0; k < 10; ++k) {  // ten clients with 1,000 small frames each
    clients.push_back(Client(28));
    std::string burst;
    for (int i = 0; i < 1000; ++i) burst += clients.back()->conn.dataout(Numbered(k, i, 30));
    bursts.push_back(std::move(burst));
  }
  clients.push_back(Client(28));  // and one with 300 frames of up to 65,000 bytes
  std::mt19937 random(16);
  std::string large;
  for (int i = 0; i < 300; ++i) {
    large += clients.back()->conn.dataout(Numbered(10, i, 1 + random() % 65000));
  }
  bursts.push_back(std::move(large));
  const std::vector<int> expected = {1000, 1000, 1000, 1000, 1000, 1000,
                                     1000, 1000, 1000, 1000, 300};

  std::vector<std::thread> writers;
  for (std::size_t k = 0; k < clients.size(); ++k) {
    writers.emplace_back([&, k] { clients[k]->Send(bursts[k]); });
  }
  // The host reads only once its transmit ring is full: the clients must have waited.
  EXPECT_TRUE(
      WaitFor([&] { return hub_->TransmitBacklog(host->number) > HubRing::kCapacity / 2; }));
  std::vector<int> next(clients.size(), 0);
  for (int total = 0; total < 10300; ++total) {
    auto m = host->NextData();
    if (!m) break;
    const auto k =
        static_cast<std::size_t>(std::find_if(clients.begin(), clients.end(),
                                              [&](auto& c) { return c->number == m->conid; }) -
                                 clients.begin());
    if (k == clients.size() || SequenceOf(m->data, static_cast<int>(k)) != next[k]) break;
    ++next[k];
  }
  for (auto& c : clients) c->Shutdown();  // a writer cut short ends
  for (auto& w : writers) w.join();
  EXPECT_EQ(next, expected);
  EXPECT_EQ(hub_->TakeStatistic(16), 0);
}

TEST_F(HubServiceTest, AStuckReaderLosesOnlyItsOwnFramesOfAHostBroadcast) {
  auto host = Client(28, true);
  auto stuck = Client(28);
  auto fast = Client(28);
  std::atomic<int> acks{0};
  std::atomic<bool> done{false};
  std::thread ackReader([&] {
    while (!done) {
      auto m = host->Next(100ms);
      if (m && m->data == "sendok") ++acks;
    }
  });
  // The stuck reader's socket buffers and ring fill; the host waits for it, then the hub
  // gives up on it.
  std::atomic<bool> tripped{false};
  int direct = 0;
  const std::string toStuck = [&] {
    host->conn.ConID = static_cast<std::uint16_t>(stuck->number);
    return host->conn.dataout(std::string(4096, 's'));
  }();
  std::thread filler([&] {
    for (; !tripped && direct < 5000; ++direct) host->Send(toStuck);
  });
  TripSlowReader(*hub_, clock_, *stuck, toStuck.size());
  tripped = true;
  filler.join();

  // A broadcast from the host to every client of its kind: the fast one gets every frame. The
  // host does not wait for it either, so the burst stays within what its queue holds while it
  // reads behind.
  const int frames = 900;
  ASSERT_LT(frames * toStuck.size(), kTargetQueueBytes);
  std::thread writer([&] {
    host->conn.ConID = 0;
    std::string burst;
    for (int i = 0; i < frames; ++i) burst += host->conn.dataout(Numbered(0, i, 4096));
    host->Send(burst);
  });
  int next = 0;
  for (; next < frames; ++next) {
    auto m = fast->NextData();
    if (!m || SequenceOf(m->data, 0) != next) break;
  }
  if (next < frames) host->Shutdown();
  writer.join();
  EXPECT_EQ(next, frames);
  EXPECT_TRUE(WaitFor([&] { return acks == direct + frames; }));
  done = true;
  ackReader.join();
  EXPECT_EQ(
      Count(log_, "Transmit ring full, frames dropped   ConID: " + std::to_string(stuck->number)),
      1u);
}

TEST_F(HubServiceTest, QueueTransmitFromAnotherThread) {
  auto c = Client(12, true);  // a host: no "host missing" arrives
  std::thread other([&] { EXPECT_TRUE(hub_->QueueTransmit(c->number, c->conn.typeout(3, "q"))); });
  other.join();
  auto m = c->NextData();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->data, "q");
  EXPECT_FALSE(hub_->QueueTransmit(998, "x"));  // no such connection
  EXPECT_FALSE(hub_->QueueTransmit(c->number, std::string(HubRing::kCapacity + 1, 'x')));
}

}  // namespace
}  // namespace vyr4

namespace vyr4 {
namespace {

TEST(HubServiceInit, InitAgainWhileRunningClosesAndReopens) {
  TVyr4OvanoCS hub;
  hub.Init(HubConfig{0, 0, "127.0.0.1"});
  ASSERT_TRUE(hub.Start());
  ASSERT_TRUE(hubtest::WaitFor([&] { return hub.HubPort() != 0; }));
  hubtest::HubTestClient first(hub.HubPort(), 28, false);
  ASSERT_TRUE(first.Identify());
  hub.Init(HubConfig{0, 0, "127.0.0.1"});
  EXPECT_TRUE(first.WaitClosed());
  ASSERT_TRUE(hubtest::WaitFor([&] { return hub.HubPort() != 0; }));

  hubtest::HubTestClient second(hub.HubPort(), 28, false);
  EXPECT_TRUE(second.Identify());
}

// A hub port that another program holds is said once on the operator lines, not only in the
// log; the hub opens it as soon as it is free.
TEST_F(HubServiceTest, AHubPortInUseIsSaidOnTheOperatorLines) {
  const std::uint16_t taken = hub_->HubPort();
  std::mutex mutex;
  std::vector<std::string> memo1;
  TVyr4OvanoCS second(HubSinks{[&](const std::string& l) {
                                 std::lock_guard g(mutex);
                                 memo1.push_back(l);
                               },
                               {},
                               {}});
  second.Init(HubConfig{taken, 0, "127.0.0.1"});
  ASSERT_TRUE(second.Start());
  const std::string expected = "Hub port " + std::to_string(taken) +
                               " (127.0.0.1) could not be opened: Address already in use; programs "
                               "cannot connect until it is free";
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard g(mutex);
    return std::find(memo1.begin(), memo1.end(), expected) != memo1.end();
  }));
  hub_.reset();  // the port is free again
  ASSERT_TRUE(WaitFor([&] { return second.HubPort() == taken; }));
  std::lock_guard g(mutex);
  EXPECT_EQ(std::count(memo1.begin(), memo1.end(), expected), 1);
}

// A host of another process holds a long answer for client A, which closes. New clients come
// while the host still sends it, each sends the host a frame of its own, and none receives
// anything of A's answer: only what the host sends to its own number.
TEST_F(HubServiceTest, NoNewConnectionReceivesWhatAnEndedOneAskedAHostForLong) {
  auto host = Client(29, true);
  auto a = Client(29);
  a->SendFrame(3, "ScheduleReq=1;");
  ASSERT_TRUE(host->NextData());
  const int number = a->number;
  a.reset();
  ASSERT_TRUE(WaitFor([&] { return hub_->GetConnectionType(number) == 0; }));
  std::vector<std::unique_ptr<HubTestClient>> heirs;
  for (int i = 0; i < 3; ++i) {
    heirs.push_back(Client(29));
    HubTestClient& heir = *heirs.back();
    EXPECT_NE(heir.number, number) << "the number was handed out while the host answers it";
    heir.SendFrame(3, "Hello=1;");
    const auto hello = host->NextData();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->conid, heir.number);
    for (int k = 0; k < 100; ++k)
      host->SendFrame(3, "SetSchedule=" + std::to_string(k) + ";",
                      static_cast<std::uint16_t>(number));
    host->SendFrame(3, "yours=1;", static_cast<std::uint16_t>(heir.number));
  }
  for (auto& heir : heirs) {
    const auto got = heir->NextData();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data, "yours=1;");
    EXPECT_EQ(heir->NextData(200ms), std::nullopt);
  }
  ASSERT_TRUE(WaitFor([&] {
    clock_.advanceMs(1000);
    return Count(log_, "Frames to ended connections dropped: ") > 0;
  }));
}

}  // namespace
}  // namespace vyr4
