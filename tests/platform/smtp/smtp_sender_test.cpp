#include "platform/smtp/smtp_sender.h"

#include <gtest/gtest.h>

#include "tests/fixtures/smtp/smtp_server_fixture.h"

namespace vyr4::plat {
namespace {

using testing::SmtpMode;
using testing::SmtpServerFixture;

SmtpServerFixture::Options serverOptions(SmtpMode mode) {
  SmtpServerFixture::Options options;
  options.mode = mode;
  return options;
}

Mail mailTo(const SmtpServerFixture::Options& options, std::uint16_t port, SmtpTls tls) {
  Mail mail;
  // No CA file is given here; the overload below sets it from the fixture.
  mail.account = {"127.0.0.1", port, tls, options.user, options.password, {}};
  mail.senderName = "Kelvo Alarm";
  mail.senderAddress = "alarm@plant.example";
  mail.recipient = "ops@example.com";
  // The subject and the body hold bytes beyond ASCII, so the server's decoded copy proves they
  // survive encoding.
  mail.subject = "Alarm \xC3\xA4";
  mail.bodyLines = {"line one", "\xE2\x82\xAC"};
  return mail;
}

Mail mailTo(const SmtpServerFixture& server, SmtpTls tls) {
  Mail mail = mailTo(server.options(), server.port(), tls);
  mail.account.caFile = server.caFile();
  return mail;
}

TEST(SmtpSender, SendsInEveryModeWithAuthAndTheExpectedTls) {
  struct Case {
    SmtpMode mode;
    SmtpTls tls;
    bool encrypted;
  };
  // With a server that offers STARTTLS and a Plain account, the mail still goes through and stays
  // unencrypted.
  const Case cases[] = {{SmtpMode::ImplicitTls, SmtpTls::Implicit, true},
                        {SmtpMode::StartTlsOffered, SmtpTls::Plain, false},
                        {SmtpMode::Plain, SmtpTls::Plain, false}};
  for (const Case& c : cases) {
    SmtpServerFixture server(serverOptions(c.mode));
    ASSERT_TRUE(server.running());
    const SendResult result = sendMail(mailTo(server, c.tls));
    EXPECT_TRUE(result.sent) << result.error;
    ASSERT_EQ(server.mails().size(), 1u);
    const testing::ReceivedMail mail = server.mails()[0];
    EXPECT_EQ(mail.mailFrom, "alarm@plant.example");
    EXPECT_EQ(mail.rcptTos, "ops@example.com");
    EXPECT_EQ(mail.fromName, "Kelvo Alarm");
    EXPECT_EQ(mail.subject, "Alarm \xC3\xA4");
    // The body arrives with each line ending in CRLF.
    EXPECT_EQ(mail.body, "line one\r\n\xE2\x82\xAC\r\n");
    EXPECT_EQ(mail.tls, c.encrypted);
    EXPECT_EQ(mail.login, server.options().user);
  }
}

TEST(SmtpSender, FailuresReturnTheirReasonAndStoreNothing) {
  struct Case {
    const char* what;
    SmtpServerFixture::Options options;
    SmtpTls tls;
    void (*change)(Mail&);
  };
  SmtpServerFixture::Options otherName = serverOptions(SmtpMode::ImplicitTls);
  otherName.certificateName = "mail.other.invalid";
  // Each case fails at a different step: login, the certificate's name, an unknown CA (no CA
  // file), a server that demands STARTTLS, and a TLS handshake against a plain server.
  const Case cases[] = {
      {"wrong password", serverOptions(SmtpMode::ImplicitTls), SmtpTls::Implicit,
       [](Mail& m) { m.account.password = "wrong-Pw"; }},
      {"certificate for another name", otherName, SmtpTls::Implicit, [](Mail&) {}},
      {"implicit TLS with an unknown CA", serverOptions(SmtpMode::ImplicitTls), SmtpTls::Implicit,
       [](Mail& m) { m.account.caFile.clear(); }},
      {"plain against a server that requires STARTTLS", serverOptions(SmtpMode::StartTls),
       SmtpTls::Plain, [](Mail&) {}},
      {"implicit TLS against a plain server", serverOptions(SmtpMode::Plain), SmtpTls::Implicit,
       [](Mail&) {}},
  };
  for (const Case& c : cases) {
    SmtpServerFixture server(c.options);
    ASSERT_TRUE(server.running()) << c.what;
    Mail mail = mailTo(server, c.tls);
    c.change(mail);
    const SendResult result = sendMail(mail);
    EXPECT_FALSE(result.sent) << c.what;
    EXPECT_FALSE(result.error.empty()) << c.what;
    // The error text must not contain the password, and `server` must name the host and port that
    // were tried.
    EXPECT_EQ(result.error.find(mail.account.password), std::string::npos) << c.what;
    EXPECT_EQ(result.server, "127.0.0.1:" + std::to_string(server.port())) << c.what;
    EXPECT_TRUE(server.mails().empty()) << c.what;
  }
}

// freePort yields a port with no listener, so the first send fails; the same Mail, given the CA
// file, then succeeds once a server listens there.
TEST(SmtpSender, NobodyListeningThenAServerOnThatPort) {
  SmtpServerFixture::Options options = serverOptions(SmtpMode::ImplicitTls);
  options.port = SmtpServerFixture::freePort();
  ASSERT_NE(options.port, 0);
  Mail mail = mailTo(options, options.port, SmtpTls::Implicit);
  EXPECT_FALSE(sendMail(mail).sent);

  SmtpServerFixture server(options);
  ASSERT_TRUE(server.running());
  mail.account.caFile = server.caFile();
  const SendResult result = sendMail(mail);
  EXPECT_TRUE(result.sent) << result.error;
}

// The Silent server accepts the connection but never greets; with limits of 1000 ms and 1500 ms
// the send fails with a reason instead of waiting on.
TEST(SmtpSender, AServerThatNeverGreetsEndsWithinTheLimit) {
  SmtpServerFixture server(serverOptions(SmtpMode::Silent));
  ASSERT_TRUE(server.running());
  const SmtpLimits shortLimits{std::chrono::milliseconds(1000), std::chrono::milliseconds(1500)};
  const SendResult result = sendMail(mailTo(server, SmtpTls::Plain), shortLimits);
  EXPECT_FALSE(result.sent);
  EXPECT_FALSE(result.error.empty());
}

// The cancel flag is already set before the call, so the send must end without a greeting.
TEST(SmtpSender, CancelEndsAStalledExchange) {
  SmtpServerFixture server(serverOptions(SmtpMode::Silent));
  ASSERT_TRUE(server.running());
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(sendMail(mailTo(server, SmtpTls::Plain), {}, &cancel).sent);
}

// Dot lines and an embedded CR LF dot CR LF with a command still arrive as one mail whose body
// matches the lines joined by CRLF.
TEST(SmtpSender, DotLinesAndSmtpCommandsInTheBodyStayInOneMessage) {
  SmtpServerFixture server(serverOptions(SmtpMode::Plain));
  ASSERT_TRUE(server.running());
  Mail mail = mailTo(server, SmtpTls::Plain);
  mail.bodyLines = {"before", ".", "..", "text\r\n.\r\nMAIL FROM:<x@y>", "after"};
  const SendResult result = sendMail(mail);
  ASSERT_TRUE(result.sent) << result.error;
  ASSERT_EQ(server.mails().size(), 1u);
  EXPECT_EQ(server.mails()[0].body,
            "before\r\n.\r\n..\r\ntext\r\n.\r\nMAIL FROM:<x@y>\r\nafter\r\n");
}

// An empty host, or one with a path, a user part or a line break, is refused; a connection count
// of zero shows no attempt reached the fixture.
TEST(SmtpSender, UnusableServerNamesAreRefusedBeforeAnyConnection) {
  SmtpServerFixture server(serverOptions(SmtpMode::Plain));
  ASSERT_TRUE(server.running());
  for (const char* host : {"", "127.0.0.1/path", "user@127.0.0.1", "127.0.0.1\r\n"}) {
    Mail mail = mailTo(server, SmtpTls::Plain);
    mail.account.server = host;
    EXPECT_FALSE(sendMail(mail).sent) << host;
  }
  EXPECT_EQ(server.connectionCount(), 0);
}

}  // namespace
}  // namespace vyr4::plat
