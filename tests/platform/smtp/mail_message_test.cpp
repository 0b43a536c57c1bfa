/*
 * Tests the pieces that turn a Mail into message text: the single-address and header-line checks,
 * quoted-printable body lines, encoded words for names and subjects, the assembled header block
 * and body, and the Date and Message-ID stamp. Each test feeds fixed input and either compares the
 * exact text or decodes it back with the fixture decoders and compares with the input.
 */
#include "platform/smtp/mail_message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/smtp/mime_text.h"
#include "tests/fixtures/smtp/mime_decode.h"

namespace vyr4::plat {
namespace {

using testing::decodeEncodedWords;
using testing::decodeQuotedPrintable;

// Only a bare address with one at sign passes; lists split by comma or semicolon, angle brackets,
// spaces, tabs, backslashes, line breaks, NUL and bytes beyond ASCII are all refused.
TEST(MailMessage, SingleAddressRule) {
  struct Case {
    std::string_view address;
    bool accepted;
  };
  const Case cases[] = {
      {"ops@example.com", true},
      {"first.last+tag@mail.example.com", true},
      {"a@b", true},
      {"", false},
      {"no-at-sign", false},
      {"two@at@signs", false},
      {"a@b, c@d", false},
      {"a@b,c@d", false},
      {"a@b;c@d", false},
      {"<a@b>", false},
      {"a b@c", false},
      {"a\\b@c", false},
      {"a@b\r\nRCPT TO:<x@y>", false},
      {std::string_view("a@b\0", 4), false},
      {"a\t@b", false},
      {"\xC3\xA4@b", false},
  };
  // Streaming the address names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(isSingleAddress(c.address), c.accepted) << c.address;
}

// Bytes beyond ASCII pass here; a CR, LF or NUL would let a value start a header line of its own,
// as the "Bcc:" case shows.
TEST(MailMessage, HeaderSafeRefusesLineBreaksAndNul) {
  EXPECT_TRUE(isHeaderSafe("Alarm - ON  Hall \xC3\xA4"));
  EXPECT_FALSE(isHeaderSafe("a\rb"));
  EXPECT_FALSE(isHeaderSafe("a\nBcc: x@y"));
  EXPECT_FALSE(isHeaderSafe(std::string_view("a\0b", 3)));
}

// The cases fix the rules: '=' becomes =3D, a trailing space or tab is escaped, each byte beyond
// ASCII and a lone CR or LF becomes =XX, and a lone dot passes unchanged.
TEST(MailMessage, QuotedPrintableLines) {
  struct Case {
    std::string_view line;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a=b", "a=3Db"},
      {"trailing ", "trailing=20"},
      {"tab\t", "tab=09"},
      {"\xEF\xBB\xBF", "=EF=BB=BF"},
      {"\xC3\xA4\xE2\x82\xAC", "=C3=A4=E2=82=AC"},
      {"lone\nLF", "lone=0ALF"},
      {"lone\rCR", "lone=0DCR"},
      {".", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(quotedPrintableLine(c.line), c.encoded) << c.line;
}

TEST(MailMessage, LongQuotedPrintableLinesBreakSoftlyAndDecodeBack) {
  std::string line;
  // Every third byte is 0xE2, which is written as three characters, and the rest alternate: i=0
  // gives 0xE2, i=1 gives 'y', i=2 gives 'x'. The trailing space must end up escaped.
  for (int i = 0; i < 200; ++i) line += static_cast<char>(i % 3 == 0 ? '\xE2' : 'x' + i % 2);
  line += ' ';
  const std::string encoded = quotedPrintableLine(line);
  std::size_t start = 0;
  // Each segment up to a CRLF stays within 76 characters and ends in '=', the soft break; after
  // the loop, start points at the last segment, which is checked below.
  for (std::size_t end; (end = encoded.find("\r\n", start)) != std::string::npos; start = end + 2) {
    EXPECT_LE(end - start, 76u);
    EXPECT_EQ(encoded[end - 1], '=');
  }
  EXPECT_LE(encoded.size() - start, 76u);
  // Decoding back to the same bytes shows that the soft breaks neither add nor lose anything.
  EXPECT_EQ(decodeQuotedPrintable(encoded), line);
}

// After the byte-order mark and ASCII come 40 pairs of a three-byte and a two-byte character (200
// bytes), so the text cannot fit in two words.
TEST(MailMessage, EncodedWordsSplitBetweenCharacters) {
  std::string text =
      "\xEF\xBB\xBF"
      "Alarm - ON  ";
  for (int i = 0; i < 40; ++i) text += "\xE2\x82\xAC\xC3\xA4";
  const std::vector<std::string> words = encodedWords(text);
  ASSERT_GT(words.size(), 2u);
  std::string joined;
  for (const std::string& word : words) {
    EXPECT_LE(word.size(), 76u);
    const auto bytes = decodeEncodedWords(word);
    ASSERT_TRUE(bytes);
    // A byte of the form 10xxxxxx continues a UTF-8 character, so masking with 0xC0 and finding
    // 0x80 would mean the word was cut inside a character.
    EXPECT_NE(static_cast<unsigned char>(bytes->front()) & 0xC0, 0x80u)
        << "word starts inside a character";
    joined += *bytes;
  }
  EXPECT_EQ(joined, text);
  // Empty text gives no words at all, not one empty word.
  EXPECT_TRUE(encodedWords("").empty());
}

// All-ASCII mail with an empty middle body line, the base the header tests change.
Mail sampleMail() {
  Mail mail;
  mail.senderName = "Kelvo Alarm";
  mail.senderAddress = "alarm@plant.example";
  mail.recipient = "ops@example.com";
  mail.subject = "Alarm";
  mail.bodyLines = {"first", "", "last"};
  return mail;
}

// A fixed stamp makes the output exact: the headers come in this order, the sender name is quoted,
// the recipient is in angle brackets, a blank line ends the header, and every body line, the empty
// one too, ends in CRLF.
TEST(MailMessage, HeaderBlockAndBody) {
  const MessageStamp stamp{"Mon, 14 Dec 2026 10:58:45 +0000", "<0123@plant.example>"};
  const auto text = buildMessage(sampleMail(), stamp);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "Date: Mon, 14 Dec 2026 10:58:45 +0000\r\n"
            "Message-ID: <0123@plant.example>\r\n"
            "From: \"Kelvo Alarm\" <alarm@plant.example>\r\n"
            "To: <ops@example.com>\r\n"
            "Subject: Alarm\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n"
            "\r\n"
            "first\r\n"
            "\r\n"
            "last\r\n");
}

// Names and subjects beyond ASCII become base64 encoded words with no quotes; an ASCII name with
// quotes and backslashes is quoted instead, each of those characters escaped by a backslash.
TEST(MailMessage, NamesAndSubjectsBeyondAsciiBecomeEncodedWords) {
  Mail mail = sampleMail();
  mail.senderName = "Halle \xC3\xA4";
  mail.subject =
      "\xEF\xBB\xBF"
      "Alarm";
  const auto text = buildMessage(mail, {"d", "<i@x>"});
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("From: =?UTF-8?B?SGFsbGUgw6Q=?= <alarm@plant.example>\r\n"),
            std::string::npos);
  EXPECT_NE(text->find("Subject: =?UTF-8?B?77u/QWxhcm0=?=\r\n"), std::string::npos);

  mail.senderName = "say \"hi\" \\ bye";
  const auto quoted = buildMessage(mail, {"d", "<i@x>"});
  ASSERT_TRUE(quoted);
  EXPECT_NE(quoted->find("From: \"say \\\"hi\\\" \\\\ bye\" <alarm@plant.example>\r\n"),
            std::string::npos);
}

// refused is true only when buildMessage fails and also fills `why`. A body that holds CR LF, a
// dot and a command is not refused.
TEST(MailMessage, RefusesTextsThatWouldBreakTheHeader) {
  const auto refused = [](auto change) {
    Mail mail = sampleMail();
    change(mail);
    std::string why;
    return !buildMessage(mail, {"d", "<i@x>"}, &why) && !why.empty();
  };
  EXPECT_TRUE(refused([](Mail& m) { m.recipient = "a@b\r\nRCPT TO:<x@y>"; }));
  EXPECT_TRUE(refused([](Mail& m) { m.recipient = "a@b,c@d"; }));
  EXPECT_TRUE(refused([](Mail& m) { m.subject = "hi\r\nBcc: x@y"; }));
  EXPECT_TRUE(refused([](Mail& m) { m.senderName = "n\nX: y"; }));
  EXPECT_TRUE(refused([](Mail& m) { m.senderAddress = "a@b\r\n"; }));
  EXPECT_TRUE(refused([](Mail& m) { m.senderAddress.clear(); }));
  EXPECT_FALSE(refused([](Mail& m) { m.bodyLines = {"\r\n.\r\nMAIL FROM:<x@y>"}; }));
}

// Setting TZ and calling tzset makes mailDate use that zone. For example, 1,800,000,000 is 08:00
// UTC and 09:00 +0100 in CET in January, and NST3:30 gives -0330. TZ stays as the last case set
// it.
TEST(MailMessage, StampDateInLocalTimeWithOffsetAndIdInSenderDomain) {
  struct Case {
    const char* zone;
    std::time_t when;
    std::string_view date;
  };
  const Case cases[] = {
      {"UTC0", 1'800'000'000, "Fri, 15 Jan 2027 08:00:00 +0000"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1'800'000'000, "Fri, 15 Jan 2027 09:00:00 +0100"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1'790'000'000, "Mon, 21 Sep 2026 16:13:20 +0200"},
      {"NST3:30", 1'790'000'000, "Mon, 21 Sep 2026 10:43:20 -0330"},
  };
  for (const Case& c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    EXPECT_EQ(mailDate(c.when), c.date) << c.zone;
  }
  // The Message-ID takes the domain after the sender's at sign, or localhost when there is none;
  // two stamps for the same second still differ.
  const MessageStamp a = makeStamp(1'800'000'000, "alarm@plant.example");
  const MessageStamp b = makeStamp(1'800'000'000, "no domain");
  EXPECT_NE(a.messageId.find("@plant.example>"), std::string::npos);
  EXPECT_NE(b.messageId.find("@localhost>"), std::string::npos);
  EXPECT_NE(a.messageId, makeStamp(1'800'000'000, "alarm@plant.example").messageId);
}

}  // namespace
}  // namespace vyr4::plat
