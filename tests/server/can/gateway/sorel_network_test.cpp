// The gateway thread end to end: fake controllers in a child network namespace (FakeCcNetwork),
// the real hub on 127.0.0.1 with a subscribed client, a temporary customer folder. The test's
// thread moves into a namespace of its own first, so these tests run side by side.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "lib/can/recording_format.h"
#include "lib/protocol/hub_frame.h"
#include "lib/text/convert.h"
#include "lib/time/clock.h"
#include "server/can/gateway/tvyr4_sorel.h"
#include "server/core/hub/ovano_cs.h"
#include "tests/fixtures/ccnet/fake_cc_network.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/server/can/gateway/gateway_test_util.h"

namespace vyr4 {
namespace {

using namespace gwtest;
using namespace std::chrono_literals;
using hubtest::HubTestClient;
using hubtest::WaitFor;
using test::FakeCc;
using test::FakeCcNetwork;
using test::kHangDeadline;

class SorelNetworkTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    net_ = FakeCcNetwork::Create(&why);
    if (!net_) GTEST_SKIP() << why;
    hub_ = std::make_unique<TVyr4OvanoCS>();
    hub_->Init(HubConfig{0, canPort_, "127.0.0.1"});
    ASSERT_TRUE(hub_->Start());
    ASSERT_TRUE(WaitFor([&] { return hub_->HubPort() != 0 && hub_->CanPort() != 0; }));
    ports_ = {hub_->CanPort(), FakeCcNetwork::FreePort(SOCK_DGRAM),
              FakeCcNetwork::FreePort(SOCK_DGRAM)};
    dir_ = std::filesystem::temp_directory_path() / ("sorel_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    props_ = LinkingSettings(ports_, dir_.string() + "/");
    props_.CCwlist[9] = 2;
    sorel_ = std::make_unique<TVyr4Sorel>([this] { return props(); },
                                          SorelOptions{nullptr,
                                                       [this](const std::string& l) {
                                                         std::lock_guard g(mutex_);
                                                         log_.push_back(l);
                                                       },
                                                       [this](const std::u16string& l) {
                                                         std::lock_guard g(mutex_);
                                                         operatorLines_.push_back(uni2utf(l));
                                                       }});
    sorel_->Start();
  }
  void TearDown() override {
    sorel_.reset();
    subscriber_.reset();
    hub_.reset();
    net_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  OvanoProperties props() {
    std::lock_guard g(mutex_);
    return props_;
  }
  void Subscribe(char command) {
    subscriber_ = std::make_unique<HubTestClient>(hub_->HubPort(), 6, true);
    ASSERT_TRUE(subscriber_->Identify());
    ASSERT_TRUE(
        WaitFor([&] { return hub_->GetConnectionType(subscriber_->number) == (6 | 0x80); }));
    subscriber_->SendFrame(6, std::string(1, command));
  }
  // The next CAN frame the subscriber gets.
  std::optional<canmsg40_stuct> NextCan() {
    auto m = subscriber_->NextData();
    if (!m || m->msgtype != 5 || !subscriber_->conn.csmsg2CAN(*m)) return std::nullopt;
    return subscriber_->conn.canmsg;
  }
  // A controller that registered on line 0 and whose link the gateway made.
  std::unique_ptr<FakeCc> LinkedCc(int cc, std::initializer_list<std::uint8_t> nodes = {}) {
    auto c = std::make_unique<FakeCc>(*net_, cc, ports_);
    EXPECT_TRUE(c->ok());
    EXPECT_TRUE(c->SendDatagram(Registration(static_cast<std::uint8_t>(cc), '1', 0, nodes)));
    EXPECT_TRUE(c->Accept(0));
    auto poll = c->NextFrame(0);  // the registration poll at the link's first ready-to-send
    EXPECT_TRUE(poll && U8(*poll, 22) == 0xA4 && U8(*poll, 26) == '0');
    return c;
  }
  // The next frame on line 0 that is not a registration poll: the supervision pass polls a
  // linked CC again whenever it stayed silent for a whole pass, so polls may come first.
  static std::optional<std::string> NextFrameAfterPolls(FakeCc& cc,
                                                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto frame = cc.NextFrame(0, left);
      if (!frame || frame->size() < 27 || U8(*frame, 22) != 0xA4 || U8(*frame, 26) != '0')
        return frame;
    }
  }
  // The bytes of every recording file.
  std::string Recording() {
    std::string all;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "CAN-Data", ec)) {
      std::ifstream in(e.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }
  std::uintmax_t RecordingSize() {
    std::uintmax_t size = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "CAN-Data", ec))
      size += e.file_size();
    return size;
  }

  std::uint16_t canPort_ = 0;
  std::unique_ptr<FakeCcNetwork> net_;
  std::unique_ptr<TVyr4OvanoCS> hub_;
  std::unique_ptr<HubTestClient> subscriber_;
  test::CcPorts ports_;
  std::filesystem::path dir_;
  std::mutex mutex_;
  OvanoProperties props_;
  std::vector<std::string> log_;
  std::vector<std::string> operatorLines_;
  std::unique_ptr<TVyr4Sorel> sorel_;
};

// A raw hub client subscribed to one command code; `reading` ones take every frame on a
// thread of their own and check that each controller's sequence (data bytes 26-27) arrives
// whole and in order, the others never read.
class RawSubscriber {
 public:
  RawSubscriber(std::uint16_t hubPort, std::uint8_t command, bool reading) {
    fd_ = hubtest::ConnectLoopback(hubPort);
    if (fd_ < 0) return;
    if (!reading) {
      const int small = 4096;
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    char ask[8];
    std::size_t got = 0;
    const auto end = std::chrono::steady_clock::now() + kHangDeadline;
    while (got < 8 && std::chrono::steady_clock::now() < end) {
      const ssize_t n = ::recv(fd_, ask + got, 8 - got, 0);
      if (n > 0) got += static_cast<std::size_t>(n);
    }
    const HubSender me{6, false, 0};
    SendAll(identify_answer(me) + hub_frame(me, 6, std::string(1, static_cast<char>(command))));
    if (reading) thread_ = std::thread([this] { Read(); });
  }
  ~RawSubscriber() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int frames() const { return frames_.load(); }
  int outOfOrder() const { return outOfOrder_.load(); }

 private:
  void SendAll(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }
  void Read() {
    std::string held;
    std::vector<char> buffer(1 << 20);
    std::map<int, int> next;  // per controller, the sequence number expected
    while (!stop_.load()) {
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);  // 50 ms time-out
      if (n == 0) return;
      if (n < 0) continue;
      held.append(buffer.data(), static_cast<std::size_t>(n));
      std::size_t at = 0;
      while (held.size() - at >= 8) {
        const std::size_t length = U8(held, at + 6) | (U8(held, at + 7) << 8);
        if (held.size() - at < 8 + length) break;
        if (held[at + 4] == 5 && length >= 30) {
          const std::size_t cc = at + 8 + length - 2;
          const int seq = U8(held, at + 8 + 26) << 8 | U8(held, at + 8 + 27);
          if (seq != next[U8(held, cc)]++) outOfOrder_.fetch_add(1);
          frames_.fetch_add(1);
        }
        at += 8 + length;
      }
      held.erase(0, at);
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> frames_{0};
  std::atomic<int> outOfOrder_{0};
  std::thread thread_;
};

TEST_F(SorelNetworkTest, DiscoveryRecordingAndForwardingBothWays) {
  Subscribe(0x30);
  ASSERT_EQ(net_->CountHellos(ports_.hubPort, 0ms), 0);
  ASSERT_EQ(sorel_->Init(), 0);
  EXPECT_GE(net_->CountHellos(ports_.hubPort, kHangDeadline, 1), 1);  // the hello at Init

  FakeCc cc7(*net_, 7, ports_);
  ASSERT_TRUE(cc7.ok());
  ASSERT_TRUE(cc7.SendDatagram(Registration(7, '0', 0, {21})));
  const auto reply = cc7.NextReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->size(), 29u);
  EXPECT_EQ(U8(*reply, 26), '1');
  ASSERT_TRUE(cc7.Accept(0));
  const auto poll = cc7.NextFrame(0);
  ASSERT_TRUE(poll);
  EXPECT_EQ(U8(*poll, 26), '0');
  EXPECT_EQ(U8(*poll, 19), 7);
  EXPECT_TRUE(
      WaitFor([&] { return sorel_->GetCCOfNode(21) == 7 && sorel_->GetFrameRate(7, 0) >= 0; }));

  // CC -> file -> hub -> subscriber, byte-exact with CC number and line.
  const std::string f38 = CcFrame(38, 0x30, {1, 2, 3}, 0x1517, 0x0102);
  const std::string f75 = CcFrame(75, 0x30, {9, 8, 7});
  ASSERT_TRUE(cc7.Send(0, f38 + f75));
  for (const std::string& sent : {f38, f75}) {
    const auto got = NextCan();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->length(), sent.size());
    EXPECT_EQ(got->controller(), 7);
    EXPECT_EQ(got->line(), 0);
    for (std::size_t i = 16; i < sent.size(); ++i) ASSERT_EQ(got->b[i], U8(sent, i)) << i;
  }
  // In the file (beside datagrams): the 38-byte frame in one record, the 75-byte one in three.
  // The burst goes to the hub before it goes to the file, so the file may still be behind.
  std::string file;
  std::vector<std::string> mine;
  EXPECT_TRUE(WaitFor([&] {
    file = Recording();
    mine.clear();
    for (std::size_t at = 0; at + 40 <= file.size(); at += 40) {
      const std::string r = file.substr(at, 40);
      if (U8(r, 2) == 1 && U8(r, 22) == 0x30 && U8(r, 38) == 7) mine.push_back(r);
      if (U8(r, 2) == 0x80) mine.push_back(r);
    }
    return mine.size() >= 4;
  }));
  ASSERT_EQ(file.size() % 40, 0u);
  ASSERT_EQ(mine.size(), 4u);
  EXPECT_EQ(U8(mine[0], 0), 38);
  EXPECT_EQ(U8(mine[1], 0), 75);
  EXPECT_EQ(U8(mine[2], 0), 1);  // continuation records 1 and 2
  EXPECT_EQ(U8(mine[3], 0), 2);

  // Hub -> CC by the node in byte 19.
  canmsg40_stuct out;
  out.setLength(30);
  out.setAddr1(21 << 8);
  out.setCommand(0x55);
  auto client = std::make_unique<HubTestClient>(hub_->HubPort(), 3, false);
  ASSERT_TRUE(client->Identify());
  client->Send(client->conn.CANout(out));
  const auto down = NextFrameAfterPolls(cc7, kHangDeadline);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->size(), 30u);
  EXPECT_EQ(U8(*down, 2), 0);
  EXPECT_EQ(U8(*down, 16), 3);
  EXPECT_EQ(U8(*down, 17), 200);
  EXPECT_EQ(U8(*down, 22), 0x55);
  EXPECT_EQ(sorel_->TakeStatistic(7), 2);
}

TEST_F(SorelNetworkTest, ControllerThatDiesMidFrameIsRelinkedAndItsNextFrameArrivesIntact) {
  Subscribe(0x31);
  ASSERT_EQ(sorel_->Init(), 0);
  auto cc = LinkedCc(7);
  ASSERT_TRUE(cc->Send(0, CcFrame(60, 0x31).substr(0, 35)));
  cc->Reset(0);
  ASSERT_TRUE(cc->Accept(0));  // the supervision pass connects again
  ASSERT_TRUE(cc->NextFrame(0));
  ASSERT_TRUE(cc->Send(0, CcFrame(40, 0x31, {5})));
  const auto got = NextCan();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->length(), 40);
  EXPECT_EQ(got->flags(), 0);
  EXPECT_EQ(got->b[26], 5);
}

TEST_F(SorelNetworkTest, RefusedConnectBroadcastsTheHelloAgain) {
  ASSERT_EQ(net_->CountHellos(ports_.hubPort, 0ms), 0);
  ASSERT_EQ(sorel_->Init(), 0);
  EXPECT_GE(net_->CountHellos(ports_.hubPort, kHangDeadline, 1), 1);
  FakeCc cc(*net_, 7, ports_);
  cc.Refuse();
  ASSERT_TRUE(cc.SendDatagram(Registration(7, '1')));
  EXPECT_GE(net_->CountHellos(ports_.hubPort, kHangDeadline, 1), 1);
}

TEST_F(SorelNetworkTest, StopClosesEverythingAndInitRebuilds) {
  ASSERT_EQ(sorel_->Init(), 0);
  auto cc = LinkedCc(7, {21});
  const auto before = RecordingSize();
  ASSERT_TRUE(cc->Send(0, CcFrame(30, 0x30)));
  ASSERT_TRUE(WaitFor([&] { return RecordingSize() >= before + 40; }));
  EXPECT_FALSE(sorel_->IsStopped());
  sorel_->Stop();
  ASSERT_TRUE(WaitFor([&] { return sorel_->IsStopped(); }));
  EXPECT_EQ(sorel_->GetCCOfNode(21), 0);
  EXPECT_EQ(sorel_->GetFrameRate(7, 0), -1);
  EXPECT_TRUE(WaitFor([&] { return hub_->GetConnectionCount(1) == 0; }));
  EXPECT_FALSE(cc->NextFrame(0, 2s));  // the link was closed
  // Both UDP ports are free again.
  for (const std::uint16_t port : {ports_.udpPort, ports_.hubPort}) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << port;
    ::close(fd);
  }

  ASSERT_EQ(sorel_->Init(), 0);
  EXPECT_FALSE(sorel_->IsStopped());
  EXPECT_EQ(sorel_->GetCCOfNode(7), 7);
  EXPECT_TRUE(WaitFor([&] { return hub_->GetConnectionCount(1) == 1; }));
}

// A subscriber that does not read loses its own frames at the hub: the gateway records every
// frame, its link to the hub is never blocked for it, and what the subscriber gets is whole
// frames in order.
TEST_F(SorelNetworkTest, SlowHubReaderNeverCostsRecordingsOrHalfFrames) {
  Subscribe(0x30);
  ASSERT_EQ(sorel_->Init(), 0);
  auto cc = LinkedCc(7);
  constexpr int kFrames = 12000;  // 12 MB: more than the sockets and rings on the way hold
  std::string all;
  for (int i = 0; i < kFrames; ++i) {
    all += CcFrame(1000, 0x30, {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
  }
  ASSERT_TRUE(cc->Send(0, all));
  const auto recorded = [&] {
    const std::string file = Recording();
    int n = 0;
    for (std::size_t at = 0; at + 40 <= file.size(); at += 40) {
      n += U8(file, at + 2) == 1 && U8(file, at + 22) == 0x30 &&
           (U8(file, at) | (U8(file, at + 1) << 8)) == 1000;
    }
    return n;
  };
  EXPECT_TRUE(WaitFor([&] { return recorded() == kFrames; }));
  int last = -1;
  int got = 0;
  while (auto m = subscriber_->NextData(got == 0 ? kHangDeadline : 1500ms)) {
    ASSERT_EQ(m->msgtype, 5);
    ASSERT_TRUE(subscriber_->conn.csmsg2CAN(*m));
    const canmsg40_stuct& f = subscriber_->conn.canmsg;
    ASSERT_EQ(f.length(), 1000);
    const int seq = (f.b[26] << 8) | f.b[27];
    ASSERT_GT(seq, last);
    last = seq;
    ++got;
  }
  EXPECT_GT(got, 0);
  std::lock_guard g(mutex_);
  for (const auto& l : log_) EXPECT_NE(l.rfind("Send blocked to CC-Nr. 255", 0), 0u) << l;
}

// A subscriber that never reads costs only its own frames: at 40,000 frames/s from four
// controllers the reading subscriber gets every frame, whole and in order.
TEST_F(SorelNetworkTest, StuckSubscriberCostsOnlyItsOwnFrames) {
  {
    std::lock_guard g(mutex_);
    for (int cc = 11; cc <= 14; ++cc) props_.CCwlist[static_cast<std::size_t>(cc)] = 1;
  }
  RawSubscriber stuck(hub_->HubPort(), 0x30, false);
  RawSubscriber reading(hub_->HubPort(), 0x30, true);
  ASSERT_EQ(sorel_->Init(), 0);
  std::vector<std::unique_ptr<FakeCc>> ccs;
  for (int cc = 11; cc <= 14; ++cc) ccs.push_back(LinkedCc(cc));
  constexpr int kPerCc = 20000;  // 10,000 frames/s each for 2 s
  constexpr int kPerTick = 100;  // every 10 ms
  std::vector<std::thread> senders;
  for (auto& cc : ccs) {
    senders.emplace_back([&cc] {
      const auto start = std::chrono::steady_clock::now();
      for (int tick = 0; tick * kPerTick < kPerCc; ++tick) {
        std::string batch;
        for (int i = tick * kPerTick; i < (tick + 1) * kPerTick; ++i) {
          batch +=
              CcFrame(200, 0x30, {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
        }
        if (!cc->Send(0, batch)) return;
        std::this_thread::sleep_until(start + (tick + 1) * 10ms);
      }
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_TRUE(WaitFor([&] { return reading.frames() == 4 * kPerCc; })) << reading.frames();
  EXPECT_EQ(reading.outOfOrder(), 0);
  std::lock_guard g(mutex_);
  for (const auto& l : log_) EXPECT_NE(l.rfind("Send blocked to CC-Nr. 255", 0), 0u) << l;
}

// The highest-TAN file: a write that fails is said once (log and operator line) and the
// write after the cause is gone brings every TAN held in memory to the file.
TEST_F(SorelNetworkTest, HighestTanFileFailureIsSaidOnceAndTheNextWriteAfterItWritesAll) {
  ASSERT_EQ(sorel_->Init(), 0);
  auto cc = LinkedCc(7, {21});
  const auto file = dir_ / "Vyr4xMaxTAN.kvd";
  std::filesystem::create_directory(file);  // cannot be written over
  const auto tan = [](std::uint32_t t) {
    return CcFrame(32, 16,
                   {0, 0, 21, static_cast<std::uint8_t>(t >> 16), static_cast<std::uint8_t>(t >> 8),
                    static_cast<std::uint8_t>(t)});
  };
  const auto said = [&](const std::string& start) {
    std::lock_guard g(mutex_);
    int n = 0;
    for (const auto& l : operatorLines_) n += l.rfind(start, 0) == 0;
    return n;
  };
  ASSERT_TRUE(cc->Send(0, tan(1000)));
  ASSERT_TRUE(WaitFor([&] { return said("Vyr4xMaxTAN.kvd could not be written") == 1; }));
  const auto before = RecordingSize();
  ASSERT_TRUE(cc->Send(0, tan(2000)));
  ASSERT_TRUE(WaitFor([&] { return RecordingSize() >= before + 40; }));
  std::filesystem::remove(file);
  ASSERT_TRUE(cc->Send(0, tan(3000)));
  ASSERT_TRUE(WaitFor([&] { return said("Vyr4xMaxTAN.kvd written again") == 1; }));
  EXPECT_EQ(said("Vyr4xMaxTAN.kvd could not be written"), 1);
  // The write that succeeded first may be the one for 2000, when the gateway wrote it after
  // the file was removed; 3000 follows with the next write.
  std::string bytes;
  const auto fileHolds3000 = [&] {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return bytes.size() == 1024u && bytes.substr(28, 4) == std::string("\xB8\x0B\x00\x00", 4);
  };
  EXPECT_TRUE(WaitFor(fileHolds3000)) << bytes.size();
  std::lock_guard g(mutex_);
  int logged = 0;
  for (const auto& l : log_) logged += l.rfind("Vyr4xMaxTAN.kvd could not be written", 0) == 0;
  EXPECT_EQ(logged, 1);
}

TEST_F(SorelNetworkTest, InitWithoutCustomerOrHubAndTheLocalLinkRetried) {
  {
    std::lock_guard g(mutex_);
    props_.CustomerSel = 0;
  }
  EXPECT_EQ(sorel_->Init(), 5);
  EXPECT_TRUE(WaitFor([&] { return sorel_->IsStopped(); }));
  EXPECT_EQ(hub_->GetConnectionCount(1), 0);

  const std::uint16_t later = FakeCcNetwork::FreePort(SOCK_STREAM);
  {
    std::lock_guard g(mutex_);
    props_.CustomerSel = 1;
    props_.canport = later;
  }
  EXPECT_EQ(sorel_->Init(), 5);  // nothing listens there yet
  EXPECT_FALSE(sorel_->IsStopped());
  TVyr4OvanoCS second;
  second.Init(HubConfig{0, later, "127.0.0.1"});
  ASSERT_TRUE(second.Start());
  EXPECT_TRUE(WaitFor([&] { return second.GetConnectionCount(1) == 1; }));
}

TEST_F(SorelNetworkTest, GettersFromOtherThreadsWhileTheGatewayWorks) {
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      for (int n = 0; n < 256; ++n) {
        sorel_->GetCCOfNode(static_cast<std::uint8_t>(n));
        sorel_->GetNodeFlags(static_cast<std::uint8_t>(n));
        sorel_->GetFrameRate(static_cast<std::uint8_t>(n), 1);
      }
      sorel_->GetMasterCCAddress();
      sorel_->TakeStatistic(6);
      sorel_->IsStopped();
    }
  });
  FakeCc cc(*net_, 7, ports_);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(sorel_->Init(), 0);
    EXPECT_TRUE(cc.SendDatagram(Registration(7, '1', 0, {21})));
    EXPECT_TRUE(cc.Accept(0));
    EXPECT_TRUE(cc.Send(0, CcFrame(30, 0x30)));
    sorel_->Stop();
    EXPECT_TRUE(WaitFor([&] { return sorel_->IsStopped(); }));
  }
  done.store(true);
  reader.join();
}

}  // namespace
}  // namespace vyr4
