// One mail as a value: the account it goes out through and what it says. Copied freely
// between threads; every text is 8-bit (UTF-8 where it is not ASCII).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vyr4::plat {

enum class SmtpTls {
  Implicit,  // encrypted from the first byte ("smtps"), the server's certificate verified
  Plain      // no TLS at all: never upgraded, not even when the server offers STARTTLS
};

struct MailAccount {
  std::string server;      // host name or IP address
  std::uint16_t port = 0;  // 0: the usual port of the TLS mode (25 or 465)
  SmtpTls tls = SmtpTls::Plain;
  std::string user;
  std::string password;  // never logged
  std::string caFile;    // certificates to verify against; empty: the system's roots
};

struct Mail {
  MailAccount account;
  std::string senderName;  // shown before the address in "From"; may be empty
  std::string senderAddress;
  std::string recipient;  // one address
  std::string subject;
  std::vector<std::string> bodyLines;
};

// Bounds of one send, so that a stalled server never holds the caller for long.
struct SmtpLimits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds whole{30'000};
};

struct SendResult {
  bool sent = false;
  std::string error;   // why not, in libcurl's words (or the message builder's); never the password
  std::string server;  // "host:port" the mail went to or was meant for
};

}  // namespace vyr4::plat
