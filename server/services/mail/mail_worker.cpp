/*
 * Sends queued mails one at a time on the worker's own loop. Queue appends a job under the mutex
 * and posts one SendNext per job. SendNext takes the front job and records its caller as in
 * flight, sends with the lock released, then posts the completion to that caller. ForgetCaller and
 * the shared cancel flag can each stop that completion from being posted.
 */
#include "server/services/mail/mail_worker.h"

#include "platform/smtp/smtp_sender.h"

namespace vyr4 {
namespace {

// How long the idle thread's loop waits before it looks at its stop flag again (a stop
// request wakes it at once).
constexpr std::chrono::seconds kIdleTurn{1};

}  // namespace

MailWorker::MailWorker(plat::SmtpLimits limits)
    : plat::ServiceThread("EmailClient"), limits_(limits) {
  Start();
}

MailWorker::~MailWorker() {
  // Set before joining: the send in progress holds this flag's address, and any SendNext still
  // posted returns without sending.
  cancel_.store(true);
  stopAndJoin();
}

bool MailWorker::Queue(plat::Mail mail, plat::EventLoop& callerLoop, MailCompletion done) {
  {
    std::lock_guard guard(mutex_);
    if (waiting_.size() >= kMaxWaiting) return false;
    waiting_.push_back({std::move(mail), &callerLoop, std::move(done)});
  }
  loop().post([this] { SendNext(); });
  return true;
}

void MailWorker::ForgetCaller(plat::EventLoop& callerLoop) {
  std::lock_guard guard(mutex_);
  std::erase_if(waiting_, [&callerLoop](const Job& job) { return job.caller == &callerLoop; });
  if (inFlightCaller_ == &callerLoop) inFlightCaller_ = nullptr;
}

void MailWorker::Execute() {
  while (!terminateRequested()) loop().runFor(kIdleTurn);
}

void MailWorker::SendNext() {
  Job job;
  {
    std::lock_guard guard(mutex_);
    if (waiting_.empty() || cancel_.load()) return;
    job = std::move(waiting_.front());
    waiting_.pop_front();
    inFlightCaller_ = job.caller;
  }
  plat::SendResult result = plat::sendMail(job.mail, limits_, &cancel_);
  std::lock_guard guard(mutex_);
  // A null caller here means ForgetCaller ran during the send, so the result is dropped.
  if (inFlightCaller_ != nullptr && !cancel_.load()) {
    inFlightCaller_->post(
        [done = std::move(job.done), result = std::move(result)] { done(result); });
  }
  inFlightCaller_ = nullptr;
}

}  // namespace vyr4
