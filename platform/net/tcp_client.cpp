/*
 * Drives one outgoing TCP connection. `connect` stores host and port, bumps the attempt number and
 * calls `begin`, which connects straight to a dotted IPv4 address or resolves a name first.
 * `connectTo` can arm a deadline, and its completion either fails the attempt or hands the socket
 * to a StreamConnection. Every async completion captures the shared Impl and the attempt number,
 * and returns unless that number and the state still match, so `stopAttempt` only has to bump the
 * counter and close things. Once linked, the StreamConnection reports through the Sink methods,
 * tagged with the attempt it began under.
 */
#include "platform/net/tcp_client.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/loop/loop_internals.h"
#include "platform/net/fire.h"
#include "platform/net/stream_connection.h"

namespace vyr4::plat {

// Every completion and Sink call holds shared_from_this, so this outlives a TcpClient destroyed
// while work is pending.
struct TcpClient::Impl final : StreamConnection::Sink, std::enable_shared_from_this<Impl> {
  explicit Impl(EventLoop& loop)
      : loop(loop),
        socket(asioContext(loop)),
        resolver(asioContext(loop)),
        deadline(asioContext(loop)) {}

  EventLoop& loop;
  TcpClientHandlers handlers;
  TcpOptions options;
  // Zero or negative means no deadline: connectTo arms the timer only for a positive count.
  std::chrono::milliseconds timeout{0};
  asio::ip::tcp::socket socket;  // the socket while connecting
  asio::ip::tcp::resolver resolver;
  asio::steady_timer deadline;
  std::shared_ptr<StreamConnection> connection;
  // Connections closed by `disconnect` whose disconnect event is still on its way: the
  // destructor detaches them, so that event never reaches a client that is gone.
  std::vector<std::weak_ptr<StreamConnection>> closing;
  State state = State::kDisconnected;
  // Counts connect attempts; completions of an older attempt are ignored.
  int attempt = 0;
  // Set by the deadline before it closes the socket, so the connect completion reports ETIMEDOUT
  // rather than the aborted-operation error the close produces.
  bool timedOut = false;
  std::string host;
  std::uint16_t port = 0;
  int lastError = 0;
  std::string lastErrorText = "ok";

  void begin() {
    asio::error_code error;
    asio::ip::address_v4 address = asio::ip::make_address_v4(host, error);
    if (!error) {
      connectTo(asio::ip::tcp::endpoint(address, port));
      return;
    }
    resolver.async_resolve(
        asio::ip::tcp::v4(), host, std::to_string(port),
        [self = shared_from_this(), attempt = attempt](
            const asio::error_code& resolveError, asio::ip::tcp::resolver::results_type results) {
          // A completion left over from a stopped attempt or an earlier connect returns without
          // touching anything.
          if (attempt != self->attempt || self->state != State::kConnecting) return;
          if (resolveError || results.empty()) {
            // An empty result with no error code is reported as EHOSTUNREACH.
            self->failed(resolveError ? resolveError.value() : EHOSTUNREACH,
                         resolveError ? resolveError.message() : "Host not found");
            return;
          }
          // Only the first resolved address is tried.
          self->connectTo(*results.begin());
        });
  }

  void connectTo(const asio::ip::tcp::endpoint& endpoint) {
    timedOut = false;
    if (timeout.count() > 0) {
      deadline.expires_after(timeout);
      deadline.async_wait(
          [self = shared_from_this(), attempt = attempt](const asio::error_code& error) {
            // An error here means the timer was cancelled, by the connect completing or by
            // stopAttempt.
            if (error || attempt != self->attempt || self->state != State::kConnecting) return;
            self->timedOut = true;
            asio::error_code ignored;
            // The close makes the pending async_connect complete with an error, which timedOut
            // turns into a time-out report.
            self->socket.close(ignored);
          });
    }
    socket.async_connect(
        endpoint, [self = shared_from_this(), attempt = attempt](const asio::error_code& error) {
          if (attempt != self->attempt || self->state != State::kConnecting) return;
          // Stops the deadline so it cannot fire later for this attempt.
          self->deadline.cancel();
          if (self->timedOut) {
            self->failed(ETIMEDOUT, asio::error_code(ETIMEDOUT, asio::system_category()).message());
          } else if (error) {
            self->failed(error.value(), error.message());
          } else {
            self->established();
          }
        });
  }

  // The state is back to kDisconnected before onError, so a handler may call connect again at
  // once.
  void failed(int code, const std::string& text) {
    asio::error_code ignored;
    socket.close(ignored);
    state = State::kDisconnected;
    lastError = code;
    lastErrorText = text;
    fire(handlers.onError, code, text);
  }

  void established() {
    state = State::kConnected;
    connection =
        std::make_shared<StreamConnection>(loop, std::move(socket), options, *this, attempt);
    // The moved-from socket is replaced with a fresh one on the same context for the next connect.
    socket = asio::ip::tcp::socket(asioContext(loop));
    // The local copy keeps the connection alive; if onConnected disconnects or reconnects,
    // `connection` no longer equals it and onReadyToSend is skipped.
    auto current = connection;
    current->start();
    fire(handlers.onConnected);
    if (current->open() && connection == current) fire(handlers.onReadyToSend);
  }

  // Bumping the attempt first makes every completion already queued for it return at its check;
  // the cancels and close then abort the pending resolve, wait and connect.
  void stopAttempt() {
    ++attempt;
    asio::error_code ignored;
    resolver.cancel();
    deadline.cancel();
    socket.close(ignored);
  }

  // --- StreamConnection::Sink ---
  // Each keeps the inside alive for the call: the owner may destroy the client in a handler.
  std::size_t readLimit(int) override {
    auto keep = shared_from_this();
    auto limit = handlers.readLimit;
    // Without a handler the largest size_t is returned, which stands for no limit.
    return limit ? limit() : static_cast<std::size_t>(-1);
  }
  void dataIn(int, std::string_view bytes) override {
    auto keep = shared_from_this();
    fire(handlers.onDataIn, bytes);
  }
  void readyToSend(int) override {
    auto keep = shared_from_this();
    fire(handlers.onReadyToSend);
  }
  void closed(int tag, int code, const std::string& text) override {
    auto keep = shared_from_this();
    // A connection already given up by `disconnect` or begun under an older attempt leaves the
    // current state and connection alone, though its events are still raised.
    if (tag == attempt && state == State::kConnected) {
      state = State::kDisconnected;
      connection.reset();
    }
    // A nonzero code is recorded and raises onError before onDisconnected.
    if (code != 0) {
      lastError = code;
      lastErrorText = text;
      fire(handlers.onError, code, text);
    }
    fire(handlers.onDisconnected, code, text);
  }
};

TcpClient::TcpClient(EventLoop& loop) : impl_(std::make_shared<Impl>(loop)) {}

// Handlers are cleared first so nothing raised during teardown reaches the owner.
TcpClient::~TcpClient() {
  impl_->handlers = TcpClientHandlers{};
  impl_->stopAttempt();
  if (impl_->connection) impl_->connection->detach();
  impl_->connection.reset();
  for (const auto& weak : impl_->closing) {
    if (auto connection = weak.lock()) connection->detach();
  }
}

void TcpClient::setHandlers(TcpClientHandlers handlers) {
  impl_->handlers = std::move(handlers);
}

void TcpClient::setOptions(const TcpOptions& options) {
  impl_->options = options;
}

void TcpClient::setTimeout(std::chrono::milliseconds timeout) {
  impl_->timeout = timeout;
}

bool TcpClient::connect(const std::string& host, std::uint16_t port) {
  Impl& impl = *impl_;
  // A failed or closed link has already returned to kDisconnected, so only connecting or connected
  // refuses.
  if (impl.state != State::kDisconnected) return false;
  ++impl.attempt;
  impl.state = State::kConnecting;
  impl.host = host;
  impl.port = port;
  impl.begin();
  return true;
}

void TcpClient::disconnect() {
  Impl& impl = *impl_;
  if (impl.state == State::kConnecting) {
    impl.stopAttempt();
  } else if (impl.state == State::kConnected && impl.connection) {
    impl.connection->close(0, "Connection closed");
    // Entries whose connection is gone are pruned here, so the list holds only connections still
    // closing.
    std::erase_if(impl.closing, [](const auto& weak) { return weak.expired(); });
    impl.closing.push_back(impl.connection);
    impl.connection.reset();
  }
  // Set in every case, also when nothing was open.
  impl.state = State::kDisconnected;
}

TcpClient::State TcpClient::state() const {
  return impl_->state;
}

std::size_t TcpClient::send(std::string_view bytes) {
  return send(bytes, {});
}

std::size_t TcpClient::send(std::string_view first, std::string_view second) {
  // Without a connection nothing is sent and 0 is returned.
  return impl_->connection ? impl_->connection->send(first, second) : 0;
}

bool TcpClient::sendBlocked() const {
  return impl_->connection && impl_->connection->sendBlocked();
}

void TcpClient::resumeReading() {
  if (impl_->connection) impl_->connection->resumeReading();
}

const std::string& TcpClient::remoteHost() const {
  return impl_->host;
}

std::uint16_t TcpClient::remotePort() const {
  return impl_->port;
}

std::uint16_t TcpClient::localPort() const {
  return impl_->connection && impl_->connection->open() ? impl_->connection->localPort() : 0;
}

int TcpClient::lastError() const {
  return impl_->lastError;
}

const std::string& TcpClient::lastErrorText() const {
  return impl_->lastErrorText;
}

}  // namespace vyr4::plat
