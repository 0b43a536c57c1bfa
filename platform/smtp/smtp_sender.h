// Sends one mail over SMTP with libcurl: a connection of its own per mail (closed after it,
// also after a failure), AUTH with the account's user and password when the server offers it.
// The account's TLS mode alone decides the connection: implicit TLS with the server's
// certificate verified against the account's CA file or the system's roots and the configured
// host name, or plain SMTP that never asks for STARTTLS (a relay offering it with a certificate
// nobody can verify still gets the mail). Never verbose: libcurl's trace would show the AUTH
// line.
// Thread: any thread; blocks for the exchange, which `limits` bound.
#pragma once

#include <atomic>

#include "platform/smtp/mail.h"

namespace vyr4::plat {

// Sends `mail`; `sent` only when the server accepted the message. The result names the server
// ("host:port", the TLS mode's usual port when the account names none) and, on failure, why
// (the account's password blanked out should a server echo it). `cancel` (optional), when it
// turns true, ends the exchange within about a second.
SendResult sendMail(const Mail& mail, const SmtpLimits& limits = {},
                    const std::atomic<bool>* cancel = nullptr);

}  // namespace vyr4::plat
