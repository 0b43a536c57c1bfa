// Mails for callers that must not wait for the SMTP exchange: the caller hands over a mail
// and the loop its completion is to run on, and goes on with its work.
// Thread: any thread.
#pragma once

#include <functional>
#include <string>

#include "platform/loop/event_loop.h"
#include "platform/smtp/mail.h"

namespace vyr4 {

// One mail as a caller writes it; `body` is split into lines as `TEmailClient::AddBodyLine`
// splits its text (CR LF starts a new line).
struct QueuedMail {
  std::u16string recipient;
  std::u16string subject;
  std::u16string body;
};

// Runs on the caller's loop once the mail was sent (`sent`) or failed (`error` says why).
using MailCompletion = std::function<void(const plat::SendResult& result)>;

class MailQueue {
 public:
  virtual ~MailQueue() = default;
  // Queues the mail; the completion is posted to `callerLoop` when the send has ended. False,
  // at once and without a completion, when it cannot be sent: the client not initialised, the
  // account incomplete, the recipient not one address, the subject holding a line break, or
  // 100 mails waiting already.
  [[nodiscard]] virtual bool QueueMail(QueuedMail mail, plat::EventLoop& callerLoop,
                                       MailCompletion done) = 0;
  // Drops the waiting mails of `callerLoop`; once it returns, nothing more is posted to that
  // loop. A caller whose loop ends before the mail client calls it first.
  virtual void ForgetCaller(plat::EventLoop& callerLoop) = 0;
};

}  // namespace vyr4
