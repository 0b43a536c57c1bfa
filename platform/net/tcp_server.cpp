/*
 * Accepts TCP connections and keeps each in a numbered slot from 1 to maxConnections. A vector
 * indexed by number holds the StreamConnection, an ordered set holds the free numbers, and a
 * mutex-guarded vector holds each slot's peer address for readers on other threads. `listen` opens
 * the acceptor and starts an accept loop that queues the next accept before admitting each socket.
 * `admit` consults onConnectionRequest and chooseNumber, takes a number and starts the connection
 * with that number as its Sink tag. `closed` gives the number back only after onDisconnected, and
 * `listenGeneration`, captured by each accept and retry, makes completions of an earlier listen
 * return.
 */
#include "platform/net/tcp_server.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/loop/loop_internals.h"
#include "platform/net/fire.h"
#include "platform/net/stream_connection.h"

namespace vyr4::plat {

namespace {
// After an accept failure (for example out of file handles) accepting resumes after this.
constexpr std::chrono::milliseconds kAcceptRetry{50};
}  // namespace

// Pending accepts and retries hold shared_from_this, so this outlives a TcpServer destroyed while
// they are queued.
struct TcpServer::Impl final : StreamConnection::Sink, std::enable_shared_from_this<Impl> {
  explicit Impl(EventLoop& loop)
      : loop(loop), acceptor(asioContext(loop)), acceptRetry(asioContext(loop)) {
    // Starts with kDefaultMaxConnections slots, all numbers free.
    resize(kDefaultMaxConnections);
  }

  struct Peer {
    std::string host;
    std::uint16_t port = 0;
  };

  EventLoop& loop;
  TcpServerHandlers handlers;
  TcpOptions options;
  asio::ip::tcp::acceptor acceptor;
  asio::steady_timer acceptRetry;
  int maxConnections = 0;
  // Index = connection number; entry 0 unused.
  std::vector<std::shared_ptr<StreamConnection>> connections;
  // Ordered, so begin() is always the lowest free number.
  std::set<ConnectionId> freeNumbers;
  // Atomic because connectionCount may read it from any thread.
  std::atomic<int> taken{0};
  // Guards only `peers`, the one table read off the loop's thread.
  mutable std::mutex peersMutex;
  std::vector<Peer> peers;
  int lastError = 0;
  std::string lastErrorText = "ok";
  // Counts listen calls; an accept of an earlier listen is dropped.
  unsigned listenGeneration = 0;

  // Discards every slot and frees every number. For example, max 3 gives `connections` and `peers`
  // of size 4 with index 0 unused, and free numbers {1,2,3}.
  void resize(int max) {
    maxConnections = max;
    connections.assign(static_cast<std::size_t>(max) + 1, nullptr);
    freeNumbers.clear();
    // Numbers ascend, so inserting at end() is a correct hint.
    for (ConnectionId id = 1; id <= max; ++id) freeNumbers.insert(freeNumbers.end(), id);
    std::lock_guard<std::mutex> guard(peersMutex);
    peers.assign(static_cast<std::size_t>(max) + 1, Peer{});
  }

  // Out-of-range numbers and free numbers both give null.
  StreamConnection* find(ConnectionId id) const {
    if (id < 1 || id > maxConnections) return nullptr;
    return connections[static_cast<std::size_t>(id)].get();
  }

  void setError(const asio::error_code& error) {
    lastError = error.value();
    lastErrorText = error.message();
  }

  void accept() {
    acceptor.async_accept([self = shared_from_this(), generation = listenGeneration](
                              const asio::error_code& error, asio::ip::tcp::socket socket) {
      // A closed acceptor or a newer listen makes this completion stale.
      if (generation != self->listenGeneration || !self->acceptor.is_open()) return;
      if (error == asio::error::operation_aborted) return;
      if (error) {
        self->setError(error);
        // Other failures are recorded and accepting resumes after kAcceptRetry (50 ms) rather than
        // retrying the same failure at once.
        self->acceptRetry.expires_after(kAcceptRetry);
        self->acceptRetry.async_wait([self, generation](const asio::error_code& waitError) {
          if (!waitError && generation == self->listenGeneration && self->acceptor.is_open())
            self->accept();
        });
        return;
      }
      // Accept the next one first, so a handler that throws does not stop the listener.
      self->accept();
      self->admit(std::move(socket));
    });
  }

  void admit(asio::ip::tcp::socket socket) {
    asio::error_code error;
    asio::ip::tcp::endpoint remote = socket.remote_endpoint(error);
    // Returning drops and closes the socket; with no number free the request is refused before
    // onConnectionRequest, so the owner sees nothing.
    if (error || freeNumbers.empty()) return;  // the socket closes as it goes
    std::string host = remote.address().to_string();
    if (auto request = handlers.onConnectionRequest; request && !request(host, remote.port()))
      return;
    // Checked again after owner code has run in onConnectionRequest.
    if (freeNumbers.empty()) return;
    ConnectionId id = *freeNumbers.begin();
    if (handlers.chooseNumber) {
      const ConnectionId chosen = handlers.chooseNumber(freeNumbers);
      if (chosen == 0) return;  // refused after all: the socket closes as it goes
      // A chosen number that is not free falls back to the lowest: with free {2,5}, choosing 7
      // takes 2.
      if (freeNumbers.count(chosen) != 0) id = chosen;
    }
    freeNumbers.erase(id);
    auto connection =
        std::make_shared<StreamConnection>(loop, std::move(socket), options, *this, id);
    connections[static_cast<std::size_t>(id)] = connection;
    {
      std::lock_guard<std::mutex> guard(peersMutex);
      // Written under the mutex because remoteHost and remotePort may read it from any thread.
      peers[static_cast<std::size_t>(id)] = Peer{host, remote.port()};
    }
    taken.fetch_add(1, std::memory_order_relaxed);
    connection->start();
    fire(handlers.onConnected, id);
    // onConnected may already have closed the connection; then onReadyToSend is skipped.
    if (connection->open()) fire(handlers.onReadyToSend, id);
  }

  // Empties the slot and its peer entry and puts the number back, so the next admit may reuse it.
  void release(ConnectionId id) {
    connections[static_cast<std::size_t>(id)].reset();
    {
      std::lock_guard<std::mutex> guard(peersMutex);
      peers[static_cast<std::size_t>(id)] = Peer{};
    }
    freeNumbers.insert(id);
    taken.fetch_sub(1, std::memory_order_relaxed);
  }

  // --- StreamConnection::Sink ---
  // Each keeps the inside alive for the call: the owner may destroy the server in a handler.
  std::size_t readLimit(int id) override {
    auto keep = shared_from_this();
    auto limit = handlers.readLimit;
    return limit ? limit(id) : static_cast<std::size_t>(-1);
  }
  void dataIn(int id, std::string_view bytes) override {
    auto keep = shared_from_this();
    fire(handlers.onDataIn, id, bytes);
  }
  void readyToSend(int id) override {
    auto keep = shared_from_this();
    fire(handlers.onReadyToSend, id);
  }
  void closed(int id, int code, const std::string& text) override {
    auto keep = shared_from_this();
    // The number is given back even when a handler throws.
    struct Release {
      Impl& impl;
      ConnectionId id;
      ~Release() { impl.release(id); }
    } release{*this, id};
    if (code != 0) fire(handlers.onError, id, code, text);
    fire(handlers.onDisconnected, id, code, text);
  }

  // Clears handlers first so teardown raises no owner events, then stops accepting and detaches
  // every connection.
  void shutdown() {
    handlers = TcpServerHandlers{};
    asio::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    for (auto& connection : connections) {
      if (connection) connection->detach();
      connection.reset();
    }
  }
};

TcpServer::TcpServer(EventLoop& loop) : impl_(std::make_shared<Impl>(loop)) {}

TcpServer::~TcpServer() {
  impl_->shutdown();
}

void TcpServer::setHandlers(TcpServerHandlers handlers) {
  impl_->handlers = std::move(handlers);
}

void TcpServer::setOptions(const TcpOptions& options) {
  impl_->options = options;
}

void TcpServer::setMaxConnections(int max) {
  // Values below 1 become 1.
  if (max < 1) max = 1;
  // Ignored while any number is taken, since resize would drop the live slots; an unchanged value
  // keeps them too.
  if (impl_->taken.load() != 0 || max == impl_->maxConnections) return;
  impl_->resize(max);
}

int TcpServer::maxConnections() const {
  return impl_->maxConnections;
}

bool TcpServer::listen(std::uint16_t port, const std::string& address) {
  Impl& impl = *impl_;
  // Already listening: returns true and ignores the new port and address.
  if (impl.acceptor.is_open()) return true;
  asio::error_code error;
  asio::ip::address ip = asio::ip::make_address(address, error);
  if (!error) {
    asio::ip::tcp::endpoint endpoint(ip, port);
    impl.acceptor.open(endpoint.protocol(), error);
    if (!error) impl.acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) impl.acceptor.bind(endpoint, error);
    if (!error) impl.acceptor.listen(asio::socket_base::max_listen_connections, error);
  }
  // Any failed step closes the acceptor again, so listening() stays false.
  if (error) {
    impl.setError(error);
    asio::error_code ignored;
    impl.acceptor.close(ignored);
    return false;
  }
  // Makes any accept still queued from an earlier listen return.
  ++impl.listenGeneration;
  impl.accept();
  return true;
}

void TcpServer::stopListening() {
  // The bump makes the accept aborted by the close, and any retry, return as stale.
  ++impl_->listenGeneration;
  asio::error_code ignored;
  impl_->acceptor.close(ignored);
  impl_->acceptRetry.cancel();
}

bool TcpServer::listening() const {
  return impl_->acceptor.is_open();
}

std::uint16_t TcpServer::localPort() const {
  asio::error_code error;
  auto endpoint = impl_->acceptor.local_endpoint(error);
  // 0 when not listening.
  return error ? 0 : endpoint.port();
}

std::size_t TcpServer::send(ConnectionId id, std::string_view bytes) {
  return send(id, bytes, {});
}

std::size_t TcpServer::send(ConnectionId id, std::string_view first, std::string_view second) {
  StreamConnection* connection = impl_->find(id);
  return connection != nullptr ? connection->send(first, second) : 0;
}

bool TcpServer::sendBlocked(ConnectionId id) const {
  StreamConnection* connection = impl_->find(id);
  return connection != nullptr && connection->sendBlocked();
}

bool TcpServer::connected(ConnectionId id) const {
  StreamConnection* connection = impl_->find(id);
  return connection != nullptr && connection->open();
}

void TcpServer::disconnect(ConnectionId id) {
  StreamConnection* connection = impl_->find(id);
  // The number stays taken until `closed` releases it after onDisconnected.
  if (connection != nullptr) connection->close(0, "Connection closed");
}

void TcpServer::disconnectAll() {
  // Free numbers find no connection and are skipped.
  for (ConnectionId id = 1; id <= impl_->maxConnections; ++id) disconnect(id);
}

void TcpServer::resumeReading(ConnectionId id) {
  StreamConnection* connection = impl_->find(id);
  if (connection != nullptr) connection->resumeReading();
}

int TcpServer::connectionCount() const {
  return impl_->taken.load(std::memory_order_relaxed);
}

std::string TcpServer::remoteHost(ConnectionId id) const {
  std::lock_guard<std::mutex> guard(impl_->peersMutex);
  // Bounds are checked against `peers` under the same lock that guards resize.
  if (id < 1 || static_cast<std::size_t>(id) >= impl_->peers.size()) return {};
  return impl_->peers[static_cast<std::size_t>(id)].host;
}

std::uint16_t TcpServer::remotePort(ConnectionId id) const {
  std::lock_guard<std::mutex> guard(impl_->peersMutex);
  if (id < 1 || static_cast<std::size_t>(id) >= impl_->peers.size()) return 0;
  return impl_->peers[static_cast<std::size_t>(id)].port;
}

int TcpServer::lastError() const {
  return impl_->lastError;
}

const std::string& TcpServer::lastErrorText() const {
  return impl_->lastErrorText;
}

}  // namespace vyr4::plat
