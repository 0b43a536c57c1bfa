/*
 * Checks the account settings and the caller's texts, then builds a plat::Mail from them.
 * ComposeMail runs every check first and builds the mail only when all of them pass. The wide
 * texts are converted to UTF-8 as they go into the mail.
 */
#include "server/services/mail/mail_compose.h"

#include "lib/text/convert.h"
#include "platform/smtp/mail_message.h"

namespace vyr4 {
namespace {

constexpr std::u16string_view kNotSet = u"none";
constexpr std::u16string_view kByteOrderMark = u"\uFEFF";

bool isSet(std::u16string_view value) {
  return !value.empty() && value != kNotSet;
}

}  // namespace

bool MailAccountConfigured(const OvanoProperties& settings) {
  return isSet(settings.smtpserver) && isSet(settings.smtpusername) &&
         isSet(settings.smtpsendadr) && isSet(settings.smtppwd);
}

std::vector<std::u16string> SplitBodyText(std::u16string_view text) {
  std::vector<std::u16string> lines;
  // Example: "a\r\nb\nc\r\n" gives "a", "b\nc" and a final empty line. A text without CR LF gives
  // one line, and an empty text gives one empty line.
  for (std::size_t end; (end = text.find(u"\r\n")) != std::u16string_view::npos;) {
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  lines.emplace_back(text);
  return lines;
}

bool RecipientAcceptable(std::u16string_view address) {
  return plat::isSingleAddress(uni2utf(address));
}

bool HeaderTextAcceptable(std::u16string_view text) {
  return plat::isHeaderSafe(uni2utf(text));
}

std::optional<plat::Mail> ComposeMail(const OvanoProperties& settings, const std::string& caFile,
                                      std::u16string_view recipient, std::u16string_view subject,
                                      const std::vector<std::u16string>& bodyLines) {
  if (!MailAccountConfigured(settings)) return std::nullopt;
  if (!RecipientAcceptable(recipient) || !HeaderTextAcceptable(subject) ||
      !HeaderTextAcceptable(settings.smtpsendname) || !HeaderTextAcceptable(settings.smtpsendadr)) {
    return std::nullopt;
  }
  plat::Mail mail;
  mail.account.server = uni2utf(settings.smtpserver);
  // Example: a setting of 65561 becomes port 25.
  mail.account.port = static_cast<std::uint16_t>(settings.smtpport);
  mail.account.tls = settings.smtptls != 0 ? plat::SmtpTls::Implicit : plat::SmtpTls::Plain;
  mail.account.user = uni2utf(settings.smtpusername);
  mail.account.password = uni2utf(settings.smtppwd);
  mail.account.caFile = caFile;
  mail.senderName = uni2utf(settings.smtpsendname);
  mail.senderAddress = uni2utf(settings.smtpsendadr);
  mail.recipient = uni2utf(recipient);
  // The mark leads the subject and also forms the body's own first line, which is why the body
  // reserves one line more than it is given.
  mail.subject = uni2utf(std::u16string(kByteOrderMark) + std::u16string(subject));
  mail.bodyLines.reserve(bodyLines.size() + 1);
  mail.bodyLines.push_back(uni2utf(kByteOrderMark));
  for (const std::u16string& line : bodyLines) mail.bodyLines.push_back(uni2utf(line));
  return mail;
}

}  // namespace vyr4
