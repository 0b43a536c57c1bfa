/*
 * Drives TEmailClient against a local SMTP server fixture that records every mail, login and
 * connection it sees. The fixture class creates one client on first use and gives it a callback
 * that returns the current `settings`, so tests edit `settings` and then call Init. `accountFor`
 * points those settings at a running server and trusts its certificate through a process-wide
 * variable, which SetUp and TearDown clear. The tests compose with SetRecipient, SetSubject and
 * AddBodyLine, then send either blocking with SendMail or through QueueMail, whose completions
 * arrive on the caller's event loop until ForgetCaller is called for that loop.
 */
#include "server/services/mail/email_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "lib/text/convert.h"
#include "platform/loop/event_loop.h"
#include "platform/loop/timer.h"
#include "tests/fixtures/hang_deadline.h"
#include "tests/fixtures/smtp/smtp_server_fixture.h"
#include "tests/platform/loop/run_until.h"

namespace vyr4 {
namespace {

using testing::ReceivedMail;
using testing::SmtpMode;
using testing::SmtpServerFixture;

// Byte prefix that every expected subject and body starts with, once per sent mail.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Only mode and delay are set; user, password, port and certificate name keep the fixture's
// defaults. A delay holds each exchange open, which the busy and queue tests need.
SmtpServerFixture::Options serverOptions(SmtpMode mode, double delaySeconds = 0) {
  SmtpServerFixture::Options options;
  options.mode = mode;
  options.delaySeconds = delaySeconds;
  return options;
}

class EmailClientTest : public ::testing::Test {
 protected:
  // The CA file variable belongs to the whole process and `accountFor` sets it, so it is cleared
  // on both sides of every test to keep one test's trusted certificate out of the next.
  void SetUp() override { ::unsetenv(TEmailClient::kCaFileVariable); }
  void TearDown() override { ::unsetenv(TEmailClient::kCaFileVariable); }

  // `limits` takes effect only on the call that creates the client; later calls ignore it, so a
  // test that needs limits passes them on its first call.
  TEmailClient& client(plat::SmtpLimits limits = {}) {
    if (!client_) {
      client_ = std::make_unique<TEmailClient>(TEmailClient::Options{
          [this] { return settings; },
          [this](const std::u16string& line) { logLines.push_back(line); }, limits});
    }
    return *client_;
  }
  // Destroys the client; the next `client()` builds a fresh one.
  void dropClient() { client_.reset(); }

  // The settings of a complete account on `server`, its certificate trusted.
  void accountFor(const SmtpServerFixture& server, bool implicitTls) {
    // The address is loopback and the port is the fixture's; user and password are the fixture's,
    // converted from UTF-8 to UTF-16.
    settings.smtpserver = u"127.0.0.1";
    settings.smtpport = server.port();
    settings.smtpusername = utf2uni(server.options().user);
    settings.smtppwd = utf2uni(server.options().password);
    settings.smtpsendname = u"Kelvo Alarm";
    settings.smtpsendadr = u"alarm@plant.example";
    // 1 selects implicit TLS from the first byte, 0 plain SMTP.
    settings.smtptls = implicitTls ? 1 : 0;
    ::setenv(TEmailClient::kCaFileVariable, server.caFile().c_str(), 1);
  }

  // The `&&` chain stops at the first refusal, so a refused recipient leaves subject and body
  // untouched; true only when all three steps are accepted.
  bool compose(std::u16string_view recipient, std::u16string_view subject,
               std::u16string_view body) {
    TEmailClient& mail = client();
    return mail.SetRecipient(recipient) && mail.SetSubject(subject) && mail.AddBodyLine(body, true);
  }

  // Default-constructed; each test fills it, usually through `accountFor`.
  OvanoProperties settings;
  std::vector<std::u16string> logLines;  // written on the test's thread (Init)

 private:
  std::unique_ptr<TEmailClient> client_;
};

TEST_F(EmailClientTest, AlarmMailArrivesWithMarkedSubjectAndUtf8Body) {
  SmtpServerFixture server(serverOptions(SmtpMode::ImplicitTls));
  ASSERT_TRUE(server.running());
  accountFor(server, true);
  client().Init();
  ASSERT_TRUE(compose(
      u"ops@example.com", u"Alarm - ON  Halle \u00E4\u20AC",
      u"Kelvo Alarm-Manager \n \nAlarm-Nr.: 3\r\nAlarm-Name: T\u00FCr\r\n\nText \u00E4\u20AC"));
  ASSERT_TRUE(client().SendMail());
  ASSERT_EQ(server.mails().size(), 1u);
  const ReceivedMail mail = server.mails()[0];
  EXPECT_EQ(mail.mailFrom, "alarm@plant.example");
  EXPECT_EQ(mail.rcptTos, "ops@example.com");
  EXPECT_EQ(mail.fromName, "Kelvo Alarm");
  EXPECT_EQ(mail.fromAddress, "alarm@plant.example");
  EXPECT_EQ(mail.to, "<ops@example.com>");
  // The UTF-16 subject arrives as its UTF-8 encoding after the prefix.
  EXPECT_EQ(mail.subject, std::string(kBom) + "Alarm - ON  Halle \xC3\xA4\xE2\x82\xAC");
  // The body gets a CRLF between the prefix and the text and a CRLF appended after the line.
  EXPECT_EQ(mail.body, std::string(kBom) +
                           "\r\nKelvo Alarm-Manager \n \nAlarm-Nr.: 3\r\nAlarm-Name: T\xC3\xBCr\r\n"
                           "\nText \xC3\xA4\xE2\x82\xAC\r\n");
  EXPECT_EQ(mail.contentType, "text/plain; charset=UTF-8");
  EXPECT_TRUE(mail.tls);
  // Init writes its plain-connection warning only when TLS is off, so nothing is logged here.
  EXPECT_TRUE(logLines.empty()) << "no warning with TLS on";
}

TEST_F(EmailClientTest, AccountAndBodyVariants) {
  struct Case {
    const char* what;
    std::string serverUser;
    std::u16string sendName;
    std::u16string body;
    std::string expectedName;
    std::string expectedBody;
  };
  // Lowercase "none" in the user field counts as unset (see the refusals test), while "NONE" is
  // accepted; sender name "none" is sent as written. An empty body still yields prefix, CRLF,
  // CRLF.
  const Case cases[] = {
      {"empty body", "alarm-user", u"Kelvo", u"", "Kelvo", std::string(kBom) + "\r\n\r\n"},
      {"sender name none", "alarm-user", u"none", u"x", "none", std::string(kBom) + "\r\nx\r\n"},
      {"user NONE counts as set", "NONE", u"Kelvo", u"x", "Kelvo", std::string(kBom) + "\r\nx\r\n"},
  };
  // Each case starts its own server on its own port; the one client is re-pointed by `accountFor`
  // and Init.
  for (const Case& c : cases) {
    SmtpServerFixture::Options options = serverOptions(SmtpMode::Plain);
    options.user = c.serverUser;
    SmtpServerFixture server(options);
    ASSERT_TRUE(server.running());
    accountFor(server, false);
    settings.smtpsendname = c.sendName;
    client().Init();
    ASSERT_TRUE(compose(u"ops@example.com", u"s", c.body));
    EXPECT_TRUE(client().SendMail()) << c.what;
    ASSERT_EQ(server.mails().size(), 1u) << c.what;
    EXPECT_EQ(server.mails()[0].fromName, c.expectedName) << c.what;
    EXPECT_EQ(server.mails()[0].body, c.expectedBody) << c.what;
    // The login the server saw equals the configured user, so the user setting is what
    // authenticates.
    EXPECT_EQ(server.mails()[0].login, c.serverUser) << c.what;
  }
}

TEST_F(EmailClientTest, RefusalsOpenNoConnectionAndStoreNothing) {
  SmtpServerFixture server(serverOptions(SmtpMode::Plain));
  ASSERT_TRUE(server.running());
  accountFor(server, false);
  // Composing before Init is accepted; only sending is refused.
  ASSERT_TRUE(compose(u"ops@example.com", u"kept", u"body"));
  EXPECT_FALSE(client().SendMail()) << "before Init";

  const OvanoProperties complete = settings;
  using Field = std::u16string OvanoProperties::*;
  for (Field field : {&OvanoProperties::smtpserver, &OvanoProperties::smtpusername,
                      &OvanoProperties::smtpsendadr, &OvanoProperties::smtppwd}) {
    // Both "none" and an empty string mark a field as unset, and either makes SendMail refuse.
    for (const char16_t* value : {u"none", u""}) {
      settings = complete;
      settings.*field = value;
      client().Init();
      EXPECT_FALSE(client().SendMail()) << uni2utf(value);
    }
  }
  settings = complete;
  settings.smtpsendname = u"Kelvo\r\nBcc: x@y";
  client().Init();
  EXPECT_FALSE(client().SendMail()) << "line break in the sender name";
  settings = complete;
  // Back to a complete account; the recipient and subject composed at the start are still held.
  client().Init();

  // Line breaks, comma or semicolon lists, an empty string and a string without an address are
  // each refused.
  for (const char16_t* recipient :
       {u"ops@example.com\r\nRCPT TO:<x@y>", u"a@b.example, c@d.example",
        u"a@b.example;c@d.example", u"", u"no-address"}) {
    EXPECT_FALSE(client().SetRecipient(recipient)) << uni2utf(recipient);
  }
  EXPECT_FALSE(client().SetSubject(u"kept\r\nBcc: x@y"));
  EXPECT_FALSE(client().SetSubject(u"kept\nX: y"));
  // None of the refusals above opened a connection.
  EXPECT_EQ(server.connectionCount(), 0);

  // The refused setters left the first recipient and subject in place, and that is what the server
  // receives.
  ASSERT_TRUE(client().SendMail());
  ASSERT_EQ(server.mails().size(), 1u);
  EXPECT_EQ(server.mails()[0].rcptTos, "ops@example.com");
  EXPECT_EQ(server.mails()[0].subject, std::string(kBom) + "kept");
}

TEST_F(EmailClientTest, BusyWhileSendingRefusesEverySecondCaller) {
  // The server waits one second per exchange, so the first send stays in flight while the main
  // thread probes the client.
  SmtpServerFixture server(serverOptions(SmtpMode::Plain, 1.0));
  ASSERT_TRUE(server.running());
  accountFor(server, false);
  client().Init();
  ASSERT_TRUE(compose(u"ops@example.com", u"first", u"body"));
  bool firstSent = false;
  std::thread sender([this, &firstSent] { firstSent = client().SendMail(); });
  // Spin until the server sees the sender's connection, bounded by the hang deadline so a stuck
  // client fails the test instead of hanging it.
  const auto end = std::chrono::steady_clock::now() + test::kHangDeadline;
  while (server.connectionCount() == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::yield();
  }
  // While one send is running, a second send and every composing call are refused.
  EXPECT_FALSE(client().SendMail());
  EXPECT_FALSE(client().SetRecipient(u"other@example.com"));
  EXPECT_FALSE(client().SetSubject(u"other"));
  EXPECT_FALSE(client().AddBodyLine(u"other", true));
  sender.join();
  EXPECT_TRUE(firstSent);
  // The refused SendMail opened no second connection.
  EXPECT_EQ(server.connectionCount(), 1);
  EXPECT_TRUE(client().SetSubject(u"second")) << "free again";
}

TEST_F(EmailClientTest, FailedSendsReturnFalse) {
  struct Case {
    const char* what;
    SmtpServerFixture::Options options;
    bool implicitTls;
    void (*change)(OvanoProperties&);
    bool trustServer;
  };
  // Certificate issued for a name other than the address dialled, so verification fails although
  // its CA is trusted.
  SmtpServerFixture::Options otherName = serverOptions(SmtpMode::ImplicitTls);
  otherName.certificateName = "mail.other.invalid";
  const Case cases[] = {
      {"wrong password", serverOptions(SmtpMode::Plain), false,
       [](OvanoProperties& s) { s.smtppwd = u"wrong"; }, true},
      {"certificate for another name", otherName, true, [](OvanoProperties&) {}, true},
      {"a server that requires STARTTLS, never asked for", serverOptions(SmtpMode::StartTls), false,
       [](OvanoProperties&) {}, true},
  };
  // After each failure the server holds no mail and the client accepts composing calls again, so a
  // failed send releases the busy state.
  for (const Case& c : cases) {
    SmtpServerFixture server(c.options);
    ASSERT_TRUE(server.running()) << c.what;
    accountFor(server, c.implicitTls);
    c.change(settings);
    if (!c.trustServer) ::unsetenv(TEmailClient::kCaFileVariable);
    client().Init();
    ASSERT_TRUE(compose(u"ops@example.com", u"s", u"b"));
    EXPECT_FALSE(client().SendMail()) << c.what;
    EXPECT_TRUE(server.mails().empty()) << c.what;
    EXPECT_TRUE(client().SetSubject(u"not busy after a failure")) << c.what;
  }
}

TEST_F(EmailClientTest, TheTlsSwitchAloneDecidesPlainSmtpOrVerifiedImplicitTls) {
  struct Case {
    const char* what;
    SmtpMode mode;
    bool implicitTls;
    bool arrives;
  };
  // Neither server's self-signed certificate is trusted.
  const Case cases[] = {
      {"smtptls 0, a relay that offers STARTTLS", SmtpMode::StartTlsOffered, false, true},
      {"smtptls 1, a certificate nobody vouches for", SmtpMode::ImplicitTls, true, false},
  };
  for (const Case& c : cases) {
    SmtpServerFixture server(serverOptions(c.mode));
    ASSERT_TRUE(server.running()) << c.what;
    accountFor(server, c.implicitTls);
    ::unsetenv(TEmailClient::kCaFileVariable);
    client().Init();
    ASSERT_TRUE(compose(u"ops@example.com", u"Alarm", u"Zone 4 blocked")) << c.what;
    EXPECT_EQ(client().SendMail(), c.arrives) << c.what;
    const std::vector<ReceivedMail> mails = server.mails();
    ASSERT_EQ(mails.size(), c.arrives ? 1u : 0u) << c.what;
    if (c.arrives) {
      // With the switch off the client does not take up the offered STARTTLS; the mail arrives
      // unencrypted but still logged in.
      EXPECT_FALSE(mails[0].tls) << c.what;
      EXPECT_EQ(mails[0].login, server.options().user) << c.what;
      EXPECT_EQ(mails[0].body, std::string(kBom) + "\r\nZone 4 blocked\r\n") << c.what;
    }
  }
}

TEST_F(EmailClientTest, ServerThatNeverGreetsFailsWithinTheLimit) {
  SmtpServerFixture server(serverOptions(SmtpMode::Silent));
  ASSERT_TRUE(server.running());
  accountFor(server, false);
  // The silent server never greets; the two limits passed on creation, 500 ms and 1000 ms, make
  // SendMail give up instead of waiting.
  client({std::chrono::milliseconds(500), std::chrono::milliseconds(1000)}).Init();
  ASSERT_TRUE(compose(u"ops@example.com", u"s", u"b"));
  EXPECT_FALSE(client().SendMail());
}

TEST_F(EmailClientTest, NobodyListeningThenTheServerIsUp) {
  SmtpServerFixture::Options options = serverOptions(SmtpMode::Plain);
  // A port with nothing listening, so the first send cannot connect.
  options.port = SmtpServerFixture::freePort();
  ASSERT_NE(options.port, 0);
  settings.smtpserver = u"127.0.0.1";
  settings.smtpport = options.port;
  settings.smtpusername = utf2uni(options.user);
  settings.smtppwd = utf2uni(options.password);
  settings.smtpsendname = u"Kelvo";
  settings.smtpsendadr = u"alarm@plant.example";
  client().Init();
  ASSERT_TRUE(compose(u"ops@example.com", u"s", u"b"));
  EXPECT_FALSE(client().SendMail());

  // A server then starts on that same port, and the same client succeeds without another Init, so
  // a failed connect leaves it ready to retry.
  SmtpServerFixture server(options);
  ASSERT_TRUE(server.running());
  EXPECT_TRUE(client().SendMail());
  EXPECT_EQ(server.mails().size(), 1u);
}

TEST_F(EmailClientTest, DotLinesStayInOneMessageAndEachSendCarriesOneMark) {
  SmtpServerFixture server(serverOptions(SmtpMode::Plain));
  ASSERT_TRUE(server.running());
  accountFor(server, false);
  client().Init();
  ASSERT_TRUE(
      compose(u"ops@example.com", u"Alarm", u"before\r\n.\r\ntext\r\n.\r\nMAIL FROM:<x@y>"));
  ASSERT_TRUE(client().SendMail());
  // The composed mail is kept after a send, and the second copy carries the prefix once, not
  // twice.
  ASSERT_TRUE(client().SendMail());
  const std::vector<ReceivedMail> mails = server.mails();
  ASSERT_EQ(mails.size(), 2u);
  for (const ReceivedMail& mail : mails) {
    EXPECT_EQ(mail.subject, std::string(kBom) + "Alarm");
    EXPECT_EQ(mail.body, std::string(kBom) + "\r\nbefore\r\n.\r\ntext\r\n.\r\nMAIL FROM:<x@y>\r\n");
  }
}

TEST_F(EmailClientTest, InitWarnsOncePerInitWhenTlsIsOff) {
  SmtpServerFixture server(serverOptions(SmtpMode::Plain));
  ASSERT_TRUE(server.running());
  accountFor(server, false);
  // Each Init with TLS off and a complete account logs one warning, so two calls give two lines.
  client().Init();
  client().Init();
  EXPECT_EQ(logLines.size(), 2u);
  settings.smtptls = 1;
  // TLS on, then an unset server: neither Init adds a warning.
  client().Init();
  settings.smtptls = 0;
  settings.smtpserver = u"none";
  client().Init();
  EXPECT_EQ(logLines.size(), 2u);
}

TEST_F(EmailClientTest, PasswordNeverInOutputLogsOrErrors) {
  SmtpServerFixture server(serverOptions(SmtpMode::Plain));
  ASSERT_TRUE(server.running());
  accountFor(server, false);
  const std::string password = server.options().password;
  plat::EventLoop loop;
  std::string errors;
  int completions = 0;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The wrong password contains the real one, so a leak of either would match the search below.
  settings.smtppwd = u"Wrong-" + utf2uni(password);
  client().Init();
  ASSERT_TRUE(compose(u"ops@example.com", u"s", u"b"));
  EXPECT_FALSE(client().SendMail());
  const bool queued = client().QueueMail({u"ops@example.com", u"s", u"b"}, loop,
                                         [&](const plat::SendResult& result) {
                                           errors += result.error;
                                           ++completions;
                                         });
  // Drives the loop until the queued mail's completion has been delivered.
  const bool done = plat::testing::runUntil(loop, [&] { return completions == 1; });
  settings.smtppwd = utf2uni(password);
  client().Init();
  const bool sent = client().SendMail();
  // Called before the loop goes out of scope so the worker posts nothing more to it.
  client().ForgetCaller(loop);
  const std::string output =
      ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(queued && done && sent);
  EXPECT_FALSE(errors.empty());
  std::string logs;
  for (const std::u16string& line : logLines) logs += uni2utf(line);
  // Captured output, the client's log lines and completion errors must each lack the password and
  // the "AUTH" command.
  for (const std::string& text : {output, logs, errors}) {
    EXPECT_EQ(text.find(password), std::string::npos) << text;
    EXPECT_EQ(text.find("AUTH"), std::string::npos) << text;
  }
}

TEST_F(EmailClientTest, QueuedMailsArriveInOrderWithCompletionsOnTheCallersLoop) {
  // Each exchange takes 0.3 s, so three mails keep the worker busy while the caller's loop runs.
  SmtpServerFixture server(serverOptions(SmtpMode::Plain, 0.3));
  ASSERT_TRUE(server.running());
  accountFor(server, false);
  client().Init();
  plat::EventLoop loop;
  int ticks = 0;
  // A repeating 10 ms timer counts loop ticks, showing whether the loop kept running during the
  // sends.
  plat::Timer timer(loop, std::chrono::milliseconds(10), true);
  timer.setOnTimer([&ticks] { ++ticks; });
  std::vector<std::pair<int, int>> done;  // mail number, loop ticks when it completed
  const std::thread::id caller = std::this_thread::get_id();
  bool onCallerThread = true;
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(client().QueueMail(
        {u"ops@example.com", u"mail " + utf2uni(std::to_string(n)), u"b"}, loop,
        [&, n](const plat::SendResult& result) {
          EXPECT_TRUE(result.sent) << result.error;
          onCallerThread = onCallerThread && std::this_thread::get_id() == caller;
          done.emplace_back(n, ticks);
        }));
  }
  ASSERT_TRUE(plat::testing::runUntil(loop, [&] { return done.size() == 3; }));
  client().ForgetCaller(loop);  // the worker may still be inside its last post to the loop
  EXPECT_TRUE(onCallerThread);
  EXPECT_EQ(done[0].first, 1);
  EXPECT_EQ(done[1].first, 2);
  EXPECT_EQ(done[2].first, 3);
  // Ticks before the first completion mean QueueMail returned at once and sending went on in the
  // background.
  EXPECT_GT(done[0].second, 0) << "the caller's loop ran while the first mail was on its way";
  const std::vector<ReceivedMail> mails = server.mails();
  ASSERT_EQ(mails.size(), 3u);
  for (int n = 0; n < 3; ++n)
    EXPECT_EQ(mails[n].subject, std::string(kBom) + "mail " + std::to_string(n + 1));
}

TEST_F(EmailClientTest, QueueRefusesAtOnceWhatCannotBeSent) {
  SmtpServerFixture server(serverOptions(SmtpMode::Plain));
  ASSERT_TRUE(server.running());
  accountFor(server, false);
  plat::EventLoop loop;
  int completions = 0;
  const auto count = [&completions](const plat::SendResult&) { ++completions; };
  // Each refusal here comes back as false right away: before Init, two recipients, a subject with
  // a line break, and an unset password.
  EXPECT_FALSE(client().QueueMail({u"ops@example.com", u"s", u"b"}, loop, count)) << "before Init";
  client().Init();
  EXPECT_FALSE(client().QueueMail({u"a@b.example,c@d.example", u"s", u"b"}, loop, count));
  EXPECT_FALSE(client().QueueMail({u"ops@example.com", u"s\r\nBcc: x@y", u"b"}, loop, count));
  settings.smtppwd = u"none";
  client().Init();
  EXPECT_FALSE(client().QueueMail({u"ops@example.com", u"s", u"b"}, loop, count));
  // Runs anything already posted; zero completions shows a refused mail is not also reported
  // through the callback.
  loop.poll();
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(server.connectionCount(), 0);
  client().ForgetCaller(loop);
}

TEST_F(EmailClientTest, QueueHoldsAHundredAndAForgottenCallerGetsNoCompletion) {
  // The silent server never answers, so the first exchange hangs and later mails stay queued.
  SmtpServerFixture server(serverOptions(SmtpMode::Silent));
  ASSERT_TRUE(server.running());
  accountFor(server, false);
  client().Init();
  int completions = 0;
  int accepted = 0;
  {
    plat::EventLoop loop;
    // Stops at the first refusal; the 200 cap only ends the loop if no bound is ever reached.
    while (accepted < 200 &&
           client().QueueMail({u"ops@example.com", u"s", u"b"}, loop,
                              [&completions](const plat::SendResult&) { ++completions; })) {
      ++accepted;
    }
    client().ForgetCaller(loop);
  }
  // 100 waiting, plus possibly one already taken by the worker, gives 100 or 101 accepted.
  EXPECT_GE(accepted, 100);
  EXPECT_LE(accepted, 101);
  dropClient();  // ends the exchange in flight
  EXPECT_EQ(completions, 0);
}

}  // namespace
}  // namespace vyr4
