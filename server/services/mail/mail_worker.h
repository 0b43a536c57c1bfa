// The e-mail client's sending thread: sends queued mails one after another, each over its own
// connection, and posts each completion to the loop of the caller that queued it.
//
// Owns its thread (idle between mails), the waiting mails (at most `kMaxWaiting`) and the
// one in flight. The destructor cancels the exchange in flight (within about a second) and
// drops the waiting mails without running their completions.
// Thread: `Queue` and `ForgetCaller` any thread; sending on the worker's own thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>

#include "platform/smtp/mail.h"
#include "platform/thread/service_thread.h"
#include "server/services/mail/mail_queue.h"

namespace vyr4 {

class MailWorker final : private plat::ServiceThread {
 public:
  static constexpr std::size_t kMaxWaiting = 100;

  explicit MailWorker(plat::SmtpLimits limits);
  ~MailWorker() override;

  // False when `kMaxWaiting` mails wait already (nothing queued, no completion).
  [[nodiscard]] bool Queue(plat::Mail mail, plat::EventLoop& callerLoop, MailCompletion done);
  // See MailQueue::ForgetCaller.
  void ForgetCaller(plat::EventLoop& callerLoop);

 private:
  struct Job {
    plat::Mail mail;
    plat::EventLoop* caller = nullptr;
    MailCompletion done;
  };

  void Execute() override;
  void SendNext();

  const plat::SmtpLimits limits_;
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;  // guards waiting_ and inFlightCaller_
  std::deque<Job> waiting_;
  plat::EventLoop* inFlightCaller_ = nullptr;  // null once forgotten
};

}  // namespace vyr4
