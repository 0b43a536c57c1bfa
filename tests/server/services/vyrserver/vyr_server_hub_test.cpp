// The operator-client service on its own thread through the real hub: operator clients,
// a client of another kind sending status commands, and a fake gateway on the hub's CAN
// listener (a CAN peer that also receives the hub clients' type-5 frames). Run inside a
// fresh network namespace.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "server/services/vyrserver/vyr_server.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/fixtures/test_hub.h"
#include "tests/server/services/vyrserver/can_payload.h"
#include "tests/server/services/vyrserver/operator_forwarders.h"
#include "tests/server/services/vyrserver/temp_folder.h"

namespace vyr4::test {
namespace {

using namespace std::chrono_literals;
using hubtest::HubTestClient;

// The gateway's end of the CAN listener: marked frames with their checksum both ways.
class FakeGateway {
 public:
  explicit FakeGateway(std::uint16_t port) : fd_(hubtest::ConnectLoopback(port)) {}
  ~FakeGateway() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void Send(const std::string& payload) {
    const std::string frame = WithChecksum(payload);
    ASSERT_EQ(::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(frame.size()));
  }
  // The next `count` frames from the hub's clients (fewer only when they never come).
  std::vector<std::string> Receive(std::size_t count) {
    std::vector<std::string> frames;
    hubtest::WaitFor(
        [&] {
          char buf[4096];
          const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
          if (n > 0) buffer_.append(buf, static_cast<std::size_t>(n));
          while (buffer_.size() >= 2) {
            const std::size_t length =
                static_cast<std::uint8_t>(buffer_[0]) | static_cast<std::uint8_t>(buffer_[1]) << 8;
            if (length < 2 || buffer_.size() < length) break;
            frames.push_back(buffer_.substr(0, length));
            buffer_.erase(0, length);
          }
          return frames.size() >= count;
        },
        kHangDeadline);
    return frames;
  }

 private:
  int fd_;
  std::string buffer_;
};

// A command frame as the gateway receives it: checksummed by the hub.
std::string Delivered(const vyrsrv::ControlFrame& f) {
  return WithChecksum(Marked(f));
}

class VyrServerHubTest : public ::testing::Test {
 protected:
  VyrServerHubTest() {
    forwarders.ccOfNode[5] = 5;
    forwarders.ccOfNode[12] = 5;
    forwarders.flags[5] = 3;
    forwarders.flags[12] = 1;
    forwarders.rates[5] = {40, -2};
  }
  ~VyrServerHubTest() override { service.reset(); }

  void StartService() {
    HubServiceDeps deps;
    deps.settings = [this] {
      OvanoProperties p;
      p.vyr4port = hub.port();
      p.CustomerDir = utf2uni(folder.dir());
      return p;
    };
    deps.clock = &clock;  // the 2.5 s step only when the test moves the clock
    deps.ends = hub.ends();
    deps.log = [this](const std::u16string& line) {
      std::lock_guard guard(logMutex);
      log.push_back(uni2utf(line));
    };
    service = std::make_unique<TVyr4OvanoVyrServer>(
        forwarders, deps, [](const std::u16string&, const std::u16string&) {});
    service->Start();
    service->Init();
  }
  std::unique_ptr<HubTestClient> Client(int kind) {
    auto client = std::make_unique<HubTestClient>(hub.port(), kind, false);
    EXPECT_TRUE(client->Identify());
    return client;
  }
  // The next `count` texts of a client as "conid:text" (the conid 0 of a broadcast shows as
  // the client's own number, which the hub writes in).
  static std::vector<std::string> Texts(HubTestClient& client, std::size_t count) {
    std::vector<std::string> texts;
    while (texts.size() < count) {
      auto m = client.NextData();
      if (!m) break;
      if (m->msgtype == hubmsg::kText) texts.push_back(m->data);
    }
    return texts;
  }
  bool Logged(const std::string& line) {
    return hubtest::WaitFor([&] {
      std::lock_guard guard(logMutex);
      return std::find(log.begin(), log.end(), line) != log.end();
    });
  }

  ManualClock clock{46000.5, 1000};
  TestHub hub{systemClock()};
  TempFolder folder;
  OperatorForwarders forwarders;
  std::mutex logMutex;
  std::vector<std::string> log;
  std::unique_ptr<TVyr4OvanoVyrServer> service;
};

TEST_F(VyrServerHubTest, ClientsGetListsRefreshesAndPopupsAndCommandsReachTheGateway) {
  FakeGateway gateway(hub.canPort());
  ASSERT_TRUE(gateway.ok());
  auto a = Client(1);
  ASSERT_TRUE(a->TakeHostMissing());  // before the service is its host
  StartService();
  // Identified: the lists go to every operator client.
  const std::vector<std::string> lists{"zonelist=\x05\x0C;", "cm__list=\x05;"};
  ASSERT_EQ(Texts(*a, 2), lists);
  auto b = Client(1);
  auto other = Client(28);

  a->SendFrame(hubmsg::kText, "ClID=PC1;user;");
  const std::vector<std::string> broadcasts{"refresh=050500000028FFFFFFFEFFFFFFFF;",
                                            "refresh=0C0500000028FFFFFFFEFFFFFFFF;", lists[0],
                                            lists[1]};
  std::vector<std::string> expected = broadcasts;
  expected.push_back("popupIDidx=PC1;");
  expected.push_back("popuplist=;");
  EXPECT_EQ(Texts(*a, 6), expected);
  expected.erase(expected.end() - 2);  // the index goes only to its client
  EXPECT_EQ(Texts(*b, 5), expected);
  EXPECT_EQ(service->GetClientList(), "xPC110.0.0." + std::to_string(a->number));

  // The node reports idle: its refresh line carries the status.
  gateway.Send(StatusPayload(12, 0x0104, 5));
  EXPECT_EQ(Texts(*a, 1), std::vector<std::string>{"refresh=0C0500000028FFFFFFFE00000104;"});

  const std::string from = "Change;VyrSrv;con=" + std::to_string(other->number) + ";addr=10.0.0." +
                           std::to_string(other->number) + ";";
  other->SendFrame(hubmsg::kStatusCommand, "STScmd=1;sendpurge=3075;");
  const auto purge = vyrsrv::PurgeFrames(3075, 5, 0x0104);
  EXPECT_EQ(gateway.Receive(2),
            (std::vector<std::string>{Delivered(purge[0]), Delivered(purge[1])}));
  EXPECT_TRUE(Logged(from + "sendpurge=3075;"));
  other->SendFrame(hubmsg::kStatusCommand, "STScmd=1;sendreset=3075;");
  EXPECT_EQ(gateway.Receive(1),
            std::vector<std::string>{Delivered(vyrsrv::ResetFrames(3075, 5, 0x0104)[0])});
  EXPECT_TRUE(Logged(from + "sendreset=3075;"));
  a->SendFrame(hubmsg::kText, "ClID=PC1;stopzone=12;mode=1;");
  EXPECT_EQ(gateway.Receive(1),
            std::vector<std::string>{Delivered(vyrsrv::StopZoneFrames(28, 12, 1, 5)[0])});
  EXPECT_TRUE(Logged("Change;VyrSrv;con=" + std::to_string(a->number) + ";addr=10.0.0." +
                     std::to_string(a->number) + ";stopzone=12;mode=1;"));
  // The stop-zone command refreshes every node and both lists.
  EXPECT_EQ(Texts(*a, 4).back(), lists[1]);

  // Changed popup definitions are announced once.
  forwarders.definitionsChanged = true;
  EXPECT_EQ(Texts(*a, 1), std::vector<std::string>{"PopupNewIDidx=1"});
  a->SendFrame(hubmsg::kText, "ClID=PC1;getpopupIDidx;");
  EXPECT_EQ(Texts(*a, 2), (std::vector<std::string>{"popupIDidx=PC1;", "popuplist=;"}));
}

// The service picks a client's popup index to send, and the client closes before it goes; the
// next connection with that number never gets it: its first index is its own.
TEST_F(VyrServerHubTest, AnIndexOnItsWayWhenItsClientClosesNeverReachesTheNumbersNextHolder) {
  auto asker = Client(1);
  ASSERT_TRUE(asker->TakeHostMissing());  // before the service is its host
  StartService();
  ASSERT_EQ(Texts(*asker, 2).size(), 2u);  // the lists: the service is the host now
  const int number = asker->number;
  const auto firstIndex = [](HubTestClient& client) -> std::string {
    while (auto m = client.NextData()) {
      if (m->data.rfind("popupIDidx=", 0) == 0) return m->data;
    }
    return {};
  };
  asker->SendFrame(hubmsg::kText, "ClID=PCA;user;");
  ASSERT_EQ(firstIndex(*asker), "popupIDidx=PCA;");
  forwarders.holdIndex = true;
  asker->SendFrame(hubmsg::kText, "ClID=PCA;getpopupIDidx;");
  ASSERT_TRUE(hubtest::WaitFor([&] { return forwarders.indexHeld.load(); }));
  asker->Close();
  std::vector<std::unique_ptr<HubTestClient>> others;
  std::unique_ptr<HubTestClient> next;
  ASSERT_TRUE(hubtest::WaitFor([&] {
    auto c = Client(1);
    if (c->number == number) next = std::move(c);
    else others.push_back(std::move(c));
    return next != nullptr;
  }));
  forwarders.holdIndex = false;
  next->SendFrame(hubmsg::kText, "ClID=PCB;user;");
  EXPECT_EQ(firstIndex(*next), "popupIDidx=PCB;");
}

// The alarm manager asks for the client list while holding its own lock, and the service
// asks the alarm manager's popup accessors from its loop: neither may wait for the other.
TEST_F(VyrServerHubTest, AlarmManagerAndServiceCallEachOtherWithoutDeadlock) {
  auto a = Client(1);
  ASSERT_TRUE(a->TakeHostMissing());
  StartService();
  ASSERT_EQ(Texts(*a, 2).size(), 2u);
  std::atomic<bool> stop{false};
  std::atomic<int> lists{0};
  std::thread alarm([&] {
    while (!stop) {
      std::lock_guard guard(forwarders.mutex);  // the alarm manager's lock
      if (!service->GetClientList().empty()) ++lists;
    }
  });
  for (int i = 0; i < 50; ++i) {
    {
      std::lock_guard guard(forwarders.mutex);
      forwarders.popupListChanged = true;
    }
    a->SendFrame(hubmsg::kText, "ClID=PC" + std::to_string(i) + ";user;");
    Texts(*a, 1);
  }
  EXPECT_TRUE(hubtest::WaitFor([&] { return lists > 0; }));
  stop = true;
  alarm.join();
}

// One client registering 6,000 new ids in bursts, and another operator client sending a
// stop-zone command after every burst: the command reaches the gateway every time, and
// registering never waits for the disk: the list file changes only at the save step (every
// few seconds, in the background), so a burst's ids are not on disk yet when the other
// client's command has gone. Nothing is measured in time: the deadlines only end a hang. The
// list keeps the newest 4,000 ids and logs the rest.
TEST_F(VyrServerHubTest, NewClientIdsNeverHoldUpAnotherClient) {
  FakeGateway gateway(hub.canPort());
  ASSERT_TRUE(gateway.ok());
  auto flood = Client(1);
  ASSERT_TRUE(flood->TakeHostMissing());
  StartService();
  ASSERT_EQ(Texts(*flood, 2).size(), 2u);
  auto b = Client(1);
  b->SendFrame(hubmsg::kText, "ClID=PCB;user;");
  // Texts of one length: the gateway gets the same frame for either client's command.
  const std::string command = "ClID=PCB;stopzone=12;mode=1;";
  const std::string floodCommand = "ClID=PCF;stopzone=12;mode=1;";
  const std::string stop = Delivered(vyrsrv::StopZoneFrames(command.size(), 12, 1, 5)[0]);
  const std::string file = "Vyr4ClientList.kvd";
  constexpr int kIds = 6000;
  constexpr int kBurst = 200;
  constexpr int kSaveEvery = 1000;  // ids between two save steps
  std::string saved;                // the list on disk: none before the first save step
  for (int first = 0; first < kIds; first += kBurst) {
    const int last = first + kBurst - 1;
    for (int id = first; id <= last; ++id)
      flood->SendFrame(hubmsg::kText, "ClID=ws" + std::to_string(id) + ";user;");
    // The flood's own command behind its burst: once it has gone, the burst is registered.
    flood->SendFrame(hubmsg::kText, floodCommand);
    b->SendFrame(hubmsg::kText, command);
    ASSERT_EQ(gateway.Receive(2), (std::vector<std::string>{stop, stop})) << "after ws" << last;
    ASSERT_TRUE(folder.Read(file) == saved)
        << "the list was written between save steps, by ws" << last;
    if ((last + 1) % kSaveEvery == 0) {
      clock.advanceMs(2501);  // a save step
      const std::string newest = "ws" + std::to_string(last) + "\r\n";
      ASSERT_TRUE(
          hubtest::WaitFor([&] { return folder.Read(file).find(newest) != std::string::npos; }));
      saved = folder.Read(file);
    }
  }
  const std::string& list = saved;
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 4000);
  EXPECT_EQ(list.find("ws0\r\n"), std::string::npos) << "the oldest went first";
  EXPECT_NE(list.find("PCB\r\n"), std::string::npos) << "an id in use stays";
  std::lock_guard guard(logMutex);
  std::size_t dropped = 0;
  for (const std::string& line : log) {
    const std::string prefix = "Client list full: ";
    if (line.rfind(prefix, 0) == 0) dropped += std::stoul(line.substr(prefix.size()));
  }
  EXPECT_EQ(dropped, 2001u);
}

}  // namespace
}  // namespace vyr4::test
