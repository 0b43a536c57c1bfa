// Logins and card reads through the real hub: clients of kinds 28 and 1, a host of kind 29,
// and a controller-side peer on the hub's CAN listener.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/users/profile_string.h"
#include "server/core/hub/hub_ring.h"
#include "server/services/users/user_service.h"
#include "tests/fixtures/fake_forwarders.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/fixtures/test_hub.h"
#include "tests/server/services/users/users_test_util.h"

namespace vyr4::test {
namespace {

using namespace hubtest;
using namespace std::chrono_literals;

class LoginsOnTheHub : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(
        folder / "vyr4xuserdat.kvd",
        "[user_0001]\r\nactive=2\r\nname=Ann\r\npasswort=0x0000ABCD\r\nprofil_id00=1\r\nrfid="
        "0000001234\r\n"
        "accgroup00=3\r\naccgroup01=255\r\n"
        "[user_0002]\r\nactive=2\r\nname=Vyr4Master\r\npasswort=0x00001111\r\nprofil_id00=2\r\n"
        "[userprofil_0001]\r\nactive=2\r\nprofilname=Staff\r\nwsid00=0x00000000DEADBEEF\r\n"
        "[userprofil_0002]\r\nactive=2\r\nprofilname=Master\r\nisvyr4master=1\r\n" +
            MoreUsers());
    HubServiceDeps deps;
    deps.settings = [this] {
      OvanoProperties p;
      p.vyr4port = hub.port();
      p.CustomerDir = folder.customerDir();
      p.Vyrnr = 200;
      return p;
    };
    deps.log = [this](const std::u16string& line) {
      if (line == u"User_Srv Connection Available") identified = true;
    };
    deps.ends = hub.ends();
    // A login's line is written once its answer is pending: a test may hold the service there.
    const auto activity = [this](const std::string&) {
      if (!holdActivity.exchange(false)) return;
      held = true;
      WaitFor([&] { return release.load(); });
    };
    service = std::make_unique<TVyr4OvanoUserSrv>(forwarders, deps,
                                                  TVyr4OvanoUserSrv::Options{{}, {}, activity});
    operators = Client(1);
    service->Init();
    service->Start();
    ASSERT_TRUE(WaitFor([&] { return identified.load(); }));
  }
  void TearDown() override { service.reset(); }
  // Further sections of the user data file.
  virtual std::string MoreUsers() const { return {}; }

  std::unique_ptr<HubTestClient> Client(int kind, bool host = false) {
    auto client = std::make_unique<HubTestClient>(hub.port(), kind, host);
    EXPECT_TRUE(client->Identify());
    // The user service is the host of kind 20; the other kinds used here have none.
    if (!host && kind != 20) {
      EXPECT_TRUE(client->TakeHostMissing());
    }
    return client;
  }

  TestHub hub{systemClock()};
  TempFolder folder;
  FakeForwarders forwarders;
  std::atomic<bool> identified{false};
  std::atomic<bool> holdActivity{false};
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::unique_ptr<HubTestClient> operators;
  std::unique_ptr<TVyr4OvanoUserSrv> service;
};

TEST_F(LoginsOnTheHub, TheAnswerReachesOnlyTheAskerAndTheOperatorsGetTheLevels) {
  auto host = Client(29, true);
  host->SendFrame(hubmsg::kLogin, "ClID=00000001DEADBEEF;login=Ann;pwd=ABCD;");
  EXPECT_EQ(operators->NextData(300ms), std::nullopt) << "a host's login is answered to nobody";

  auto scan = Client(28);
  auto other = Client(28);
  scan->SendFrame(hubmsg::kLogin, "ClID=00000000DEADBEEF;login=Ann;pwd=ABCD;");
  const auto answer = scan->NextData();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->msgtype, hubmsg::kLogin);
  const vyruserprofil profile = decodeuserprof(answer->data);
  EXPECT_EQ(profile.name, "Staff") << "the profile lists the workstation";
  EXPECT_EQ(profile.wsid[0], 0xFFFFFFFFDEADBEEFull) << "wsid00 travels as its low 32 bits";
  EXPECT_EQ(other->NextData(200ms), std::nullopt);
  int levels = 0;
  while (auto m = operators->NextData(levels < 128 ? kHangDeadline : 500ms))
    levels += m->data.rfind("AlertLevelBroadCast=0;alidx=", 0) == 0;
  EXPECT_EQ(levels, 128);
}

TEST_F(LoginsOnTheHub, ACardReadIsAnsweredToTheControllerNetwork) {
  const int peer = ConnectLoopback(hub.canPort());
  ASSERT_GE(peer, 0);
  const std::string read = CardReadBytes(5);
  // The service subscribes once identified; send until the answer comes.
  std::string got;
  ASSERT_TRUE(WaitFor(
      [&] {
        ::send(peer, read.data(), read.size(), MSG_NOSIGNAL);
        char buffer[256];
        const ssize_t n = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        return got.size() >= 33;
      },
      kHangDeadline));
  EXPECT_EQ(static_cast<std::uint8_t>(got[0]), 33);
  EXPECT_EQ(static_cast<std::uint8_t>(got[2]), 0x80);
  EXPECT_EQ(static_cast<std::uint8_t>(got[17]), 200);
  EXPECT_EQ(got.substr(18, 4), std::string("\xFC\x03\x00\x03", 4));
  EXPECT_EQ(got.substr(24, 7), std::string("\xFF\xFF\x41\x05\x00\x01\x03", 7));
  ::close(peer);
}

// Five readers read at once, again and again, while a management client asks for a record
// and a program for a user's details: every reader gets its answer, and so do both clients.
TEST_F(LoginsOnTheHub, CardsFromSeveralReadersAtOnceAndOtherRequestsAreAllAnswered) {
  const int peer = ConnectLoopback(hub.canPort());
  ASSERT_GE(peer, 0);
  auto manager = Client(20);
  auto program = Client(28);
  manager->SendFrame(hubmsg::kText, "cmd=load;x=user;usernr=2;");
  program->SendFrame(hubmsg::kLogin, "getuserdata=1;");
  std::string reads;
  for (std::uint8_t reader = 1; reader <= 5; ++reader) reads += CardReadBytes(reader);
  std::string got;
  std::set<int> answered;  // readers whose answer came
  std::optional<vyr4csdatamsg> record, details;
  ASSERT_TRUE(WaitFor(
      [&] {
        ::send(peer, reads.data(), reads.size(), MSG_NOSIGNAL);
        char buffer[4096];
        for (ssize_t n; (n = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
          got.append(buffer, static_cast<std::size_t>(n));
        // Each answer: 30 bytes, Ann's one group and the two routing bytes.
        for (; got.size() >= 33; got.erase(0, 33))
          answered.insert(static_cast<std::uint8_t>(got[27]));
        if (!record) record = manager->NextData(10ms);
        if (!details) details = program->NextData(10ms);
        return answered.size() == 5 && record && details;
      },
      20s));
  EXPECT_EQ(answered, (std::set<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(record->data.rfind("cmd=user;usernr=2;", 0), 0u);
  EXPECT_EQ(details->data.rfind("userdetails=1;name=Ann;", 0), 0u);
  ::close(peer);
}

// With 600 more users, each with long texts: a "load all" answers far more than the hub's ring
// and the sockets hold.
class LoginsBesideAClientThatIsBehind : public LoginsOnTheHub {
 protected:
  static constexpr int kUsers = 602;
  std::string MoreUsers() const override {
    std::string users;
    const std::string text(120, 't');
    for (int n = 3; n <= kUsers; ++n) {
      char section[32];
      std::snprintf(section, sizeof section, "[user_%04d]\r\n", n);
      users += section + std::string("active=2\r\nname=User") + std::to_string(n) + "\r\n";
      for (const char* key : {"fullname", "alias", "phone", "depmt", "cmnt", "email"})
        users += std::string(key) + "=" + text + "\r\n";
    }
    return users;
  }
};

// A management client asks for all users and then reads nothing for a while, as a client that
// reads in pulses does between two pulses: what the service answers it waits in the hub, and
// the card reads of five readers, another management client's requests and a login beside it
// are all answered meanwhile, each in its order. Then the first client reads, and its answer
// is whole.
TEST_F(LoginsBesideAClientThatIsBehind, NoAnswerWaitsForAClientThatReadsInPulses) {
  auto pulse = Client(20);
  ASSERT_TRUE(pulse->LimitReceiveBuffer(32 * 1024));
  pulse->SendFrame(hubmsg::kText, "cmd=load;what=all;");
  ASSERT_TRUE(WaitFor([&] { return hub.transmitBacklog(pulse->number) > HubRing::kCapacity / 2; }));

  const int peer = ConnectLoopback(hub.canPort());
  ASSERT_GE(peer, 0);
  auto manager = Client(20);
  auto program = Client(28);
  for (int n = 1; n <= 5; ++n)
    manager->SendFrame(hubmsg::kText, "cmd=load;x=user;usernr=" + std::to_string(n) + ";");
  program->SendFrame(hubmsg::kLogin, "ClID=00000000DEADBEEF;login=Ann;pwd=ABCD;");
  std::string reads;
  for (std::uint8_t reader = 1; reader <= 5; ++reader) reads += CardReadBytes(reader);
  std::string got;
  std::set<int> answered;
  std::vector<std::string> records;
  std::optional<vyr4csdatamsg> login;
  ASSERT_TRUE(WaitFor([&] {
    if (answered.size() < 5) ::send(peer, reads.data(), reads.size(), MSG_NOSIGNAL);
    char buffer[4096];
    for (ssize_t n; (n = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
    for (; got.size() >= 33; got.erase(0, 33)) answered.insert(static_cast<std::uint8_t>(got[27]));
    if (records.size() < 5)
      if (auto m = manager->NextData(10ms)) records.push_back(m->data);
    if (!login) login = program->NextData(10ms);
    return answered.size() == 5 && records.size() == 5 && login;
  }));
  EXPECT_EQ(answered, (std::set<int>{1, 2, 3, 4, 5}));
  for (int n = 1; n <= 5; ++n) {
    const std::string head = "cmd=user;usernr=" + std::to_string(n) + ";";
    EXPECT_EQ(records[static_cast<std::size_t>(n - 1)].rfind(head, 0), 0u) << head;
  }
  EXPECT_EQ(login->msgtype, hubmsg::kLogin);
  EXPECT_EQ(decodeuserprof(login->data).name, "Staff");
  ::close(peer);

  // Profile n and user n in ascending n, every one of them.
  std::vector<std::string> expected, loaded;
  for (int n = 1; n <= kUsers; ++n) {
    expected.push_back("cmd=profil;profilnr=" + std::to_string(n) + ";");
    expected.push_back("cmd=user;usernr=" + std::to_string(n) + ";");
  }
  while (loaded.size() < expected.size()) {
    const auto m = pulse->NextData();
    if (!m) break;
    const std::string& text = m->data;
    if (text.rfind("cmd=profil;", 0) == 0 || text.rfind("cmd=user;", 0) == 0)
      loaded.push_back(text.substr(0, text.find(';', text.find(';') + 1) + 1));
  }
  EXPECT_TRUE(loaded == expected) << loaded.size() << " of " << expected.size()
                                  << " records, or out of order";
}

// A client logs in as the master and closes while its answer is pending; the next connection
// with its number never gets that answer: its first login answer is its own.
TEST_F(LoginsOnTheHub, ALoginAnswerPendingWhenItsClientClosesNeverReachesTheNumbersNextHolder) {
  auto asker = Client(28);
  const int number = asker->number;
  holdActivity = true;
  asker->SendFrame(hubmsg::kLogin, "ClID=00000000DEADBEEF;login=Vyr4Master;pwd=1111;");
  ASSERT_TRUE(WaitFor([&] { return held.load(); }));
  asker->Close();
  // Keep connecting until the hub has freed the number and handed it out again.
  std::vector<std::unique_ptr<HubTestClient>> others;
  std::unique_ptr<HubTestClient> next;
  ASSERT_TRUE(WaitFor([&] {
    auto c = Client(28);
    if (c->number == number) next = std::move(c);
    else others.push_back(std::move(c));
    return next != nullptr;
  }));
  release = true;
  next->SendFrame(hubmsg::kLogin, "ClID=00000000DEADBEEF;login=Ann;pwd=ABCD;");
  const auto answer = next->NextData();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->msgtype, hubmsg::kLogin);
  EXPECT_EQ(decodeuserprof(answer->data).name, "Staff") << answer->data;
  EXPECT_EQ(next->NextData(300ms), std::nullopt);
}

}  // namespace
}  // namespace vyr4::test
