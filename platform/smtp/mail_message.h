// The text of one mail as it goes over SMTP (header block, blank line, quoted-printable body,
// lines ending in CR LF) and the rules that keep outside texts from adding recipients or
// header lines.
// Thread: any thread (pure functions, except `makeStamp`, which reads the clock's time zone
// and the system's random source).
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/smtp/mail.h"

namespace vyr4::plat {

// One address as it may stand in "RCPT TO" and "To": printable ASCII with exactly one "@" and
// none of blank, "<", ">", ",", ";" or "\".
bool isSingleAddress(std::string_view address);

// No CR, LF or NUL: a text that cannot end its header line.
bool isHeaderSafe(std::string_view text);

// The "Date" and "Message-ID" values of one mail.
struct MessageStamp {
  std::string date;       // "Mon, 14 Dec 2026 10:58:45 +0100"
  std::string messageId;  // "<32 hex digits@domain>"
};

// `when` in local time as a mail date, names in English whatever the locale.
std::string mailDate(std::time_t when);
// The date of `when` and a fresh random message id in the domain of `senderAddress`
// ("localhost" when it has none fit for an id).
MessageStamp makeStamp(std::time_t when, std::string_view senderAddress);

// The message text: "Date", "Message-ID", "From" (the name as an encoded word when it is not
// plain ASCII), "To", "Subject" (likewise), "MIME-Version", "Content-Type" (text/plain,
// UTF-8) and "Content-Transfer-Encoding" (quoted-printable), a blank line and the body lines.
// nullopt, with `refusal` set when given, when the recipient is not one address or the
// subject or the sender's name or address could break a header line.
std::optional<std::string> buildMessage(const Mail& mail, const MessageStamp& stamp,
                                        std::string* refusal = nullptr);

}  // namespace vyr4::plat
