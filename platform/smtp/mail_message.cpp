/*
 * Turns a Mail into the text sent in SMTP's DATA phase. buildMessage first refuses any recipient,
 * subject, sender name or address that could add a recipient or end a header line. It then writes
 * the header lines in a fixed order, a blank line, and each body line through quotedPrintableLine.
 * Header texts pass through headerText or displayName, which keep plain ASCII as it stands and
 * otherwise fold encodedWords onto continuation lines. makeStamp supplies Date and Message-ID as a
 * separate value, so buildMessage itself reads neither the clock nor a random source.
 */
#include "platform/smtp/mail_message.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

#include "platform/smtp/mime_text.h"

namespace vyr4::plat {
namespace {

constexpr std::string_view kAddressForbidden = " <>,;\\";
// The fold goes between encoded words: the next line continues the header because it starts with a
// blank.
constexpr std::string_view kFold = "\r\n ";
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Empty input gives an empty string, and the fold goes only between words, never before the first
// or after the last.
std::string joinWords(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += kFold;
    out += word;
  }
  return out;
}

// A header text as it stands, or as encoded words on folded lines.
std::string headerText(std::string_view text) {
  return isPlainHeaderText(text) ? std::string(text) : joinWords(encodedWords(text));
}

// The sender's name as a quoted string, or as encoded words.
std::string displayName(std::string_view name) {
  if (!isPlainHeaderText(name)) return joinWords(encodedWords(name));
  // A plain name is quoted with a backslash before each quote and backslash, so Ann "A" becomes
  // "Ann \"A\"" and a comma in the name cannot split the From value.
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

std::string fromValue(const Mail& mail) {
  const std::string address = "<" + mail.senderAddress + ">";
  return mail.senderName.empty() ? address : displayName(mail.senderName) + " " + address;
}

// Only the part after the last "@" is used, and only when it is 1 to 253 letters, digits, dots and
// hyphens; "a@" or "a@b c" fall back to "localhost", so the id never holds other characters.
std::string idDomain(std::string_view senderAddress) {
  const std::size_t at = senderAddress.rfind('@');
  if (at == std::string_view::npos) return "localhost";
  const std::string_view domain = senderAddress.substr(at + 1);
  const bool fit = !domain.empty() && domain.size() <= 253 &&
                   std::all_of(domain.begin(), domain.end(), [](char c) {
                     return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '.' || c == '-';
                   });
  return fit ? std::string(domain) : "localhost";
}

// Four draws from random_device, each printed as eight zero-padded hex digits, give the 32 digits
// of the id's left part; digits has room for eight digits and the terminating NUL.
std::string randomHex() {
  std::random_device random;
  std::string out;
  char digits[9];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
    out += digits;
  }
  return out;
}

// Returning nullopt lets each check in buildMessage refuse in one statement; a null refusal
// pointer just drops the reason.
std::optional<std::string> refuse(std::string* refusal, const char* why) {
  if (refusal != nullptr) *refusal = why;
  return std::nullopt;
}

}  // namespace

bool isSingleAddress(std::string_view address) {
  if (std::count(address.begin(), address.end(), '@') != 1) return false;
  // c > 0x20 also excludes the blank; a byte above 0x7E fails one of the two range tests whether
  // char is signed or not.
  return std::all_of(address.begin(), address.end(), [](char c) {
    return c > 0x20 && c <= 0x7E && kAddressForbidden.find(c) == std::string_view::npos;
  });
}

bool isHeaderSafe(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; the literal alone would end at it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string mailDate(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  // tm_gmtoff is the offset east of UTC in seconds. For 19800 s, offset is 330 min, giving hours
  // 5, minutes 30 and the zone "+0530"; for -12600 s it gives "-0330". The modulo on weekday and
  // month only keeps the index inside the name tables.
  const long offset = local.tm_gmtoff / 60;
  const long hours = (offset < 0 ? -offset : offset) / 60;
  const long minutes = (offset < 0 ? -offset : offset) % 60;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[static_cast<std::size_t>(local.tm_wday) % kDays.size()], local.tm_mday,
                kMonths[static_cast<std::size_t>(local.tm_mon) % kMonths.size()],
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', hours, minutes);
  return text;
}

MessageStamp makeStamp(std::time_t when, std::string_view senderAddress) {
  return {mailDate(when), "<" + randomHex() + "@" + idDomain(senderAddress) + ">"};
}

std::optional<std::string> buildMessage(const Mail& mail, const MessageStamp& stamp,
                                        std::string* refusal) {
  // All checks come before any text is written, so a refused mail yields no partial message.
  if (!isSingleAddress(mail.recipient)) return refuse(refusal, "recipient is not one address");
  if (!isHeaderSafe(mail.subject)) return refuse(refusal, "subject holds a line break");
  if (!isHeaderSafe(mail.senderName)) return refuse(refusal, "sender name holds a line break");
  if (mail.senderAddress.empty() || !isHeaderSafe(mail.senderAddress)) {
    return refuse(refusal, "sender address empty or holding a line break");
  }
  std::string text;
  text += "Date: " + stamp.date + "\r\n";
  text += "Message-ID: " + stamp.messageId + "\r\n";
  text += "From: " + fromValue(mail) + "\r\n";
  text += "To: <" + mail.recipient + ">\r\n";
  text += "Subject: " + headerText(mail.subject) + "\r\n";
  text += "MIME-Version: 1.0\r\n";
  text += "Content-Type: text/plain; charset=UTF-8\r\n";
  text += "Content-Transfer-Encoding: quoted-printable\r\n";
  // The empty line ends the header block; everything after it is body.
  text += "\r\n";
  // Body lines need no line-break check, because quotedPrintableLine encodes a CR or LF inside a
  // line, so only the CR LF added here ends each line.
  for (const std::string& line : mail.bodyLines) text += quotedPrintableLine(line) + "\r\n";
  return text;
}

}  // namespace vyr4::plat
