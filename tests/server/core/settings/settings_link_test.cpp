// End to end: the settings service's hub link against the real hub on 127.0.0.1, with a
// settings client and another program as hub clients on the same event loop.
#include "server/core/settings/settings_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/hubclient/hub_client_link.h"
#include "platform/loop/event_loop.h"
#include "server/core/hub/ovano_cs.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/server/core/settings/settings_fixture.h"

namespace vyr4 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A hub client of the tests, on the test's loop: collects every frame it receives.
class LoopClient {
 public:
  LoopClient(plat::EventLoop& loop, int type, std::uint16_t port) : link_(loop, conn) {
    conn.ClTyp = type;
    conn.OnDataAvailable = [this](TVyr4xOvConnect&) {
      vyr4csdatamsg frame;
      while (conn.getdata(frame) != -1) frames.push_back(frame);
    };
    link_.connect("127.0.0.1", port);
  }
  void Send(std::uint8_t type, const std::string& payload) {
    link_.send(conn.typeout(type, payload));
  }
  // Frames of `type` received so far.
  std::vector<vyr4csdatamsg> Of(std::uint8_t type) const {
    std::vector<vyr4csdatamsg> out;
    for (const auto& f : frames)
      if (f.msgtype == type) out.push_back(f);
    return out;
  }

  TVyr4xOvConnect conn;
  std::vector<vyr4csdatamsg> frames;

 private:
  HubClientLink link_;
};

class SettingsLinkTest : public settings_test::SettingsFixture {
 protected:
  void SetUp() override {
    StartHub(0);
    WriteIni("[Ovano]\r\nvyr4port=" + std::to_string(hub_->HubPort()) + "\r\n");
    MakeServer(nullptr);
  }
  // `ends`: the hub that tells the link of connection ends (it must outlive the server).
  void MakeServer(ConnectionEndsPort* ends) {
    server_.reset();
    SettingsServerOptions options;
    options.loop = &loop_;
    options.default_folders = {Text(defaults_)};
    options.ends = ends;
    server_ = std::make_unique<TSettingsServer>(owner_, options);
    server_->ReloadSettings();
  }
  void TearDown() override {
    clients_.clear();
    server_.reset();
    hub_.reset();
  }
  void StartHub(std::uint16_t port) {
    hub_ = std::make_unique<TVyr4OvanoCS>();
    hub_->Init(HubConfig{port, 0, "127.0.0.1"});
    ASSERT_TRUE(hub_->Start());
    ASSERT_TRUE(Until([&] { return hub_->HubPort() != 0; }));
  }
  // Runs the loop until `done` holds or the deadline passes.
  bool Until(const std::function<bool()>& done,
             std::chrono::milliseconds deadline = test::kHangDeadline) {
    const auto end = Clock::now() + deadline;
    while (!done()) {
      if (Clock::now() > end) return false;
      loop_.runFor(5ms);
    }
    return true;
  }
  LoopClient& Client(int type) {
    clients_.push_back(std::make_unique<LoopClient>(loop_, type, hub_->HubPort()));
    LoopClient& c = *clients_.back();
    EXPECT_TRUE(Until([&] { return c.conn.Connected() == 3; }));
    // Only the settings kind has a host here. The hub's "host missing" to the others empties
    // the component's ring, so it is taken first: coming in one read with a reply, it would
    // take the reply with it.
    if (type != SettingsHubLink::kSettingsKind) {
      EXPECT_TRUE(Until([&] { return c.conn.LastError() == TVyr4xOvConnect::kRingError; }));
    }
    return c;
  }
  int LinkState() { return server_->link()->Connected(); }

  plat::EventLoop loop_;
  std::unique_ptr<TVyr4OvanoCS> hub_;
  std::unique_ptr<TSettingsServer> server_;
  std::vector<std::unique_ptr<LoopClient>> clients_;
};

TEST_F(SettingsLinkTest, ConnectsAsTheSettingsHostAndAnswersSettingsClients) {
  server_->StartSettingsLink();
  ASSERT_TRUE(Until([&] { return LinkState() == 3; }));
  EXPECT_TRUE(Until([&] {
    return LogText().find("Ovano_Settings_Server Connection Available") != std::string::npos;
  }));
  EXPECT_TRUE(Until([&] {
    for (int n = 1; n < 10; ++n)
      if (hub_->GetConnectionType(n) == 142) return true;
    return false;
  }));

  LoopClient& settings = Client(14);
  LoopClient& other = Client(1);
  settings.Send(hubmsg::kText, "get canport  ");
  ASSERT_TRUE(Until([&] { return !settings.Of(hubmsg::kText).empty(); }));
  EXPECT_EQ(settings.Of(hubmsg::kText).front().data, "set canport  6161");
  EXPECT_EQ(settings.Of(hubmsg::kText).front().cltyp, 142);

  // A text frame of another kind never reaches the command handler.
  other.Send(hubmsg::kText, "get canport  ");
  settings.Send(hubmsg::kText, "get udpport  ");
  ASSERT_TRUE(Until([&] { return settings.Of(hubmsg::kText).size() == 2; }));
  EXPECT_EQ(settings.Of(hubmsg::kText).back().data, "set udpport  6160");
}

TEST_F(SettingsLinkTest, TypeElevenRequestsAreAnsweredThroughTheOutbox) {
  server_->StartSettingsLink();
  ASSERT_TRUE(Until([&] { return LinkState() == 3; }));
  LoopClient& a = Client(28);
  LoopClient& b = Client(29);
  a.Send(hubmsg::kSettings, "get=custdir;");
  b.Send(hubmsg::kSettings, "get=custsel;get=custdir;");
  ASSERT_TRUE(
      Until([&] { return !a.Of(hubmsg::kSettings).empty() && !b.Of(hubmsg::kSettings).empty(); }));
  const std::string custdir = uni2utf(server_->Properties().CustomerDir);
  EXPECT_EQ(a.Of(hubmsg::kSettings).front().data, "custdir=" + custdir);
  EXPECT_EQ(b.Of(hubmsg::kSettings).front().data, "custsel=1");
  EXPECT_EQ(a.Of(hubmsg::kSettings).front().cltyp, 142);

  // Requests that are not answered.
  for (const char* payload : {"set=custdir;", "get=custname;", ""})
    a.Send(hubmsg::kSettings, payload);
  a.Send(hubmsg::kSettings, "get=custsel;");
  ASSERT_TRUE(Until([&] { return a.Of(hubmsg::kSettings).size() == 2; }));
  EXPECT_EQ(a.Of(hubmsg::kSettings).back().data, "custsel=1");
  loop_.runFor(120ms);
  EXPECT_EQ(a.Of(hubmsg::kSettings).size(), 2u);
}

TEST_F(SettingsLinkTest, OutboxKeepsTheLaterOfTwoRequestsAndEmptiesWhenTheLinkDrops) {
  SettingsHubLink& link = *server_->link();
  vyr4csdatamsg request;
  request.msgtype = hubmsg::kSettings;
  request.conid = 17;
  request.data = "get=custdir;";
  link.HandleGetRequest(request);
  request.data = "get=custsel;";
  link.HandleGetRequest(request);
  EXPECT_NE(link.Outbox().Slot(17).find("custsel=1"), std::string::npos);
  request.conid = 1000;  // the highest number the hub hands out has a slot too
  link.HandleGetRequest(request);
  EXPECT_FALSE(link.Outbox().Slot(1000).empty());
  link.SendMaTimer();  // not identified: the replies wait
  EXPECT_FALSE(link.Outbox().Slot(17).empty());

  server_->StartSettingsLink();
  ASSERT_TRUE(Until([&] { return LinkState() == 3; }));
  link.HandleGetRequest(request);
  hub_.reset();  // the link drops: nothing may reach whoever gets these numbers later
  ASSERT_TRUE(Until([&] { return LinkState() == 0; }));
  EXPECT_TRUE(link.Outbox().Slot(17).empty());
  EXPECT_TRUE(link.Outbox().Slot(1000).empty());
  EXPECT_TRUE(Until(
      [&] { return LogText().find("Ovano_Settings_Server Disconnected") != std::string::npos; }));
}

// A reply waits in the outbox when its client closes and another gets the number: the next
// holder's first reply is its own. The clients have sockets of their own, so the test's loop
// (and with it the outbox tick) stands still until the test runs it.
TEST_F(SettingsLinkTest, AnOutboxReplyWhoseClientClosedNeverReachesTheNumbersNextHolder) {
  MakeServer(hub_.get());
  server_->StartSettingsLink();
  ASSERT_TRUE(Until([&] { return LinkState() == 3; }));
  SettingsHubLink& link = *server_->link();
  auto asker = std::make_unique<hubtest::HubTestClient>(hub_->HubPort(), 28, false);
  ASSERT_TRUE(asker->Identify());
  const int number = asker->number;
  vyr4csdatamsg request;
  request.msgtype = hubmsg::kSettings;
  request.conid = static_cast<std::uint16_t>(number);
  request.data = "get=custdir;";
  link.HandleGetRequest(request);
  asker->Close();
  std::vector<std::unique_ptr<hubtest::HubTestClient>> others;
  std::unique_ptr<hubtest::HubTestClient> next;
  ASSERT_TRUE(hubtest::WaitFor([&] {
    auto c = std::make_unique<hubtest::HubTestClient>(hub_->HubPort(), 28, false);
    if (!c->Identify()) return false;
    if (c->number == number) next = std::move(c);
    else others.push_back(std::move(c));
    return next != nullptr;
  }));
  link.SendMaTimer();
  EXPECT_TRUE(link.Outbox().Slot(number).empty());
  next->SendFrame(hubmsg::kSettings, "get=custsel;");
  std::optional<vyr4csdatamsg> reply;
  ASSERT_TRUE(Until([&] { return (reply = next->NextData(1ms)).has_value(); }));
  EXPECT_EQ(reply->data, "custsel=1");
}

TEST_F(SettingsLinkTest, LinkComesBackAfterTheHubRestarts) {
  const std::uint16_t port = hub_->HubPort();
  server_->StartSettingsLink();
  ASSERT_TRUE(Until([&] { return LinkState() == 3; }));
  hub_.reset();
  ASSERT_TRUE(Until([&] { return LinkState() == 0; }));
  StartHub(port);
  // The next reconnect tick, at most 5000 ms later, finds the hub again.
  ASSERT_TRUE(Until([&] { return LinkState() == 3; }));
  LoopClient& settings = Client(14);
  settings.Send(hubmsg::kText, "get vyr4port ");
  ASSERT_TRUE(Until([&] { return !settings.Of(hubmsg::kText).empty(); }));
  EXPECT_EQ(settings.Of(hubmsg::kText).front().data, "set vyr4port " + std::to_string(port));
}

TEST_F(SettingsLinkTest, ReloadStopsAttemptsAndClosesTheLink) {
  server_->StartSettingsLink();
  ASSERT_TRUE(Until([&] { return LinkState() == 3; }));
  server_->ReloadSettings();
  EXPECT_FALSE(server_->link()->reconnecting());
  ASSERT_TRUE(Until([&] { return LinkState() == 0; }));
  server_->StopSettingsLink();
  server_->StartSettingsLink();
  EXPECT_TRUE(Until([&] { return LinkState() == 3; }));
}

}  // namespace
}  // namespace vyr4
