/*
 * Exercises TOvCon's login and activity reporting over real loopback sockets, driven by a
 * plat::EventLoop pumped in the test thread and by a manual clock. The fixture builds a temporary
 * public folder, points PUBLIC at it and writes the ini file from which TOvCon's login timer reads
 * the stored name and password digest. CapturePeer records raw bytes, which are parsed back into
 * hub frames with a fresh TVyr4xOvConnect for each tick. The timer test calls LoginRefreshTimer by
 * hand and follows each call with a marker, so every frame that tick sent has arrived before it is
 * counted. The last test routes an activity and a login through a TestHub to a connection acting
 * as the user service, and sends a profile back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "lib/ovcon/vyr4_ovano_connect.h"
#include "lib/text/convert.h"
#include "lib/users/profile_string.h"
#include "lib/users/workstation_id.h"
#include "platform/net/tcp_server.h"
#include "tests/fixtures/hang_deadline.h"
#include "tests/fixtures/test_hub.h"
#include "tests/lib/basic/basic_env.h"

namespace vyr4 {
namespace {

using namespace std::chrono_literals;

// Runs the loop until `done` holds or a deadline only a hang misses has passed.
bool pumpUntil(plat::EventLoop& loop, const std::function<bool()>& done) {
  // Returning false instead of looping on lets each caller's ASSERT fail the test when the
  // condition never comes.
  const auto deadline = std::chrono::steady_clock::now() + test::kHangDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Runs the loop in 5 ms slices, so `done` is rechecked at least that often while socket events
    // are still handled.
    loop.runFor(5ms);
  }
  return true;
}

// Hub frames taken from a byte stream.
std::vector<vyr4csdatamsg> framesOf(TVyr4xOvConnect& reader, const std::string& bytes) {
  std::vector<vyr4csdatamsg> frames;
  reader.datain(bytes);
  vyr4csdatamsg msg;
  while (reader.getdata(msg) >= 0) frames.push_back(msg);
  return frames;
}

// Builds the folder layout below the test's temporary folder in SetUp, before any test constructs
// its TOvCon.
class OvConFiles : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::filesystem::create_directory(dir_ / "pub");
    // PUBLIC is set only once the folder exists; the optional lets the ScopedEnv be created here
    // rather than when the fixture is constructed.
    pub_.emplace("PUBLIC", path("pub"));
    data_ = dir_ / "pub" / "Kelvo" / "Kelvo4x";
    std::filesystem::create_directories(data_);
  }
  // Writes the [rwlocal] section with the name in uni2hex form and the digest as eight uppercase
  // hex digits, e.g. 0x11 becomes aktpwd=00000011, the pwd value expected in the first login
  // frame.
  void remember(const std::u16string& name, std::uint32_t digest) {
    // Eight hex digits of a 32-bit value plus the terminating zero fill exactly 9 chars.
    char pwd[9];
    std::snprintf(pwd, sizeof pwd, "%08X", digest);
    write(data_ / "Kelvo4.ini",
          "[rwlocal]\r\naktlogin=" + uni2hex(name) + "\r\naktpwd=" + pwd + "\r\n");
  }

  std::optional<testing::ScopedEnv> pub_;
  std::filesystem::path data_;
  ManualClock clock_{46000.0 + 1.5, 1};
};

// A plain TCP peer that keeps every byte it receives.
class CapturePeer {
 public:
  // Port 0 lets the system choose a free port, which port() reads back.
  explicit CapturePeer(plat::EventLoop& loop) : server_(loop) {
    plat::TcpServerHandlers h;
    // Bytes from every connection are appended to one string; each test connects a single client,
    // so the string holds that client's stream in order.
    h.onDataIn = [this](plat::ConnectionId, std::string_view bytes) { bytes_.append(bytes); };
    server_.setHandlers(std::move(h));
    EXPECT_TRUE(server_.listen(0, "127.0.0.1"));
  }
  std::uint16_t port() const { return server_.localPort(); }
  const std::string& bytes() const { return bytes_; }

 private:
  plat::TcpServer server_;
  std::string bytes_;
};

TEST_F(OvConFiles, LoginTimerTicks) {
  plat::EventLoop loop;
  CapturePeer peer(loop);
  TOvCon ovcon(loop, clock_);
  // With the automatic timer off, only the explicit calls in the loop below advance the tick
  // counters, so each table row is exactly one tick.
  ovcon.LoginRefresh.setEnabled(false);  // ticked by hand below
  ovcon.SetClientType(28);
  ASSERT_TRUE(ovcon.SetHost(u"127.0.0.1"));
  ASSERT_TRUE(ovcon.SetPort(peer.port()));
  ovcon.Connect();
  // The peer is no hub and never identifies, so the test waits only for state 2 and raises state 3
  // by hand below.
  ASSERT_TRUE(pumpUntil(loop, [&] { return ovcon.OvConnect.Connected() == 2; }));
  // The host can't be changed while connected.
  EXPECT_FALSE(ovcon.SetHost(u"elsewhere"));
  EXPECT_FALSE(ovcon.SendData("early", 0));  // not identified yet
  ovcon.OvConnect.connecteventin(3);         // as after the hub's identify request

  // kPendingCleared means no login frame was seen but loginPending() went from true to false
  // during the tick; kSent wins when both happen.
  enum Outcome { kNothing, kSent, kPendingCleared };
  struct Tick {
    std::function<void()> before;
    Outcome outcome;
  };
  const auto nothing = [] {};
  // Expected per tick: a changed stored login is sent on the fourth tick that sees it (4, 16, 28);
  // a password-only change for the name already sent is not sent (7 to 12); a send that falls due
  // while an answer is still awaited only clears the pending flag (22), after which counting
  // restarts and Carl goes out at 28.
  const std::vector<Tick> ticks = {
      {[&] { remember(u"Anna", 0x11); }, kNothing},  // 1
      {nothing, kNothing},                           // 2
      {nothing, kNothing},                           // 3
      {nothing, kSent},                              // 4: fourth differing tick
      {[&] {
         // An active profile answer plus an activity mark; the test expects the login time in the
         // ini file only after the following tick.
         ovcon.DecodeUserProfile("cmd=profil;profilnr=1;active=1;");
         ovcon.MarkActivity();
       },
       kNothing},                                    // 5
      {nothing, kNothing},                           // 6: both counters reset, login time
      {[&] { remember(u"Anna", 0x22); }, kNothing},  // 7: a corrected password alone
      {nothing, kNothing},                           // 8
      {nothing, kNothing},                           // 9
      {nothing, kNothing},                           // 10: sends nothing
      {nothing, kNothing},                           // 11
      {nothing, kNothing},                           // 12: reset
      {[&] { remember(u"Bob", 0x22); }, kNothing},   // 13
      {nothing, kNothing},                           // 14
      {nothing, kNothing},                           // 15
      {nothing, kSent},                              // 16
      {nothing, kNothing},                           // 17
      {nothing, kNothing},                           // 18: reset
      {[&] { remember(u"Carl", 0x33); }, kNothing},  // 19: answer to 16 still awaited
      {nothing, kNothing},                           // 20
      {nothing, kNothing},                           // 21
      {nothing, kPendingCleared},                    // 22: due, pending only cleared
      {nothing, kNothing},                           // 23
      {nothing, kNothing},                           // 24: reset
      {nothing, kNothing},                           // 25
      {nothing, kNothing},                           // 26
      {nothing, kNothing},                           // 27
      {nothing, kSent},                              // 28
      {nothing, kNothing},                           // 29
  };
  // Peer bytes accumulate for the whole test, so each tick parses only the tail past this offset.
  std::size_t seen = 0;  // bytes of the stream already looked at
  std::vector<std::string> logins;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    ticks[i].before();
    // Sampled before the tick, so a pending flag the tick clears can be told apart from one that
    // was never set.
    const bool pendingBefore = ovcon.loginPending();
    ovcon.LoginRefreshTimer();
    // Everything sent by the tick arrives before this marker.
    const std::string marker = "tick" + std::to_string(i + 1);
    // The marker goes over the same TCP connection after the tick's frames, so once it shows in
    // the peer's bytes, everything the tick sent is there too.
    ASSERT_TRUE(ovcon.SendData(marker, 0));
    ASSERT_TRUE(pumpUntil(loop, [&] { return peer.bytes().find(marker) != std::string::npos; }));
    std::size_t sent = 0;
    TVyr4xOvConnect reader;
    // A fresh reader per tick; because `seen` always moves to the end once the marker has arrived,
    // each slice starts on a frame boundary.
    const auto frames = framesOf(reader, peer.bytes().substr(seen));
    seen = peer.bytes().size();
    for (const auto& f : frames) {
      if (f.msgtype == hubmsg::kLogin) {
        ++sent;
        logins.push_back(f.data);
      }
    }
    const Outcome got = sent != 0                                  ? kSent
                        : (pendingBefore && !ovcon.loginPending()) ? kPendingCleared
                                                                   : kNothing;
    EXPECT_EQ(got, ticks[i].outcome) << "tick " << i + 1;
    if (i + 1 == 5 || i + 1 == 6) {  // activity marked before tick 5, stored at tick 6
      const bool stored = read(data_ / "Kelvo4.ini").find("logintime=") != std::string::npos;
      EXPECT_EQ(stored, i + 1 == 6);
    }
  }
  // Every login payload begins with this workstation's id text from calcid(), and only the three
  // sends may appear, in the order Anna, Bob, Carl; the corrected password for Anna never does.
  const std::string id = workstationIdText(ovcon.OvConnect.calcid());
  EXPECT_EQ(logins, (std::vector<std::string>{"ClID=" + id + ";login=Anna;pwd=00000011;",
                                              "ClID=" + id + ";login=Bob;pwd=00000022;",
                                              "ClID=" + id + ";login=Carl;pwd=00000033;"}));
}

TEST_F(OvConFiles, ProfileAnswerSetsCurrentLogin) {
  plat::EventLoop loop;
  TOvCon ovcon(loop, clock_);
  // Before any profile answer, the current login reads "no login".
  EXPECT_EQ(ovcon.currentLogin(), u"no login");
  // Sending fails without an identified connection, yet the login is still marked pending, so the
  // next profile answer clears it.
  EXPECT_FALSE(ovcon.SendLogin(u"Anna", 5));  // not identified: nothing sent, but pending
  EXPECT_TRUE(ovcon.loginPending());

  vyruserprofil active;
  active.active = 1;
  active.profilnr = 3;
  active.rights[right::open_scanin] = 1;
  // calcprofilstr and DecodeUserProfile round trip, and the decoded answer clears the pending
  // flag.
  const vyruserprofil got = ovcon.DecodeUserProfile(calcprofilstr(active));
  EXPECT_EQ(got, active);
  EXPECT_FALSE(ovcon.loginPending());
  EXPECT_EQ(ovcon.currentLogin(), u"");  // nothing was sent, so no name was remembered

  EXPECT_EQ(ovcon.DecodeUserProfile(""), active);  // empty answer keeps the profile
  vyruserprofil inactive = active;
  inactive.active = 0;
  // An inactive profile resets the current login to "no login" and the digest to 0.
  EXPECT_EQ(ovcon.DecodeUserProfile(calcprofilstr(inactive)).active, 0);
  EXPECT_EQ(ovcon.currentLogin(), u"no login");
  EXPECT_EQ(ovcon.currentDigest(), 0u);
  // 70000 is above 65535, the largest TCP port, so it is refused.
  EXPECT_FALSE(ovcon.SetPort(70000));
}

TEST_F(OvConFiles, LoginAndActivityThroughTheHubReachTheUserService) {
  test::TestHub hub(clock_);
  plat::EventLoop loop;
  // The hub port reads 0 until the hub listens, so nothing connects before then.
  ASSERT_TRUE(pumpUntil(loop, [&] { return hub.port() != 0; }));

  // The user service: host of kind 20.
  TVyr4xOvConnect users(clock_);
  users.ClTyp = 20;
  users.IsServer = true;
  std::vector<vyr4csdatamsg> received;
  // Drains every available message but keeps only login-type frames; activity reports arrive with
  // that type too, as the two received entries show.
  users.OnDataAvailable = [&](TVyr4xOvConnect& c) {
    vyr4csdatamsg msg;
    while (c.getdata(msg) >= 0) {
      if (msg.msgtype == hubmsg::kLogin) received.push_back(msg);
    }
  };
  HubClientLink usersLink(loop, users);
  ASSERT_TRUE(usersLink.connect("127.0.0.1", hub.port()));
  // State 3 follows the hub's identify exchange, after which the hub routes frames to this host.
  ASSERT_TRUE(pumpUntil(loop, [&] { return users.Connected() == 3; }));

  TOvCon scan(loop, clock_);
  scan.SetClientType(28);
  scan.SetAppName(u"ScanApp");
  std::optional<vyruserprofil> answer;
  scan.OvConnect.OnDataAvailable = [&](TVyr4xOvConnect& c) {
    vyr4csdatamsg msg;
    while (c.getdata(msg) >= 0) {
      if (msg.msgtype == hubmsg::kLogin) answer = scan.DecodeUserProfile(msg.data);
    }
  };
  ASSERT_TRUE(scan.SetHost(u"127.0.0.1"));
  ASSERT_TRUE(scan.SetPort(hub.port()));
  scan.Connect();
  ASSERT_TRUE(pumpUntil(loop, [&] { return scan.OvConnect.Connected() == 3; }));
  // No host of its kind: the hub's "host missing" empties the component's ring, so it is taken
  // first; coming with the login answer, it would take the answer with it.
  ASSERT_TRUE(
      pumpUntil(loop, [&] { return scan.OvConnect.LastError() == TVyr4xOvConnect::kRingError; }));

  // Sent before any login, so the activity carries "no login" as the current name, followed by the
  // App name set above and the given text.
  ASSERT_TRUE(scan.SendActivity(u"Action=Start"));
  // The name travels as UTF-8 (ü as C3 BC) and the digest as eight uppercase hex digits, as
  // checked in received[1].
  ASSERT_TRUE(scan.SendLogin(u"J\u00fcrgen", 0xABCD1234));
  ASSERT_TRUE(pumpUntil(loop, [&] { return received.size() == 2; }));
  const std::string id = "ClID=" + workstationIdText(scan.OvConnect.calcid());
  EXPECT_EQ(received[0].data, id + ";activity=no login;App=ScanApp;Action=Start;");
  EXPECT_EQ(received[1].data, id + ";login=J\xC3\xBCrgen;pwd=ABCD1234;");
  EXPECT_EQ(received[1].msgtype, hubmsg::kLogin);
  EXPECT_EQ(received[1].cltyp, 28);
  // The hub stamps routed frames with the sender's connection number; the user service replies to
  // that number by setting ConID before typeout.
  const std::uint16_t scanNumber = received[1].conid;
  EXPECT_NE(scanNumber, 0);

  // The user service answers the scan station's connection with an active profile.
  vyruserprofil profile;
  profile.active = 1;
  profile.profilnr = 4;
  profile.name = "Scan";
  users.ConID = scanNumber;
  ASSERT_TRUE(usersLink.send(users.typeout(hubmsg::kLogin, calcprofilstr(profile))));
  ASSERT_TRUE(pumpUntil(loop, [&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, profile);
  // The name remembered at SendLogin becomes current once an active profile answers it.
  EXPECT_EQ(scan.currentLogin(), u"J\u00fcrgen");

  scan.Disconnect();
  ASSERT_TRUE(pumpUntil(loop, [&] { return scan.OvConnect.Connected() == 0; }));
  // After the disconnect completes, activity can no longer be sent.
  EXPECT_FALSE(scan.SendActivity(u"late"));
}

}  // namespace
}  // namespace vyr4
