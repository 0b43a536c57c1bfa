// The alarm manager on the real hub: alarm-manager clients of kind 25 on sockets, a fake
// gateway on the hub's CAN listener, a fake main window and the mail client; a hub restart;
// a mail server that never answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "lib/text/convert.h"
#include "server/core/hub/ovano_cs.h"
#include "server/services/alarm/alarm_manager.h"
#include "server/services/mail/email_client.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/fixtures/smtp/smtp_server_fixture.h"
#include "tests/server/services/alarm/alarm_test_util.h"

namespace vyr4::test {
namespace {

using namespace std::chrono_literals;
using hubtest::HubTestClient;
using hubtest::WaitFor;

// The same sections as in the manager test, without the popup and address keys: alarm 0 watches
// device 773 = 3*256+5 = 0x0305, zonelist=04 is zone 4, and its output goes to device 2571 =
// 0x0A0B with aksnr 3, plus a mail.
constexpr const char* kAlarmFile =
    "[Alarm_0000]\nname=Tor\nactive=1\ntriggertyp=2\ntrigger=1\nindevnr=773\nactivestate=1\n"
    "zonelist=04\naksdevnr=2571\naksalmactive=1\naksnr=3\nalmtyp=7\nstopmode=2\n"
    "emailadr=ops@example.org\nemailbetr=Tor\n"
    "[Alarm_0001]\nname=Zwei\n[Alarm_0002]\nname=Drei\n";

// The gateway's end of the CAN listener: frames marked with the controller and line bytes.
class FakeGateway {
 public:
  // Connects to the hub's CAN listener; a failed connect leaves fd_ negative, which ok() reports
  // and the destructor skips.
  explicit FakeGateway(std::uint16_t port) : fd_(hubtest::ConnectLoopback(port)) {}
  ~FakeGateway() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void Send(const canmsg40_stuct& frame) {
    const std::string bytes = GatewayBytes(frame, 5);  // controller 5
    // A short send fails the test; MSG_NOSIGNAL makes a send on a closed socket return an error
    // instead of raising SIGPIPE.
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // The next frame to the controllers with `command`, within the deadline.
  std::optional<std::string> Next(std::uint8_t command,
                                  std::chrono::milliseconds deadline = kHangDeadline) {
    // Reads what the hub sent into in_, then splits it into frames by the little-endian 16-bit
    // length in the first two bytes, which counts those two bytes too: 0x20 0x00 is a 32-byte
    // frame. Frames with another command byte are dropped, and a partial frame stays in in_ for
    // the next poll or the next call.
    std::optional<std::string> found;
    WaitFor(
        [&] {
          pollfd p{fd_, POLLIN, 0};
          // The 20 ms poll keeps each check short, so WaitFor can look at its deadline often.
          if (::poll(&p, 1, 20) > 0) {
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) in_.append(buf, static_cast<std::size_t>(n));
          }
          while (!found && in_.size() >= 2) {
            const std::size_t length =
                static_cast<std::uint8_t>(in_[0]) | static_cast<std::uint8_t>(in_[1]) << 8;
            // A frame longer than what has arrived so far waits for more bytes.
            if (length < 2 || in_.size() < length) break;
            std::string frame = in_.substr(0, length);
            in_.erase(0, length);
            // Byte 22 is read as the command; frames too short to have it are dropped.
            if (frame.size() > 22 && static_cast<std::uint8_t>(frame[22]) == command) found = frame;
          }
          return found.has_value();
        },
        deadline);
    return found;
  }

 private:
  int fd_;
  std::string in_;
};

class AlarmOnTheHub : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder per process and test, holding the alarm file the service loads from its customer
    // folder.
    folder = std::filesystem::temp_directory_path() /
             ("alarmhub_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "vyr4xalarmdat.kvd") << kAlarmFile;
    StartHub(0, 0);
  }
  void TearDown() override {
    // The service goes first because it may hold the mail client as its mail queue, and the
    // gateway goes before the hub it is connected to; the CA variable set by the silent-server
    // test is removed last.
    service.reset();
    email.reset();
    gateway.reset();
    hub.reset();
    std::filesystem::remove_all(folder);
    ::unsetenv(TEmailClient::kCaFileVariable);
  }

  void StartService(MailQueue& mail) {
    HubServiceDeps deps;
    // The settings are produced on each call, so after a hub restart the service sees the port as
    // it is then.
    deps.settings = [this] {
      OvanoProperties p;
      p.vyr4port = port;
      p.CustomerDir = utf2uni(folder.string() + "/");
      return p;
    };
    // Log and activity lines may arrive from threads other than the test's, so both sinks take the
    // mutex.
    deps.log = [this](const std::u16string& line) {
      std::lock_guard guard(mutex);
      log.push_back(line);
    };
    service = std::make_unique<TVyr4OvanoAlMaSrv>(forwarders, mail, deps,
                                                  [this](const std::u16string& line) {
                                                    std::lock_guard guard(mutex);
                                                    activity.push_back(line);
                                                  });
    service->Init();
    service->Start();
    // Exactly one "Connection Available" shows the service reached the hub once; the restart test
    // later waits for the second.
    ASSERT_TRUE(WaitFor([&] { return Count(log, u"AlMa_Server Connection Available") == 1; }));
  }
  // The mail client, initialised, for an account with implicit TLS on 127.0.0.1:`smtpPort`.
  void StartMailClient(std::uint16_t smtpPort, const std::string& user,
                       const std::string& password) {
    OvanoProperties account;
    account.smtpserver = u"127.0.0.1";
    account.smtpport = smtpPort;
    account.smtpusername = utf2uni(user);
    account.smtppwd = utf2uni(password);
    account.smtpsendadr = u"alarm@plant.example";
    account.smtptls = 1;
    // The client gets its account through a lambda returning this copy, and its own log lines are
    // dropped.
    email = std::make_unique<TEmailClient>(
        TEmailClient::Options{[account] { return account; }, [](const std::u16string&) {}, {}});
    email->Init();
  }
  void StartHub(std::uint16_t hubPort, std::uint16_t canPort) {
    hub = std::make_unique<TVyr4OvanoCS>(HubSinks{}, systemClock());
    hub->Init(HubConfig{hubPort, canPort, "127.0.0.1"});
    ASSERT_TRUE(hub->Start());
    // With port 0 the hub picks the port, so the real ports are known only once the hub reports
    // them as nonzero.
    ASSERT_TRUE(WaitFor([&] { return hub->HubPort() != 0 && hub->CanPort() != 0; }));
    port = hub->HubPort();
    // A new gateway for each start, since the old connection ends with the old hub.
    gateway = std::make_unique<FakeGateway>(hub->CanPort());
    ASSERT_TRUE(gateway->ok());
  }
  std::unique_ptr<HubTestClient> Client() {
    // Connects as a client of the alarm manager's kind; the hub must list it as type 25 before it
    // is used.
    auto client = std::make_unique<HubTestClient>(port, TVyr4OvanoAlMaSrv::kKind, false);
    EXPECT_TRUE(client->Identify());
    EXPECT_TRUE(WaitFor([&] { return hub->GetConnectionType(client->number) == 25; }));
    return client;
  }
  // The next text of `client` that begins with `head`; the others are passed over.
  static std::optional<std::string> NextText(HubTestClient& client, const std::string& head) {
    // Messages that do not match are consumed and lost; nullopt once NextData returns nothing.
    for (auto m = client.NextData(); m; m = client.NextData()) {
      if (m->data.rfind(head, 0) == 0) return m->data;
    }
    return std::nullopt;
  }
  int Count(const std::vector<std::u16string>& lines, const std::u16string& line) {
    // The lock covers lines that other threads may be appending.
    std::lock_guard guard(mutex);
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  // Sends the report until the alarm has switched `count` times in all (the subscription may
  // still be on its way at first).
  bool ReportUntil(std::uint8_t value, const std::u16string& line, int count) {
    // The outer wait repeats the report, since the service may not yet be subscribed to the
    // device's frames; each send gets 200 ms to reach the wanted count.
    return WaitFor([&] {
      gateway->Send(InputReport(0x0305, value));
      return WaitFor([&] { return Count(activity, line) >= count; }, 200ms);
    });
  }

  std::filesystem::path folder;
  AlarmForwarders forwarders;
  FakeMailQueue fakeMail;
  std::unique_ptr<TEmailClient> email;
  std::unique_ptr<TVyr4OvanoCS> hub;
  std::uint16_t port = 0;
  std::unique_ptr<FakeGateway> gateway;
  // Guards log and activity.
  std::mutex mutex;
  std::vector<std::u16string> log;
  std::vector<std::u16string> activity;
  std::unique_ptr<TVyr4OvanoAlMaSrv> service;
};

TEST_F(AlarmOnTheHub, ClientsGetTheClientListDefinitionsAndStatesOneAfterAnother) {
  StartService(fakeMail);
  auto client = Client();
  auto watcher = Client();
  // One client asks and the other checks the answer: the replies reach the client that did not ask
  // as well.
  client->SendFrame(hubmsg::kText, "getalarm=all;");
  std::vector<std::string> texts;
  for (int i = 0; i < 7; ++i) {
    auto m = watcher->NextData();
    ASSERT_TRUE(m) << i;
    EXPECT_EQ(m->cltyp, 153);
    texts.push_back(m->data);
  }
  EXPECT_EQ(texts[0], "clidlist=" + forwarders.clientList + ";");
  for (std::size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(texts[1 + n].rfind("setalarm=" + std::to_string(n) + ";name=", 0), 0u);
    EXPECT_EQ(texts[4 + n], "setalmstate=" + std::to_string(n) + ";almstate=0;");
  }

  client->SendFrame(hubmsg::kText, "getalarm=7;");
  // Entry 7 is unused, so its definition comes with an empty name and active=0.
  EXPECT_TRUE(NextText(*watcher, "setalarm=7;name=;active=0;"));
  EXPECT_EQ(NextText(*watcher, "setalmstate="), "setalmstate=7;almstate=0;");

  client->SendFrame(hubmsg::kText, "setalarm=;alarmnr=1;name=Eins;");
  EXPECT_TRUE(NextText(*watcher, "setalarm=1;name=Eins;active=0;"));
  // The edit is logged with the asking client's connection number and an empty addr, as no remote
  // host is entered for it in forwarders.
  EXPECT_TRUE(WaitFor([&] {
    return Count(log, u"Change;AlMaSrv;con=" + utf2uni(std::to_string(client->number)) +
                          u";addr=;setalarm=1;") == 1;
  }));
  EXPECT_EQ(forwarders.callsUnderLock, 0);
}

TEST_F(AlarmOnTheHub, AnInputReportSendsZoneAndOutputCommandsAndAHubRestartIsSurvived) {
  StartService(fakeMail);
  // Value 1 on device 0x0305 switches alarm 0 on.
  ASSERT_TRUE(ReportUntil(1, u"Thread=AlMa;Alarm=ON;AlarmNr=0;AlarmName=Tor;", 1));
  auto zone = gateway->Next(90);
  ASSERT_TRUE(zone);
  // Zone frame: byte 26 carries zone 4 from zonelist=04, and byte 30 the alarm type 7.
  EXPECT_EQ(static_cast<std::uint8_t>((*zone)[26]), 4);
  EXPECT_EQ(static_cast<std::uint8_t>((*zone)[28]), 16);
  EXPECT_EQ(static_cast<std::uint8_t>((*zone)[30]), 7);
  auto output = gateway->Next(9);
  ASSERT_TRUE(output);
  // Output frame: byte 27 carries aksnr 3.
  EXPECT_EQ(static_cast<std::uint8_t>((*output)[26]), 2);
  EXPECT_EQ(static_cast<std::uint8_t>((*output)[27]), 3);

  // The hub goes away and comes back on the same ports; the zone command is still wanted.
  const std::uint16_t hubPort = port;
  // The CAN port is noted so the hub can come back on the same one.
  const std::uint16_t canPort = hub->CanPort();
  // Dropping the gateway and then the hub closes the service's link; the service must notice and
  // log the disconnect before the hub returns.
  gateway.reset();
  hub.reset();
  ASSERT_TRUE(WaitFor([&] { return Count(log, u"Kelvo-AlMa_Server Disconnected") >= 1; }));
  StartHub(hubPort, canPort);
  ASSERT_TRUE(WaitFor([&] { return Count(log, u"AlMa_Server Connection Available") == 2; }));
  ASSERT_TRUE(ReportUntil(0, u"Thread=AlMa;Alarm=OFF;AlarmNr=0;AlarmName=Tor;", 1))
      << "subscribed again";
  EXPECT_TRUE(gateway->Next(90)) << "the wanted zone command goes out again";
}

TEST_F(AlarmOnTheHub, AMailToAClosedPortIsLoggedAndTheClientsSeeItNotSent) {
  // A bound socket that does not listen: every connection to its port is refused.
  const int closed = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(closed, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Binding to port 0 gets a free loopback port, read back with getsockname; with no listen,
  // connections to it are refused while the socket stays open.
  ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t closedPort = ntohs(address.sin_port);
  StartMailClient(closedPort, "alarm", "Secret-Pass");
  StartService(*email);
  auto client = Client();
  ASSERT_TRUE(ReportUntil(1, u"Thread=AlMa;Alarm=ON;AlarmNr=0;AlarmName=Tor;", 1));
  // On, zone and output done; the mail-sent bit (2) cleared once the failure is back.
  EXPECT_TRUE(NextText(*client, "setalmstate=0;almstate=13;"));
  const std::u16string head =
      u"AlMa_Server alarm mail to ops@example.org not sent, mail server "
      u"127.0.0.1:" +
      utf2uni(std::to_string(closedPort)) + u": ";
  std::vector<std::u16string> failures;
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard guard(mutex);
    failures.clear();
    // The log is scanned afresh under the lock on every check.
    for (const auto& line : log)
      if (line.rfind(head, 0) == 0) failures.push_back(line);
    return !failures.empty();
  }));
  EXPECT_EQ(failures.size(), 1u);
  EXPECT_GT(failures[0].size(), head.size()) << "the mail library's reason";
  // The password given to the mail client must not appear in the logged reason.
  EXPECT_EQ(failures[0].find(u"Secret-Pass"), std::u16string::npos);
  // The failure is counted in the service's statistic slot for mail failures.
  EXPECT_EQ(service->TakeStatistic(TVyr4OvanoAlMaSrv::kMailFailuresSlot), 1);
  ::close(closed);
}

TEST_F(AlarmOnTheHub, ReportsAreHandledWhileTheMailServerNeverAnswers) {
  testing::SmtpServerFixture::Options options;
  options.mode = testing::SmtpMode::Silent;
  testing::SmtpServerFixture smtp(options);
  ASSERT_TRUE(smtp.running());
  ::setenv(TEmailClient::kCaFileVariable, smtp.caFile().c_str(), 1);
  StartMailClient(smtp.port(), options.user, options.password);
  StartService(*email);
  ASSERT_TRUE(ReportUntil(1, u"Thread=AlMa;Alarm=ON;AlarmNr=0;AlarmName=Tor;", 1));
  // Only once the server holds a connection is the mail known to hang, so the following reports
  // run while it does.
  ASSERT_TRUE(WaitFor([&] { return smtp.connectionCount() >= 1; }))
      << "the mail of the switch-on is on its way";
  ASSERT_TRUE(ReportUntil(0, u"Thread=AlMa;Alarm=OFF;AlarmNr=0;AlarmName=Tor;", 1));
  // Two more full on/off rounds complete while the mail connection hangs; round 2 and 3 are the
  // totals of ON and OFF lines so far.
  for (int round = 2; round <= 3; ++round) {
    ASSERT_TRUE(ReportUntil(1, u"Thread=AlMa;Alarm=ON;AlarmNr=0;AlarmName=Tor;", round));
    ASSERT_TRUE(ReportUntil(0, u"Thread=AlMa;Alarm=OFF;AlarmNr=0;AlarmName=Tor;", round));
  }
  // The server that never answers receives no mail.
  EXPECT_TRUE(smtp.mails().empty());
}

}  // namespace
}  // namespace vyr4::test
