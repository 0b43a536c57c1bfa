// `TEmailClient`: the central server's one SMTP sender. The alarm manager fills in recipient,
// subject and body and sends on its own thread (`SendMail` blocks for the exchange), or hands
// over a whole mail with `QueueMail` and gets the result on its loop.
//
// Owns a copy of the settings taken by `Init`, the held recipient, subject and body lines, and
// the worker thread that sends queued mails. Every mail goes over a connection of its own.
// Nothing is logged per mail: the caller decides what to record. `Init` writes one warning
// line when the account has TLS off (mails and the password then travel in clear).
// Thread: `Init` on the main thread; the other operations any thread (the held texts and
// the settings copy under one lock; the initialised and busy flags are atomic).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/main/service_ports.h"
#include "server/services/mail/mail_queue.h"
#include "server/services/mail/mail_worker.h"

namespace vyr4 {

class TEmailClient final : public EmailService, public MailQueue {
 public:
  // The environment variable that names a CA file to verify the mail server against in place
  // of the system's roots (an installation's private CA; the tests' self-signed server).
  static constexpr const char* kCaFileVariable = "VYR4_SMTP_CA_FILE";

  struct Options {
    std::function<OvanoProperties()> properties;     // a fresh settings copy
    std::function<void(const std::u16string&)> log;  // a line for the server's main log
    plat::SmtpLimits limits;
  };

  explicit TEmailClient(Options options);

  // Takes a fresh settings copy (and the CA file variable) and marks the client initialised.
  void Init() override;
  bool initialised() const { return initialised_.load(); }

  // False while busy or when `address` is not one address (nothing stored); else stored.
  bool SetRecipient(std::u16string_view address);
  // False while busy or when `text` holds CR, LF or NUL (nothing stored); else stored.
  bool SetSubject(std::u16string_view text);
  // False while busy; else empties the body first when asked and appends `text` as lines
  // (CR LF starts a new line; a lone LF stays inside its line).
  bool AddBodyLine(std::u16string_view text, bool clearFirst);
  // Sends the held mail; true only when the server accepted it. Refused (false, no
  // connection) when not initialised, busy, the account incomplete (`smtpserver`,
  // `smtpusername`, `smtpsendadr` or `smtppwd` empty or "none"), the recipient unset or the
  // sender's name or address holding a line break. The held texts stay as they are.
  bool SendMail();

  bool QueueMail(QueuedMail mail, plat::EventLoop& callerLoop, MailCompletion done) override;
  void ForgetCaller(plat::EventLoop& callerLoop) override;

 private:
  const Options options_;
  std::atomic<bool> initialised_{false};
  std::atomic<bool> busy_{false};
  std::mutex mutex_;  // guards everything below
  OvanoProperties settings_;
  std::string caFile_;
  std::u16string recipient_;
  std::u16string subject_;
  std::vector<std::u16string> body_;
  MailWorker worker_;  // last: its thread ends before the rest goes
};

}  // namespace vyr4
