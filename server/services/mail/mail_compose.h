// How the e-mail client turns its settings copy and the caller's texts into one mail: the
// account must be complete, the texts must be fit for their header lines, the subject goes
// out behind U+FEFF and the body behind a byte-order-mark line, everything in UTF-8.
// Thread: any thread (pure functions).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/smtp/mail.h"
#include "server/core/settings/ovano_properties.h"

namespace vyr4 {

// True when none of the mail server, user, sender address and password is empty or exactly
// "none" (the settings' default; any other spelling counts as set).
bool MailAccountConfigured(const OvanoProperties& settings);

// The buffered lines of a body text: CR LF starts a new line, a lone CR or LF stays inside it.
std::vector<std::u16string> SplitBodyText(std::u16string_view text);

// One address fit for the envelope and the "To" line.
bool RecipientAcceptable(std::u16string_view address);
// No CR, LF or NUL.
bool HeaderTextAcceptable(std::u16string_view text);

// The mail for the held recipient, subject and body lines; nullopt when the account is not
// configured or a text could break its header line. `caFile` as in plat::MailAccount. The
// port is the low 16 bits of `smtpport`; `smtptls` set gives implicit TLS, clear plain SMTP.
std::optional<plat::Mail> ComposeMail(const OvanoProperties& settings, const std::string& caFile,
                                      std::u16string_view recipient, std::u16string_view subject,
                                      const std::vector<std::u16string>& bodyLines);

}  // namespace vyr4
