// End to end: the user service on the real hub (127.0.0.1, free port) with socket clients of
// kind 20 and a stand-in for the common-data host (kind 31, host), real files in a temporary
// customer folder.
#include <gtest/gtest.h>

#include <mutex>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "server/services/users/user_service.h"
#include "tests/fixtures/fake_forwarders.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/fixtures/test_hub.h"
#include "tests/server/services/users/users_test_util.h"

namespace vyr4::test {
namespace {

using namespace hubtest;
using namespace std::chrono_literals;

// Fixture that runs the service on a real TestHub. SetUp points the settings at the hub's port and
// the temporary folder, and connects the common-data host client before the service starts. It
// then waits until the service reports its link is available and consumes the startup
// announcement, so each test starts with the host's queue empty.
class UsersOnTheHub : public ::testing::Test {
 protected:
  void SetUp() override {
    HubServiceDeps deps;
    // The settings come from a lambda, so each call reads hub.port() and the folder as they are at
    // that moment; CCwlist[7] set to 1 is what makes "CC=7" end the announcements checked below.
    deps.settings = [this] {
      OvanoProperties p;
      p.vyr4port = hub.port();
      p.CustomerDir = folder.customerDir();
      p.CCwlist[7] = 1;
      return p;
    };
    // The service can call this from its own threads while the test polls through Logged, so every
    // access to `log` holds `mutex`.
    deps.log = [this](const std::u16string& line) {
      std::lock_guard guard(mutex);
      log.push_back(uni2utf(line));
    };
    // The address set here is the one the announcements report, in dotted form, after
    // "AccesGroupUpdate=".
    forwarders.masterAddress = vyrip_stuct{0xC0A80007};
    for (int n = 1; n <= 8; ++n) forwarders.remoteHost[n] = "127.0.0.1";
    // The host connects before the service exists, so the hub can forward the service's type-14
    // frames as soon as the service identifies.
    common = Client(31, true);
    service = std::make_unique<TVyr4OvanoUserSrv>(forwarders, deps, TVyr4OvanoUserSrv::Options{});
    service->Init();
    service->Start();
    // Waiting for exactly one such line ensures the service is identified on the hub before any
    // client sends a command.
    ASSERT_TRUE(WaitFor([&] { return Logged("User_Srv Connection Available") == 1; }));
    // The defaults were saved before the link was up: their announcement follows it.
    auto first = common->NextData();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data, "AccesGroupUpdate=192.168.0.7;CC=7;");
  }
  void TearDown() override { service.reset(); }

  // Each client must identify, and any hub frame arriving within 100 ms is dropped, so a test
  // reads only the service's answers.
  std::unique_ptr<HubTestClient> Client(int kind, bool host = false) {
    auto client = std::make_unique<HubTestClient>(hub.port(), kind, host);
    EXPECT_TRUE(client->Identify());
    client->Next(100ms);  // the hub's "host missing" frame, if any
    return client;
  }
  // rfind(prefix, 0) matches only at position 0, so a prefix appearing later in a line is not
  // counted.
  int Logged(const std::string& prefix) {
    std::lock_guard guard(mutex);
    int n = 0;
    for (const auto& line : log) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  // The texts `client` receives: `count` of them, and any more until none comes for 300 ms.
  static std::vector<std::string> Texts(HubTestClient& client, std::size_t count) {
    std::vector<std::string> texts;
    // Waits up to kHangDeadline while fewer than `count` texts have arrived, then only 300 ms
    // each, so surplus texts are still collected and show up in the comparison.
    while (auto m = client.NextData(texts.size() < count ? kHangDeadline : 300ms))
      texts.push_back(m->data);
    return texts;
  }
  static std::string Head(const std::string& text) {
    // Keeps the text up to and including its second ';'. For example, "cmd=user;usernr=3;name=X;"
    // becomes "cmd=user;usernr=3;".
    return text.substr(0, text.find(';', text.find(';') + 1) + 1);
  }

  ManualClock clock{46000.5, 1};
  TestHub hub{systemClock()};
  TempFolder folder;
  FakeForwarders forwarders;
  std::mutex mutex;
  std::vector<std::string> log;
  std::unique_ptr<HubTestClient> common;
  std::unique_ptr<TVyr4OvanoUserSrv> service;
};

// a asks for everything and b for user 3, while idle asks nothing. a must get 13 texts, b exactly
// one and idle none within 200 ms, so each answer goes only to its asker.
TEST_F(UsersOnTheHub, LoadAllAnswersOnlyTheAskerAndTwoAskersEachGetTheirOwn) {
  auto a = Client(20);
  auto b = Client(20);
  auto idle = Client(20);
  a->SendFrame(hubmsg::kText, "cmd=load;x=all;");
  b->SendFrame(hubmsg::kText, "cmd=load;x=user;usernr=3;");
  std::vector<std::string> expected;
  // For n = 1..6 this adds a profile head and a user head, 12 in all; the group head below makes
  // 13.
  for (int n = 1; n <= 6; ++n) {
    expected.push_back("cmd=profil;profilnr=" + std::to_string(n) + ";");
    expected.push_back("cmd=user;usernr=" + std::to_string(n) + ";");
  }
  // Profile n, user n in ascending n, then the groups.
  expected.push_back("cmd=group;groupnr=0;");
  std::vector<std::string> gotA;
  for (const auto& text : Texts(*a, 13)) gotA.push_back(Head(text));
  EXPECT_EQ(gotA, expected);
  std::vector<std::string> gotB;
  for (const auto& text : Texts(*b, 1)) gotB.push_back(Head(text));
  EXPECT_EQ(gotB, std::vector<std::string>{"cmd=user;usernr=3;"});
  EXPECT_EQ(idle->NextData(200ms), std::nullopt);
}

TEST_F(UsersOnTheHub, EditsAreSavedLoggedAndAnnouncedAndBadRecordsChangeNothing) {
  auto client = Client(20);
  // One accepted edit of user 7 must be saved, logged with the client's connection number and
  // address, and announced once to the host.
  client->SendFrame(hubmsg::kText, "cmd=user;usernr=7;active=2;name=Eva;pwd=42;");
  // Sent as a client's type-14 frame: the hub hands it to the common-data host.
  auto announced = common->NextData();
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->msgtype, hubmsg::kCommonData);
  EXPECT_EQ(announced->data, "AccesGroupUpdate=192.168.0.7;CC=7;");
  EXPECT_EQ(Logged("Change;UserSrv;con=" + std::to_string(client->number) +
                   ";addr=127.0.0.1;cmd=user;usernr=7;"),
            1);
  const std::string saved = ReadFile(folder / "vyr4xuserdat.kvd");
  EXPECT_NE(saved.find("name=Eva"), std::string::npos);

  // Three records the service refuses: user number 0, number 66543, and a name containing CR LF.
  // Each still gets its own change log line, so together with the accepted edit the count reaches
  // 4.
  for (const char* bad :
       {"cmd=user;usernr=0;active=2;name=Zero;", "cmd=user;usernr=66543;active=2;name=Wrap;",
        "cmd=user;usernr=8;active=2;name=A\r\nB;"})
    client->SendFrame(hubmsg::kText, bad);
  ASSERT_TRUE(WaitFor([&] { return Logged("Change;UserSrv;") == 4; }));
  // The file must be byte for byte as it was after the accepted edit, and no further announcement
  // may arrive.
  EXPECT_EQ(ReadFile(folder / "vyr4xuserdat.kvd"), saved);
  EXPECT_EQ(common->NextData(200ms), std::nullopt);

  // A group edit is saved and announced too. After it, the dataversion in [global] must read 1,
  // and byte 8 of the published group file must carry the same value.
  client->SendFrame(hubmsg::kText, "cmd=group;groupnr=0;flags=3;rprights=1;name=Zero;");
  ASSERT_TRUE(common->NextData());
  TVyr4xIni ini((folder / "vyr4xuserdat.kvd").u16string());
  EXPECT_EQ(ini.ReadInteger(u"global", u"dataversion", 0), 1);
  const std::string published = ReadFile(folder / "U_AccGrp_act.bin");
  ASSERT_GE(published.size(), 12u);
  EXPECT_EQ(published[8], 1) << "the data version in the published file too";
}

}  // namespace
}  // namespace vyr4::test
