/*
 * Keeps the SMTP sender's settings copy and the texts of one mail, and sends either on the
 * caller's thread or through the worker queue. Init must run first, because both send paths refuse
 * until it sets the initialised flag. The setters and SendMail share the busy flag, so the held
 * texts cannot change during a synchronous send. QueueMail composes from the texts it is given and
 * does not check busy.
 */
#include "server/services/mail/email_client.h"

#include <cstdlib>

#include "platform/smtp/smtp_sender.h"
#include "server/services/mail/mail_compose.h"

namespace vyr4 {
namespace {

constexpr std::u16string_view kNoTlsWarning =
    u"EmailClient: TLS is off for the mail account (smtptls 0): mails and the password travel "
    u"in clear";

// Clears the busy flag when the send ends, however it ends.
class BusyScope {
 public:
  explicit BusyScope(std::atomic<bool>& busy) : busy_(busy) {}
  ~BusyScope() { busy_.store(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  std::atomic<bool>& busy_;
};

}  // namespace

TEmailClient::TEmailClient(Options options)
    : options_(std::move(options)), worker_(options_.limits) {}

void TEmailClient::Init() {
  const OvanoProperties fresh = options_.properties();
  const char* caFile = std::getenv(kCaFileVariable);
  {
    std::lock_guard guard(mutex_);
    settings_ = fresh;
    caFile_ = caFile != nullptr ? caFile : "";
  }
  initialised_.store(true);
  // The warning comes only when the account is otherwise complete and has TLS off, once per Init.
  if (MailAccountConfigured(fresh) && fresh.smtptls == 0 && options_.log) {
    options_.log(std::u16string(kNoTlsWarning));
  }
}

bool TEmailClient::SetRecipient(std::u16string_view address) {
  if (busy_.load() || !RecipientAcceptable(address)) return false;
  std::lock_guard guard(mutex_);
  recipient_ = address;
  return true;
}

bool TEmailClient::SetSubject(std::u16string_view text) {
  if (busy_.load() || !HeaderTextAcceptable(text)) return false;
  std::lock_guard guard(mutex_);
  subject_ = text;
  return true;
}

bool TEmailClient::AddBodyLine(std::u16string_view text, bool clearFirst) {
  if (busy_.load()) return false;
  std::vector<std::u16string> lines = SplitBodyText(text);
  std::lock_guard guard(mutex_);
  if (clearFirst) body_.clear();
  body_.insert(body_.end(), std::make_move_iterator(lines.begin()),
               std::make_move_iterator(lines.end()));
  return true;
}

bool TEmailClient::SendMail() {
  if (!initialised_.load()) return false;
  bool idle = false;
  // Only one synchronous send runs at a time: the exchange from false to true fails while another
  // send holds the flag, and BusyScope clears the flag on every return.
  if (!busy_.compare_exchange_strong(idle, true)) return false;
  BusyScope scope(busy_);
  std::optional<plat::Mail> mail;
  {
    std::lock_guard guard(mutex_);
    // The mail is composed under the lock, so the network exchange runs without holding it; the
    // setters, which check busy first, refuse in the meantime.
    mail = ComposeMail(settings_, caFile_, recipient_, subject_, body_);
  }
  return mail && plat::sendMail(*mail, options_.limits).sent;
}

bool TEmailClient::QueueMail(QueuedMail queued, plat::EventLoop& callerLoop, MailCompletion done) {
  if (!initialised_.load()) return false;
  std::optional<plat::Mail> mail;
  {
    std::lock_guard guard(mutex_);
    mail = ComposeMail(settings_, caFile_, queued.recipient, queued.subject,
                       SplitBodyText(queued.body));
  }
  return mail && worker_.Queue(std::move(*mail), callerLoop, std::move(done));
}

void TEmailClient::ForgetCaller(plat::EventLoop& callerLoop) {
  worker_.ForgetCaller(callerLoop);
}

}  // namespace vyr4
