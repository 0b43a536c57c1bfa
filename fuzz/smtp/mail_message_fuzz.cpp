// Arbitrary recipient, subject, sender and body lines into the message builder. The result
// is a refusal exactly when a text breaks a header rule, or a message whose header block has
// exactly the expected header lines (folded lines starting with a blank), every line ending
// in CR LF, the subject and the body decoding back to what went in.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/smtp/mail_message.h"
#include "platform/smtp/mime_text.h"
#include "tests/fixtures/smtp/mime_decode.h"

namespace {

constexpr std::array<std::string_view, 8> kHeaderNames = {
    "Date",    "Message-ID",   "From",         "To",
    "Subject", "MIME-Version", "Content-Type", "Content-Transfer-Encoding"};
constexpr std::size_t kMaxLine = 998;
constexpr std::size_t kMaxBodyLine = 76;

void require(bool condition) {
  if (!condition) std::abort();
}

bool acceptable(const vyr4::plat::Mail& mail) {
  return vyr4::plat::isSingleAddress(mail.recipient) && vyr4::plat::isHeaderSafe(mail.subject) &&
         vyr4::plat::isHeaderSafe(mail.senderName) && !mail.senderAddress.empty() &&
         vyr4::plat::isHeaderSafe(mail.senderAddress);
}

// Lines of `text` without their CR LF; every CR and LF must be part of a CR LF.
std::vector<std::string_view> crlfLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    require(end != std::string_view::npos);
    const std::string_view line = text.substr(0, end);
    require(line.find_first_of("\r\n") == std::string_view::npos);
    lines.push_back(line);
    text.remove_prefix(end + 2);
  }
  return lines;
}

void checkHeader(std::string_view header, const vyr4::plat::Mail& mail) {
  std::vector<std::string> names;
  std::string subject;
  bool inSubject = false;
  for (const std::string_view line : crlfLines(header)) {
    require(!line.empty() && line.size() <= kMaxLine);
    if (line.front() == ' ') {
      require(!names.empty());
      if (inSubject) subject += "\r\n" + std::string(line);
      continue;
    }
    const std::size_t colon = line.find(": ");
    require(colon != std::string_view::npos);
    names.emplace_back(line.substr(0, colon));
    inSubject = names.back() == "Subject";
    if (inSubject) subject = line.substr(colon + 2);
  }
  require(names.size() == kHeaderNames.size());
  for (std::size_t i = 0; i < names.size(); ++i) require(names[i] == kHeaderNames[i]);
  if (vyr4::plat::isPlainHeaderText(mail.subject)) {
    require(subject == mail.subject);
  } else {
    require(vyr4::testing::decodeEncodedWords(subject) == mail.subject);
  }
}

void checkBody(std::string_view body, const vyr4::plat::Mail& mail) {
  std::string expected;
  for (const std::string& line : mail.bodyLines) expected += line + "\r\n";
  for (const std::string_view line : crlfLines(body)) require(line.size() <= kMaxBodyLine);
  require(vyr4::testing::decodeQuotedPrintable(body) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  vyr4::plat::Mail mail;
  mail.recipient = input.ConsumeRandomLengthString(300);
  mail.subject = input.ConsumeRandomLengthString(600);
  mail.senderName = input.ConsumeRandomLengthString(300);
  mail.senderAddress = input.ConsumeRandomLengthString(300);
  while (input.remaining_bytes() > 0)
    mail.bodyLines.push_back(input.ConsumeRandomLengthString(400));

  const std::optional<std::string> message =
      vyr4::plat::buildMessage(mail, {"Mon, 14 Dec 2026 10:58:45 +0000", "<0@localhost>"});
  require(message.has_value() == acceptable(mail));
  if (!message) return 0;
  const std::size_t split = message->find("\r\n\r\n");
  require(split != std::string::npos);
  checkHeader(std::string_view(*message).substr(0, split + 2), mail);
  checkBody(std::string_view(*message).substr(split + 4), mail);
  return 0;
}
