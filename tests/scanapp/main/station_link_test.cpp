// The scan station on the real hub with a fake scan host and a fake user service, and its
// database form against a real MariaDB server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "lib/ini/ini_file.h"
#include "lib/users/profile_string.h"
#include "lib/users/workstation_id.h"
#include "station_env.h"
#include "tests/fixtures/mariadb/mariadb_server.h"
#include "tests/fixtures/test_hub.h"

namespace vyr4::test {
namespace {

constexpr std::uint8_t kScanKind = 28;
constexpr std::uint8_t kUsersKind = 20;

class StationLinkTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    ASSERT_TRUE(pumpUntil(loop_, [&] { return hub_.port() != 0; }));
    ASSERT_TRUE(scanHost_.connect(loop_, hub_.port()));
    ASSERT_TRUE(users_.connect(loop_, hub_.port()));
  }
  std::vector<std::u16string> hubArgs(const std::u16string& mode = u"0") {
    return {u"127.0.0.1", utf2uni(std::to_string(hub_.port())), u"0", u"0", mode};
  }
  // A started station linked to the hub; its connection number as the user service sees it,
  // taken from its own "Action=Start": a frame the station before sent may still come first.
  std::uint16_t link(Station& s) {
    std::size_t at = users_.frames.size();
    const auto started = [&] {
      for (; at < users_.frames.size(); ++at) {
        if (users_.frames[at].data.ends_with(";App=ScanApp;Action=Start;")) return true;
      }
      return false;
    };
    EXPECT_TRUE(pumpUntil(loop_, [&] { return s.OvCon.OvConnect.Connected() == 3 && started(); }));
    return at < users_.frames.size() ? users_.frames[at].conid : 0;
  }
  static vyruserprofil profile(std::uint32_t scanIn, std::uint32_t scanOut) {
    vyruserprofil p;
    p.active = 1;
    p.profilnr = 2;
    p.rights[right::open_scanin] = scanIn;
    p.rights[right::open_scanout] = scanOut;
    return p;
  }

  TestHub hub_{clock_};
  HubPeer scanHost_{loop_, kScanKind};
  HubPeer users_{loop_, kUsersKind};
};

TEST_F(StationLinkTest, EveryIdentificationAnnouncesTheStationAndOnlyItsPeersAreHeard) {
  Station& s = started(hubArgs());
  link(s);
  const std::string newcon = "newcon=" + workstationIdText(s.clientId);
  EXPECT_EQ(scanHost_.texts(3), std::vector<std::string>{newcon});
  EXPECT_EQ(users_.activities(), std::vector<std::string>{"Action=Start"});
  EXPECT_EQ(newcon.size(), 7u + 16u);

  s.OvCon.Disconnect();  // a lost link comes back at once and announces itself again
  ASSERT_TRUE(pumpUntil(loop_, [&] { return scanHost_.texts(3).size() == 2; }));
  EXPECT_EQ(scanHost_.texts(3)[1], newcon);
  ASSERT_TRUE(pumpUntil(loop_, [&] { return users_.activities().size() == 2; }));

  // Text from the user service is not the scan host's: ignored. Two frames in one read are
  // both handled.
  ASSERT_TRUE(users_.send(3, "globalpar=1;cidprefix=XX;", 0));
  ASSERT_TRUE(scanHost_.send(3, "globalpar=1;subprefix=S1;", 0));
  ASSERT_TRUE(scanHost_.send(3, "globalpar=1;contentprefix=C1;", 0));
  ASSERT_TRUE(pumpUntil(loop_, [&] { return s.contentPrefix == u"C1"; }));
  EXPECT_EQ(s.subCarrierPrefix, u"S1");
  EXPECT_EQ(s.carrierPrefix, u"STS");

  s.Close();
  ASSERT_TRUE(pumpUntil(loop_, [&] { return users_.activities().back() == "Action=Close"; }));
  EXPECT_EQ(quits_, 1);
  loop_.runFor(50ms);
  EXPECT_EQ(s.OvCon.OvConnect.Connected(), 0);  // no reconnect while closing
}

TEST_F(StationLinkTest, LoginAnswersBecomeTheStationsRights) {
  struct Case {
    std::u16string mode;
    std::uint32_t scanIn, scanOut;
    bool inTab, outTab;
    int active;
    bool panel, options, scanning;
  };
  const Case cases[] = {
      {u"0", 0x100, 0, true, true, 0, true, false, true},         // both words OR-ed
      {u"1", 0x180, 0x000, true, false, 0, true, true, true},     // check-in station
      {u"2", 0x000, 0x180, false, true, 1, false, true, true},    // check-out station
      {u"1", 0x080, 0x100, false, false, 2, false, true, false},  // no scan right in mode 1
      {u"0", 0x001, 0x000, false, false, 2, false, false, false},
  };
  for (const auto& c : cases) {
    const std::size_t seen = users_.activities().size();
    Station& s = started(hubArgs(c.mode));
    const std::uint16_t station = link(s);
    ASSERT_TRUE(users_.send(10, calcprofilstr(profile(c.scanIn, c.scanOut)), station));
    ASSERT_TRUE(pumpUntil(loop_, [&] { return s.VyrValue.visible(); }));  // the user dialog
    EXPECT_EQ(users_.activities().size(), seen + 1);  // "Login=access" waits for it
    s.keyboard().type(forms::escapeKey());
    ASSERT_TRUE(pumpUntil(loop_, [&] { return users_.activities().back() == "Login=access"; }));
    const TMainForm& f = s.form();
    const std::string name =
        "mode " + uni2utf(c.mode) + " rights " + std::to_string(c.scanIn | c.scanOut);
    EXPECT_EQ(f.PageControl1.tabVisible(0), c.inTab) << name;
    EXPECT_EQ(f.PageControl1.tabVisible(1), c.outTab) << name;
    EXPECT_TRUE(f.PageControl1.tabVisible(2)) << name;
    EXPECT_EQ(f.PageControl1.activeSheet(), c.active) << name;
    EXPECT_EQ(f.Panel1.visible(), c.panel) << name;
    EXPECT_EQ(f.Image5.visible(), c.options) << name;
    EXPECT_EQ((s.rights & TMain::kRightScan) != 0, c.scanning) << name;
    station_.reset();
  }

  Station& denied = started(hubArgs(u"0"));
  std::vector<std::u16string> said;  // the headless station's standard output
  denied.setOperatorEcho([&](const std::u16string& line) { said.push_back(line); });
  const std::uint16_t station = link(denied);
  ASSERT_TRUE(users_.send(10, calcprofilstr(profile(0, 0)), station));
  ASSERT_TRUE(pumpUntil(loop_, [&] { return quits_ == 1; }));
  ASSERT_TRUE(pumpUntil(loop_, [&] { return users_.activities().back() == "Action=Close"; }));
  const auto all = users_.activities();
  EXPECT_EQ(all[all.size() - 2], "Login=denied");
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(),
            u"Login denied: the remembered login has no scan rights at this station; it closes");
}

// The central server's start-up links its user service after the hub opens and links it
// anew when it takes its customer: a station that starts meanwhile loses its first login.
TEST_F(StationLinkTest, ALoginThatWentUnansweredIsSentAgainUntilTheAnswerComes) {
  std::ofstream(data_ / "Kelvo4.ini", std::ios::binary)
      << "[rwLocal]\r\naktlogin=Scanner\r\naktpwd=4281F15F\r\n";
  Station& s = started(hubArgs());
  s.OvCon.LoginRefresh.setEnabled(false);  // ticked by hand below
  const std::uint16_t station = link(s);
  const auto logins = [&] {
    int n = 0;
    for (const auto& data : users_.texts(10))
      n += data.find(";login=Scanner;pwd=4281F15F;") != std::string::npos;
    return n;
  };
  const auto seconds = [&](int n) {
    for (int i = 0; i < n; ++i) s.Timer1Timer();
    loop_.runFor(50ms);  // anything sent has arrived
  };

  ASSERT_TRUE(users_.disconnect(loop_));
  for (int i = 0; i < 4; ++i) s.OvCon.LoginRefreshTimer();  // due: to the hub, no one takes it
  EXPECT_TRUE(s.OvCon.loginPending());
  ASSERT_TRUE(users_.connect(loop_, hub_.port()));
  for (int i = 0; i < 12; ++i) s.OvCon.LoginRefreshTimer();  // the login timer never sends it again
  seconds(TMain::kLoginRetrySeconds - 1);
  EXPECT_EQ(logins(), 0);
  seconds(1);
  ASSERT_TRUE(pumpUntil(loop_, [&] { return logins() == 1; }));

  ASSERT_TRUE(users_.send(10, calcprofilstr(profile(0x100, 0)), station));
  ASSERT_TRUE(pumpUntil(loop_, [&] { return s.VyrValue.visible(); }));
  s.keyboard().type(forms::escapeKey());
  ASSERT_TRUE(pumpUntil(loop_, [&] { return users_.activities().back() == "Login=access"; }));
  EXPECT_EQ(s.OvCon.currentLogin(), u"Scanner");
  seconds(3 * TMain::kLoginRetrySeconds);  // answered: never again
  EXPECT_EQ(logins(), 1);
}

TEST_F(StationLinkTest, ANameTypedAtStartComesOutAsTypedWhateverTheLoginAnswersTiming) {
  struct Case {
    std::u16string beforeAnswer, afterAnswer;
  };
  const Case cases[] = {{u"Ann", u""}, {u"A", u"nn"}, {u"", u"Ann"}};
  for (const auto& c : cases) {
    Station& s = make(hubArgs());
    s.FormActivate();  // the start-up user dialog stays open
    const std::uint16_t station = link(s);
    for (char16_t ch : c.beforeAnswer) s.keyboard().type(forms::charKey(ch));
    ASSERT_TRUE(users_.send(10, calcprofilstr(profile(0x100, 0)), station));
    ASSERT_TRUE(pumpUntil(loop_, [&] { return users_.activities().back() == "Login=access"; }));
    ASSERT_TRUE(s.VyrValue.visible());
    for (char16_t ch : c.afterAnswer) s.keyboard().type(forms::charKey(ch));
    s.keyboard().type(forms::enterKey());
    const std::string name = uni2utf(c.beforeAnswer) + "|" + uni2utf(c.afterAnswer);
    EXPECT_FALSE(s.VyrValue.visible()) << name;
    EXPECT_EQ(s.userName, u"Ann") << name;
    EXPECT_EQ(s.form().Label3.text(), u"Ann") << name;
    ASSERT_TRUE(pumpUntil(loop_, [&] {
      const auto texts = scanHost_.texts(3);
      return !texts.empty() && texts.back().rfind("newuser=", 0) == 0;
    })) << name;
    const std::string sent = scanHost_.texts(3).back();
    EXPECT_EQ(sent.substr(sent.find(";user=")), ";user=Ann;") << name;
    station_.reset();
  }
}

TEST_F(StationLinkTest, UserAndOptionsMessagesReachTheScanHostOnlyWhileLinked) {
  Station& s = started(hubArgs());
  s.Button3Click();
  s.keyboard().type(forms::charKey(u'A'));
  s.keyboard().type(forms::enterKey());
  EXPECT_EQ(s.userName, u"A");
  link(s);  // the name changed before the link: nothing then, nothing later
  s.Button3Click();
  s.keyboard().type(forms::enterKey());  // unchanged: nothing
  s.Button3Click();
  s.keyboard().type(forms::charKey(u'\u00c4'));
  s.keyboard().type(forms::enterKey());
  s.rights = TMain::kRightOptions;
  s.Image5Click();
  s.ScanOpt.SetSubCarrierPrefix(u"SUB");
  s.ScanOpt.Button1Click();
  const std::string id = workstationIdText(s.clientId);
  ASSERT_TRUE(pumpUntil(loop_, [&] { return scanHost_.texts(3).size() == 3; }));
  EXPECT_EQ(scanHost_.texts(3)[1], "newuser=" + id + ";user=\xC3\x84;");
  EXPECT_EQ(scanHost_.texts(3)[2], "globalpar=3;cidprefix=STS;subprefix=SUB;contentprefix=;");
  ASSERT_TRUE(pumpUntil(loop_, [&] { return users_.activities().size() == 3; }));
  EXPECT_EQ(users_.activities()[1], "Action=New User");
  EXPECT_EQ(users_.activities()[2], "Action=Change global Data");
}

// The database form and the "globalpar" message against a real server.
class StationDatabaseTest : public StationTest {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<MariaDbServer>("pw;\"x"); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    StationTest::SetUp();
    ASSERT_TRUE(server_->running() || server_->start()) << server_->error();
  }
  void password(const std::string& pw) {
    TVyr4xIni ini(utf2uni(iniFile().string()));
    ini.WriteRawString(u"Database", u"Password", pw);
    ASSERT_TRUE(ini.UpdateFile());
  }
  std::u16string port() const { return utf2uni(std::to_string(server_->port())); }
  // Everything the program's logs hold.
  std::string logs() const {
    std::string all;
    const auto folder = data_ / "Kelvo-Logfiles";
    if (!std::filesystem::exists(folder)) return all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }
  // One second of the window's timer, without waiting for what it started.
  void fire(Station& s, std::uint32_t ms = 1000) {
    clock_.advanceMs(ms);
    s.form().Timer1.fire();
  }
  // One second, and the ping or reopen it handed to the keeper finished, so that the next
  // tick takes the outcome.
  void tick(Station& s) {
    fire(s);
    EXPECT_TRUE(pumpUntil(loop_, [&] { return !s.SQL.KeepAliveRunning(); }));
  }
  // How often `text` stands in the program's logs.
  std::size_t logCount(const std::string& text) const {
    const std::string all = logs();
    std::size_t count = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
  }

  static std::unique_ptr<MariaDbServer> server_;
};

std::unique_ptr<MariaDbServer> StationDatabaseTest::server_;

// The server paused for as long as it lives: a host that answers nothing on the open link.
class PausedServer {
 public:
  explicit PausedServer(MariaDbServer& server) : server_(server) { server_.pause(); }
  ~PausedServer() { server_.resume(); }
  PausedServer(const PausedServer&) = delete;
  PausedServer& operator=(const PausedServer&) = delete;

 private:
  MariaDbServer& server_;
};

// A host that drops every connection request to `port` of 127.0.0.1: a listener that never
// accepts, its one-place queue taken by a connection of its own, so the kernel drops the rest.
class DarkPort {
 public:
  explicit DarkPort(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const auto* where = reinterpret_cast<const sockaddr*>(&addr);
    const int on = 1;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ready_ = listener_ >= 0 && filler_ >= 0 &&
             ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
             ::bind(listener_, where, sizeof addr) == 0 && ::listen(listener_, 0) == 0 &&
             ::connect(filler_, where, sizeof addr) == 0;
  }
  ~DarkPort() {
    if (filler_ >= 0) ::close(filler_);
    if (listener_ >= 0) ::close(listener_);
  }
  DarkPort(const DarkPort&) = delete;
  DarkPort& operator=(const DarkPort&) = delete;
  bool ready() const { return ready_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  bool ready_ = false;
};

TEST_F(StationDatabaseTest, GlobalParametersApplyEveryPairThenConnectOnce) {
  password("pw;\"x");
  Station& s = started();
  struct Case {
    std::u16string message;
    std::u16string carrier, sub, content;
    bool connected;
  };
  const std::u16string closedPort = u"1";
  const Case cases[] = {
      {u"globalpar=2;cidprefix=A;subprefix=B;contentprefix=C;", u"A", u"B", u"", false},
      {u"globalpar=;cidprefix=D;subprefix=E;contentprefix=F;", u"D", u"E", u"F", false},
      {u"globalpar=3;CIDprefix=G;subprefix=H;contentprefix=;", u"D", u"H", u"", false},
      {u"globalpar=5;cidprefix=I;subprefix=J;contentprefix=K;ConnectionName=scan;Port=" + port() +
           u";",
       u"I", u"J", u"K", true},
      {u"globalpar=5;Port=" + closedPort +
           u";cidprefix=L;subprefix=M;contentprefix=N;ConnectionName=x;",
       u"L", u"M", u"N", false},
      {u"other=3;cidprefix=O;", u"L", u"M", u"N", false},
      {u"globalpar=99999999;Port=" + port() + u";", u"L", u"M", u"N", true},
      // A last pair without its ";" is no pair.
      {u"globalpar=2;cidprefix=P;subprefix=Q", u"P", u"M", u"N", true},
  };
  for (const auto& c : cases) {
    s.ApplyGlobalParameters(c.message);
    tick(s);
    EXPECT_EQ(s.carrierPrefix, c.carrier) << uni2utf(c.message);
    EXPECT_EQ(s.subCarrierPrefix, c.sub) << uni2utf(c.message);
    EXPECT_EQ(s.contentPrefix, c.content) << uni2utf(c.message);
    EXPECT_EQ(s.form().CheckBox1.checked(), c.connected) << uni2utf(c.message);
  }
  EXPECT_EQ(s.SQL.connectionName(), u"x");
}

TEST_F(StationDatabaseTest, TheIndicatorTellsTheTruth) {
  password("wrong");
  Station& s = started();
  std::vector<std::u16string> said;  // the headless station's standard output
  s.setOperatorEcho([&](const std::u16string& line) { said.push_back(line); });
  s.ApplyGlobalParameters(u"globalpar=1;Port=" + port() + u";");
  tick(s);
  EXPECT_FALSE(s.form().CheckBox1.checked());
  const std::string log = logs();
  EXPECT_NE(log.find("Database connection failed: Access denied"), std::string::npos) << log;
  EXPECT_EQ(log.find("wrong"), std::string::npos);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind(u"Database connection failed: Access denied", 0), 0u);

  password("pw;\"x");
  s.ApplyGlobalParameters(u"globalpar=1;Port=" + port() + u";");
  tick(s);
  EXPECT_TRUE(s.form().CheckBox1.checked());
  EXPECT_EQ(said.back(), u"Database connected");

  server_->stop();
  int ticks = 0;
  while (s.form().CheckBox1.checked() && ticks < 12) {
    tick(s);
    ++ticks;
  }
  EXPECT_FALSE(s.form().CheckBox1.checked());
  EXPECT_LE(ticks, 11);  // the idle ping, and the tick that takes its outcome
  tick(s);
  tick(s);  // tries to open the table again while the server is away
  EXPECT_FALSE(s.form().CheckBox1.checked());

  // The server comes back: the indicator follows within a few ticks, without a scan.
  ASSERT_TRUE(server_->start());
  ticks = 0;
  while (!s.form().CheckBox1.checked() && ticks < 8) {
    tick(s);
    ++ticks;
  }
  EXPECT_TRUE(s.form().CheckBox1.checked());
  EXPECT_LE(ticks, 7);
  EXPECT_EQ(logs().find("pw;"), std::string::npos);
}

TEST_F(StationDatabaseTest, KeysAreHandledWhileThePingAndTheReopenWaitForASilentHost) {
  password("pw;\"x");
  Station& s = started();
  s.rights = TMain::kRightScan;
  s.ApplyGlobalParameters(u"globalpar=1;Port=" + port() + u";");
  ASSERT_TRUE(pumpUntil(loop_, [&] { return s.SQL.IsConnected(); }));
  TMainForm& f = s.form();

  {
    // The host stops answering on the open link: the idle ping waits on the keeper's thread.
    PausedServer paused(*server_);
    fire(s, TSQL::kIdlePingMs);
    EXPECT_TRUE(s.SQL.KeepAliveRunning());
    typeScan(s, u"STS00A1");
    EXPECT_EQ(f.Label8.text(), u"00A1");
    EXPECT_EQ(f.Edit1.text(), u"");
    fire(s);
    EXPECT_TRUE(f.CheckBox1.checked());  // the last state known
    EXPECT_TRUE(s.SQL.KeepAliveRunning());
  }
  // It answers again: the link is back from its ping.
  ASSERT_TRUE(pumpUntil(loop_, [&] { return !s.SQL.KeepAliveRunning(); }));
  tick(s);
  EXPECT_TRUE(f.CheckBox1.checked());

  // The host goes away and then drops every packet: the next ping finds the link lost...
  server_->stop();
  const DarkPort dark(server_->port());
  ASSERT_TRUE(dark.ready());
  for (int ticks = 0; ticks < 12 && f.CheckBox1.checked(); ++ticks) tick(s);
  ASSERT_FALSE(f.CheckBox1.checked());
  // ...and each try to open it again waits for its time-out on the keeper's thread.
  for (int ticks = 0; ticks < 6 && !s.SQL.KeepAliveRunning(); ++ticks) fire(s);
  ASSERT_TRUE(s.SQL.KeepAliveRunning());
  typeScan(s, u"STS00B2");
  EXPECT_EQ(f.Label8.text(), u"00B2");
  EXPECT_EQ(f.Edit1.text(), u"");
  EXPECT_TRUE(s.SQL.KeepAliveRunning());
  fire(s);
  EXPECT_FALSE(f.CheckBox1.checked());

  // A check-out scan needs the table: it waits its turn behind that try, then tries itself;
  // the loss is logged once.
  f.PageControl1.selectTab(TMainForm::kCheckoutTab);
  typeScan(s, u"C1");
  ASSERT_TRUE(pumpUntil(loop_, [&] { return !s.databaseWaiting(); }));
  EXPECT_TRUE(f.Label13.text().ends_with(u" C1"));  // not applied: kept and listed
  EXPECT_EQ(logCount("Database connection failed"), 1u);
  EXPECT_EQ(s.scans, (std::vector<std::u16string>{u"in:STS00A1", u"in:STS00B2", u"out:C1"}));
}

}  // namespace
}  // namespace vyr4::test
