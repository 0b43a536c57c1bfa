/*
 * Sends one Mail through libcurl's SMTP support. sendMail calls sendOnce, which builds the message
 * and the server URL before touching libcurl, so a refused mail or an unusable server costs no
 * connection. sendOnce then sets up one easy handle with TLS, credentials, envelope, a read
 * callback over the message, and time and cancel limits, and performs the transfer. sendMail
 * strips the password from any error and records host and port. Each libcurl object is held by a
 * unique_ptr with its cleanup deleter, so every return path frees it.
 */
#include "platform/smtp/smtp_sender.h"

#include <curl/curl.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include "platform/smtp/mail_message.h"

namespace vyr4::plat {
namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl's global state, set up once before the first handle on any thread.
void initialiseCurlOnce() {
  // A function-local static is initialised once even when several threads reach it together, so
  // curl_global_init runs a single time.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
}

// The message as libcurl reads it for the DATA phase.
struct Upload {
  // This is a view into the message that readUpload consumes from the front, so the message string
  // must outlive the transfer.
  std::string_view rest;
};

// Copies at most the buffer size libcurl offers; once rest is empty it returns 0, which libcurl
// takes as the end of the upload.
std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& upload = *static_cast<Upload*>(user);
  const std::size_t n = std::min(size * count, upload.rest.size());
  std::memcpy(buffer, upload.rest.data(), n);
  upload.rest.remove_prefix(n);
  return n;
}

// A nonzero return makes libcurl abort the transfer; with no flag given, the send is never
// cancelled.
int checkCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

// "smtps://host:port" or "smtp://host:port"; a host with ":" is an IPv6 address and goes in
// brackets. The URL parser checks the host, so no setting can add a path or credentials.
std::unique_ptr<CURLU, UrlDeleter> mailUrl(const MailAccount& account, std::string& error) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || account.server.empty()) {
    error = "no mail server";
    return nullptr;
  }
  // A server of "::1" becomes "[::1]", while one already starting with "[" is left as it is.
  const bool bracket =
      account.server.find(':') != std::string::npos && account.server.front() != '[';
  const std::string host = bracket ? "[" + account.server + "]" : account.server;
  CURLUcode code = curl_url_set(url.get(), CURLUPART_SCHEME,
                                account.tls == SmtpTls::Implicit ? "smtps" : "smtp", 0);
  if (code == CURLUE_OK) code = curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0);
  // Port 0 leaves the URL without a port, so libcurl uses the scheme's own default.
  if (code == CURLUE_OK && account.port != 0) {
    code = curl_url_set(url.get(), CURLUPART_PORT, std::to_string(account.port).c_str(), 0);
  }
  if (code != CURLUE_OK) {
    error = std::string("mail server not usable: ") + curl_url_strerror(code);
    // Dropping the handle on failure lets the caller test only for null.
    url.reset();
  }
  return url;
}

// Every option of one send; the first failing one ends the setup.
class EasySetup {
 public:
  explicit EasySetup(CURL* easy) : easy_(easy) {}
  template <typename Value>
  EasySetup& set(CURLoption option, Value value) {
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(easy_, option, value);
    return *this;
  }
  CURLcode code() const { return code_; }

 private:
  CURL* easy_;
  CURLcode code_ = CURLE_OK;
};

// The server field stays empty here; sendMail fills it for every result.
SendResult failed(std::string error) {
  return {false, std::move(error), {}};
}

// The usual port of the TLS mode when the account names none.
std::uint16_t portOf(const MailAccount& account) {
  if (account.port != 0) return account.port;
  return account.tls == SmtpTls::Implicit ? 465 : 25;
}

// An error text as it may be logged: a server could echo anything, never the password.
std::string withoutPassword(std::string text, const std::string& password) {
  if (password.empty()) return text;
  for (std::size_t at = text.find(password); at != std::string::npos;
       at = text.find(password, at + 3)) {
    text.replace(at, password.size(), "***");
  }
  return text;
}

SendResult sendOnce(const Mail& mail, const SmtpLimits& limits, const std::atomic<bool>* cancel) {
  std::string refusal;
  // The stamp is taken at send time, so each call gets its own date and message id.
  const std::optional<std::string> message =
      buildMessage(mail, makeStamp(std::time(nullptr), mail.senderAddress), &refusal);
  if (!message) return failed(refusal);
  std::string error;
  std::unique_ptr<CURLU, UrlDeleter> url = mailUrl(mail.account, error);
  if (!url) return failed(error);

  initialiseCurlOnce();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return failed("libcurl could not be set up");
  // One recipient in angle brackets, as RCPT TO expects; a failed append returns null.
  std::unique_ptr<curl_slist, ListDeleter> recipients(
      curl_slist_append(nullptr, ("<" + mail.recipient + ">").c_str()));
  if (!recipients) return failed("out of memory");
  const std::string from = "<" + mail.senderAddress + ">";
  // upload, from, recipients, url and errorText are locals that outlive curl_easy_perform below,
  // which reads them through the pointers set here.
  Upload upload{*message};
  char errorText[CURL_ERROR_SIZE] = {};

  EasySetup setup(easy.get());
  // An empty PROXY turns off every proxy, including one named in the environment. NOSIGNAL keeps
  // timeouts from using signals in a threaded program, and PROTOCOLS_STR limits the URL to smtp
  // and smtps. NOPROGRESS 0 is needed for the transfer-info callback to run at all, and
  // FORBID_REUSE closes the connection after this one send.
  setup.set(CURLOPT_ERRORBUFFER, errorText)
      .set(CURLOPT_VERBOSE, 0L)
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_PROXY, "")
      .set(CURLOPT_PROTOCOLS_STR, "smtp,smtps")
      .set(CURLOPT_CURLU, url.get())
      .set(CURLOPT_USE_SSL,
           static_cast<long>(mail.account.tls == SmtpTls::Implicit ? CURLUSESSL_ALL
                                                                   : CURLUSESSL_NONE))
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_USERNAME, mail.account.user.c_str())
      .set(CURLOPT_PASSWORD, mail.account.password.c_str())
      .set(CURLOPT_MAIL_FROM, from.c_str())
      .set(CURLOPT_MAIL_RCPT, recipients.get())
      .set(CURLOPT_UPLOAD, 1L)
      .set(CURLOPT_READFUNCTION, readUpload)
      .set(CURLOPT_READDATA, &upload)
      .set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message->size()))
      .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()))
      .set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.whole.count()))
      .set(CURLOPT_NOPROGRESS, 0L)
      .set(CURLOPT_XFERINFOFUNCTION, checkCancel)
      .set(CURLOPT_XFERINFODATA, cancel)
      .set(CURLOPT_FORBID_REUSE, 1L);
  // Set after the chain, so it is skipped too when an earlier option already failed.
  if (!mail.account.caFile.empty()) setup.set(CURLOPT_CAINFO, mail.account.caFile.c_str());
  if (setup.code() != CURLE_OK) return failed(curl_easy_strerror(setup.code()));

  const CURLcode code = curl_easy_perform(easy.get());
  if (code == CURLE_OK) return {true, {}, {}};
  // The error buffer's text is more specific than the code's generic text when libcurl wrote one;
  // it is copied into the result before errorText goes out of scope.
  return failed(errorText[0] != '\0' ? errorText : curl_easy_strerror(code));
}

}  // namespace

SendResult sendMail(const Mail& mail, const SmtpLimits& limits, const std::atomic<bool>* cancel) {
  SendResult result = sendOnce(mail, limits, cancel);
  // Every error passes through here, including refusals from buildMessage and text a server
  // echoed.
  result.error = withoutPassword(std::move(result.error), mail.account.password);
  // With port 0 and implicit TLS, a server "mail" gives "mail:465".
  result.server = mail.account.server + ":" + std::to_string(portOf(mail.account));
  return result;
}

}  // namespace vyr4::plat
