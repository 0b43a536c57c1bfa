/*
 * Checks the operator-client server service against a fake service link, fake connection ends and
 * a forwarder table (`gateway`) whose fields each test sets directly. The fixture builds the
 * service with callbacks that read the fixture's fields on every call, so settings such as
 * `configured` must be set before `Up()`. Tests drive it by delivering frames through the link,
 * calling `Turn()` and moving the manual clock. `Texts()` and `CanFrames()` read the link's sent
 * frames through one shared cursor, `seen`. `Run()` keeps turning and acknowledging until nothing
 * more is sent.
 */
#include "server/services/vyrserver/vyr_server.h"

#include <gtest/gtest.h>

#include "tests/fixtures/fake_connection_ends.h"
#include "tests/fixtures/fake_service_link.h"
#include "tests/server/services/vyrserver/can_payload.h"
#include "tests/server/services/vyrserver/operator_forwarders.h"
#include "tests/server/services/vyrserver/temp_folder.h"

namespace vyr4::test {
namespace {

constexpr std::uint8_t kOperator = 1;
constexpr std::uint8_t kHubCan = 130;
// Start time of the manual clock; FCC payloads are stamped with the same value so they count as
// current.
const double kNow = 46000.5;

struct Sent {
  std::uint16_t conid;
  std::string text;
  bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << s.conid << ":" << s.text;
}

class VyrServerTest : public ::testing::Test {
 protected:
  VyrServerTest() {
    // Nodes 5 and 12 share CC 5, so a user command later lists both nodes but only one CC.
    gateway.ccOfNode[5] = 5;
    gateway.ccOfNode[12] = 5;
    gateway.flags[5] = 3;
    gateway.flags[12] = 1;
    gateway.rates[5] = {40, -2};
    HubServiceDeps deps;
    // Built anew on each call, so changes to `configured` or `folder` before `Up()` reach the
    // service.
    deps.settings = [this] {
      OvanoProperties p;
      p.vyr4port = 4711;
      p.CustomerDir = utf2uni(folder.dir());
      p.CCwlist = configured;
      return p;
    };
    deps.clock = &clock;
    // The factory gets the address of `link`, which starts null; tests touch `link` only after
    // `Up()`.
    deps.link = FakeServiceLink::Factory(&link);
    deps.log = [this](const std::u16string& line) { log.push_back(uni2utf(line)); };
    deps.ends = &ends;
    service = std::make_unique<TVyr4OvanoVyrServer>(
        gateway, deps, [this](const std::u16string& name, const std::u16string& line) {
          named.push_back(uni2utf(name) + ": " + uni2utf(line));
        });
  }

  // Init comes first, then RunPosted runs the work Init posted, and only then is the link raised.
  // After this, the subscribe frame is the last one sent.
  void Up() {
    service->Init();
    service->RunPosted();
    link->Up();
  }
  // Texts sent since the last call.
  std::vector<Sent> Texts() {
    std::vector<Sent> texts;
    // Frames of other types are skipped but still consumed, because `seen` is shared with
    // `CanFrames()`. A call to one of the two hides those frames from the other.
    for (; seen < link->sent.size(); ++seen) {
      const vyr4csdatamsg& f = link->sent[seen];
      if (f.msgtype == hubmsg::kText) texts.push_back({f.conid, f.data});
    }
    return texts;
  }
  std::vector<std::string> CanFrames() {
    std::vector<std::string> frames;
    for (; seen < link->sent.size(); ++seen) {
      if (link->sent[seen].msgtype == hubmsg::kCan) frames.push_back(link->sent[seen].data);
    }
    return frames;
  }
  // Turns, acknowledging every item, until nothing more is sent.
  std::vector<Sent> Run() {
    std::vector<Sent> texts;
    // Stops after three turns in a row add no frame. It acknowledges only while the pacer has an
    // item in flight, so the next queued item can go.
    for (int quiet = 0; quiet < 3;) {
      const std::size_t before = link->sent.size();
      service->Turn();
      if (service->pacer().inFlight()) link->SendOk(kOperator);
      quiet = link->sent.size() == before ? quiet + 1 : 0;
    }
    // Collected after the loop, so texts sent before `Run()` that no one has read yet are included
    // as well.
    for (Sent& s : Texts()) texts.push_back(std::move(s));
    return texts;
  }
  void Command(std::uint16_t con, const std::string& text, std::uint8_t type = hubmsg::kText,
               std::uint8_t cltyp = kOperator) {
    link->DeliverFrame(con, type, cltyp, text);
  }

  ManualClock clock{kNow, 1000};
  TempFolder folder;
  OperatorForwarders gateway;
  // All zero unless a test sets an entry before `Up()`.
  std::array<std::uint8_t, 256> configured{};
  FakeServiceLink* link = nullptr;
  FakeConnectionEnds ends;
  std::vector<std::string> log;
  std::vector<std::string> named;
  std::unique_ptr<TVyr4OvanoVyrServer> service;
  // Index of the first sent frame that neither `Texts()` nor `CanFrames()` has returned yet.
  std::size_t seen = 0;
};

TEST_F(VyrServerTest, IdentifiesAsHostOfOperatorClientsAndSubscribes) {
  Up();
  // Both checks look at the newest entries, which `link->Up()` produced.
  EXPECT_EQ(log.back(), "Kelvo_Server Connection Available");
  const vyr4csdatamsg& sub = link->sent.back();
  EXPECT_EQ(sub.msgtype, hubmsg::kSubscribe);
  EXPECT_EQ(sub.cltyp, 129);
  EXPECT_EQ(sub.data, "G\xA8");
}

TEST_F(VyrServerTest, UserCommandSendsListsRefreshesAndPopupsOneAtATime) {
  Up();
  Run();
  gateway.hosts[4] = "10.1.1.4";
  Command(4, "ClID=PC1;user;");
  EXPECT_EQ(service->GetClientList(), "xPC110.1.1.4");
  service->Turn();
  // Node 5 and its CC 5 lead the refresh text as two hex digits each; node 12 gives "0C05" further
  // on.
  EXPECT_EQ(Texts(), (std::vector<Sent>{Sent{0, "refresh=050500000028FFFFFFFEFFFFFFFF;"}}));
  service->Turn();
  // Only one item may be in flight, and the first refresh has not been acknowledged yet.
  EXPECT_EQ(Texts(), std::vector<Sent>{}) << "waits for sendok";
  clock.advanceMs(1001);
  service->Turn();  // no sendok: the next item after 1001 ms
  EXPECT_EQ(Texts(), (std::vector<Sent>{Sent{0, "refresh=0C0500000028FFFFFFFEFFFFFFFF;"}}));
  link->SendOk(kOperator);
  // The zone list holds the raw node bytes 5 and 12. The CM list holds their one shared CC, 5,
  // once.
  EXPECT_EQ(Texts(), (std::vector<Sent>{{0, "zonelist=\x05\x0C;"}, {0, "cm__list=\x05;"}}))
      << "the zone lists go at once and end the step";
  // The popup index goes to the asking connection 4, and the popup list goes to connection 0.
  EXPECT_EQ(Run(), (std::vector<Sent>{{4, "popupIDidx=PC1;"}, {0, "popuplist=;"}}));
  gateway.definitionsChanged = true;
  EXPECT_EQ(Run(), (std::vector<Sent>{{0, "PopupNewIDidx=1"}}));
}

TEST_F(VyrServerTest, AnEmptyPopupListIsRelayedToo) {
  Up();
  Run();
  gateway.popupList.clear();
  Command(4, "ClID=PC1;getpopupIDidx;");
  // An empty popup list still yields an index text to connection 4 and a text with empty data to
  // connection 0.
  EXPECT_EQ(Run(), (std::vector<Sent>{{4, "popupIDidx=;"}, {0, ""}}));
}

TEST_F(VyrServerTest, StopPurgeAndResetBecomeFramesAndAreLogged) {
  Up();
  Run();
  // Without this user command the service would know no CC for node 12, and the stop below would
  // send nothing.
  Command(9, "ClID=PC1;user;");  // reads the nodes' CCs
  Run();
  gateway.hosts[9] = "10.2.2.9";
  gateway.hosts[30] = "10.3.3.30";
  Command(9, "ClID=PC1;stopzone=12;mode=0;");
  EXPECT_EQ(CanFrames(),
            (std::vector<std::string>{Marked(vyrsrv::StopZoneFrames(26, 12, 0, 5)[0]),
                                      Marked(vyrsrv::StopZoneFrames(26, 12, 0, 5)[1])}));
  // The log line names the connection and the gateway's host for it.
  EXPECT_EQ(log.back(), "Change;VyrSrv;con=9;addr=10.2.2.9;stopzone=12;mode=0;");
  // A status command from a client of another kind; hexadecimal values read too.
  Command(30, "STScmd=1;sendpurge=0x0C03;", hubmsg::kStatusCommand, 28);
  EXPECT_EQ(CanFrames(), std::vector<std::string>{Marked(vyrsrv::PurgeFrames(0x0C03, 5, ~0u)[0])});
  // The hexadecimal value is logged in decimal: 0x0C03 = 12*256 + 3 = 3075.
  EXPECT_EQ(log.back(), "Change;VyrSrv;con=30;addr=10.3.3.30;sendpurge=3075;");
  Command(30, "STScmd=1;sendreset=3075;", hubmsg::kStatusCommand, 28);
  EXPECT_EQ(CanFrames(), std::vector<std::string>{}) << "no status of the node yet";
  // The node reports idle: purge gets its follow-up, reset goes.
  link->DeliverFrame(0, hubmsg::kCan, kHubCan, StatusPayload(12, 0x0104, 5));
  Command(30, "STScmd=1;sendpurge=3075;", hubmsg::kStatusCommand, 28);
  // With a status known, the same purge now gives two frames instead of one.
  EXPECT_EQ(CanFrames().size(), 2u);
  Command(30, "STScmd=1;sendreset=3075;", hubmsg::kStatusCommand, 28);
  EXPECT_EQ(CanFrames(), std::vector<std::string>{Marked(vyrsrv::ResetFrames(3075, 5, 4)[0])});
  EXPECT_EQ(log.back(), "Change;VyrSrv;con=30;addr=10.3.3.30;sendreset=3075;");
  const std::size_t lines = log.size();
  // Nothing for: status command without STScmd=1, short stop-zone text, bad mode, no CC.
  for (const char* text :
       {"STScmd=0;sendreset=3075;", "STScmd=1;stopzone=12;", "STScmd=1;stopzone=12;m=3;",
        "STScmd=1;sendpurge=0x6403;", "STScmd=1;sendpurge=0;"}) {
    Command(30, text, hubmsg::kStatusCommand, 28);
  }
  // Client type 7 is not kOperator, so this stop is ignored even though its text is valid.
  Command(9, "ClID=PC1;stopzone=12;mode=1;", hubmsg::kText, 7);  // not an operator client
  EXPECT_EQ(CanFrames(), std::vector<std::string>{});
  // An unchanged log size shows that none of the rejected commands was logged.
  EXPECT_EQ(log.size(), lines);
}

TEST_F(VyrServerTest, StatusFramesShorterThanTheirFieldsAreIgnored) {
  Up();
  Run();
  std::string shortFrame = StatusPayload(12, 0x0104, 5);
  // One byte is cut from near the end, and byte 0 is set to the new length so the frame states its
  // own size consistently.
  shortFrame.erase(shortFrame.size() - 3, 1);  // 29 bytes, then the extra bytes
  shortFrame[0] = static_cast<char>(shortFrame.size());
  link->DeliverFrame(0, hubmsg::kCan, kHubCan, shortFrame);
  EXPECT_EQ(service->nodes().status(12), vyrsrv::NodeTable::kNoStatus);
  // The same valid status sent with client type 1 instead of kHubCan is not taken.
  link->DeliverFrame(0, hubmsg::kCan, 1, StatusPayload(12, 0x0104, 5));  // not from the hub
  EXPECT_EQ(service->nodes().status(12), vyrsrv::NodeTable::kNoStatus);
  link->DeliverFrame(0, hubmsg::kCan, kHubCan, StatusPayload(12, 0x0104, 5));
  EXPECT_EQ(service->nodes().status(12), 0x0104u);
  // An FCC payload cut to 27 bytes creates no list for CC 5, screen 0.
  link->DeliverFrame(0, hubmsg::kCan, kHubCan, FccPayload(5, 0, 0, "", kNow).substr(0, 27));
  EXPECT_EQ(service->fcc().list(5, 0), nullptr);
}

TEST_F(VyrServerTest, FccTextReachesSubscribersAndItsFileEveryStep) {
  // Set before `Up()` because the settings callback reads `configured` only when the service asks
  // for it.
  configured[5] = 1;
  Up();
  Run();
  Command(3, "ClID=PC1;fccscreen=5;lines=2;");
  link->DeliverFrame(0, hubmsg::kCan, kHubCan,
                     FccPayload(5, 1, 0, std::string("Hi\0!\n", 5), kNow));
  const std::vector<Sent> texts = Run();
  // Screen 0 first (its init line), then the new line of screen 1.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].text.substr(0, 18), "FCCdisp=0;Start=1;");
  EXPECT_EQ(texts[1].conid, 3);
  EXPECT_EQ(texts[1].text.substr(0, 18), "FCCdisp=1;Start=1;");
  EXPECT_NE(texts[1].text.find("\x11Hi!\r\r;"), std::string::npos);
  // The screen file stays empty until the next timed step.
  EXPECT_EQ(folder.Read("FCCScreen_A_CC005-1.kvd"), "");
  // 2501 ms is enough to reach the next step, and that step writes the line with "\r\n".
  clock.advanceMs(2501);
  service->Turn();
  EXPECT_NE(folder.Read("FCCScreen_A_CC005-1.kvd").find("\x11Hi!\r\n"), std::string::npos);
}

TEST_F(VyrServerTest, WhatAnOperatorClientAskedForEndsWithIt) {
  configured[5] = 1;
  Up();
  Run();
  gateway.hosts[3] = "10.1.1.3";
  Command(3, "ClID=PC1;user;");
  Run();
  EXPECT_EQ(service->GetClientList(), "xPC110.1.1.3");
  Command(3, "ClID=PC1;fccscreen=5;lines=2;");
  Command(3, "ClID=PC1;EvDisplay=9;");
  Command(3, "ClID=PC1;getpopupIDidx;");
  // Ends connection 3 the way the connection-ends fake reports it. Afterwards nothing may go to 3,
  // and its FCC subscription is reset to CC 0.
  ends.End(3, service->component().datainbytes());
  for (const Sent& sent : Run()) EXPECT_NE(sent.conid, 3) << sent;
  EXPECT_EQ(service->fcc().connection(3).cc, 0);
  // The ID stays in the list, but the host is gone because no connection holds it any more.
  EXPECT_EQ(service->GetClientList(), "xPC1") << "known still, held by no connection";
}

TEST_F(VyrServerTest, StepShowsADownLinkRateAndTrimsEveryTwelfthTime) {
  Up();
  Run();
  gateway.rates[5] = {-1, -1};
  Command(3, "ClID=PC1;fccscreen=7;");
  // 1001 lines on CC 7, screen 2, one more than the 1000 kept after trimming.
  for (int i = 0; i < 1001; ++i) {
    link->DeliverFrame(0, hubmsg::kCan, kHubCan, FccPayload(7, 2, 0, "line\n", kNow));
  }
  Run();
  // Eleven steps with no trim, and a rate of -1 is still shown.
  for (int step = 1; step <= 11; ++step) {
    clock.advanceMs(2501);
    service->Turn();
  }
  EXPECT_EQ(gateway.shownRate, -1);
  EXPECT_EQ(service->nodes().status(5), vyrsrv::NodeTable::kNoStatus);
  // Discards the texts of the earlier steps, so the check below sees only the twelfth step.
  Texts();
  clock.advanceMs(2501);
  service->Turn();
  std::vector<Sent> texts = Texts();
  ASSERT_FALSE(texts.empty());
  // On the twelfth step the screen is cut back to 1000 lines, and subscriber 3 is told first.
  EXPECT_EQ(texts.front(), (Sent{3, "FCCdisp=2;Reduce=1000;"}));
}

}  // namespace
}  // namespace vyr4::test
