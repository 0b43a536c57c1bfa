/*
 * Binds one UDP socket, reports each received datagram with its sender's address and port, and
 * sends datagrams to literal addresses. `open` sets address reuse and the stored broadcast flag,
 * binds, and starts a receive loop. Each completion copies the datagram and sender out, then
 * queues the next receive before calling the owner. The generation counter, captured by every
 * receive, makes completions of an earlier open return after close or reopen, and failures go to
 * lastError and lastErrorText.
 */
#include "platform/net/udp_port.h"

#include <asio/ip/udp.hpp>
#include <utility>
#include <vector>

#include "platform/loop/loop_internals.h"
#include "platform/net/fire.h"

namespace vyr4::plat {

namespace {
// Size of the one buffer every receive fills.
constexpr std::size_t kLargestDatagram = 65536;
}  // namespace

// Each queued receive holds shared_from_this, so this outlives a UdpPort destroyed while a receive
// is pending.
struct UdpPort::Impl final : std::enable_shared_from_this<Impl> {
  explicit Impl(EventLoop& loop) : socket(asioContext(loop)) {}

  asio::ip::udp::socket socket;
  UdpPortHandlers handlers;
  std::vector<char> buffer = std::vector<char>(kLargestDatagram);
  // Filled by each receive and read in its completion before the next receive can overwrite it.
  asio::ip::udp::endpoint sender;
  // Kept so a value set before open is applied when the socket opens.
  bool broadcast = false;
  // Counts opens; a receive of an earlier open is dropped.
  unsigned generation = 0;
  int lastError = 0;
  std::string lastErrorText = "ok";

  void setError(const asio::error_code& error) {
    lastError = error.value();
    lastErrorText = error.message();
  }

  void receive() {
    socket.async_receive_from(asio::buffer(buffer), sender,
                              [self = shared_from_this(), opened = generation](
                                  const asio::error_code& error, std::size_t count) {
                                // A receive from an earlier open, or after close, returns without
                                // effect.
                                if (opened != self->generation || !self->socket.is_open()) return;
                                if (error == asio::error::operation_aborted) return;
                                // The datagram is taken out of the buffer before the next receive
                                // is queued (that receive may fill the buffer at once), and that
                                // receive is queued before the handler runs, so the port keeps
                                // receiving whatever the handler does.
                                std::string bytes(self->buffer.data(), error ? 0 : count);
                                // Copied for the same reason as the bytes: the next receive writes
                                // into `sender`.
                                std::string host = self->sender.address().to_string();
                                std::uint16_t port = self->sender.port();
                                self->receive();
                                if (error) {
                                  // A datagram refused by its receiver comes back as an error on a
                                  // later receive; it is reported and the port keeps working.
                                  self->setError(error);
                                  fire(self->handlers.onError, error.value(), error.message());
                                  return;
                                }
                                fire(self->handlers.onDataIn, bytes, host, port);
                              });
  }
};

UdpPort::UdpPort(EventLoop& loop) : impl_(std::make_shared<Impl>(loop)) {}

UdpPort::~UdpPort() {
  // Handlers are cleared first so teardown reaches no owner code.
  impl_->handlers = UdpPortHandlers{};
  close();
}

void UdpPort::setHandlers(UdpPortHandlers handlers) {
  impl_->handlers = std::move(handlers);
}

bool UdpPort::open(std::uint16_t port, const std::string& address) {
  Impl& impl = *impl_;
  // Already open: returns true and ignores the new port and address.
  if (impl.socket.is_open()) return true;
  asio::error_code error;
  asio::ip::address ip = asio::ip::make_address(address, error);
  if (!error) {
    asio::ip::udp::endpoint endpoint(ip, port);
    impl.socket.open(endpoint.protocol(), error);
    if (!error) impl.socket.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) impl.socket.set_option(asio::socket_base::broadcast(impl.broadcast), error);
    if (!error) impl.socket.bind(endpoint, error);
    // Makes the synchronous send_to in sendTo fail with would_block instead of waiting when the
    // send buffer is full.
    if (!error) impl.socket.non_blocking(true, error);
  }
  // Any failed step closes the socket again, so active() stays false.
  if (error) {
    impl.setError(error);
    asio::error_code ignored;
    impl.socket.close(ignored);
    return false;
  }
  ++impl.generation;
  impl.receive();
  return true;
}

void UdpPort::close() {
  // The bump makes the receive aborted by this close, or any still queued, return as stale.
  ++impl_->generation;
  asio::error_code ignored;
  impl_->socket.close(ignored);
}

bool UdpPort::active() const {
  return impl_->socket.is_open();
}

std::uint16_t UdpPort::localPort() const {
  asio::error_code error;
  auto endpoint = impl_->socket.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

bool UdpPort::setBroadcast(bool allowed) {
  impl_->broadcast = allowed;
  // While closed the value is only stored and applied at the next open.
  if (!impl_->socket.is_open()) return true;
  asio::error_code error;
  impl_->socket.set_option(asio::socket_base::broadcast(allowed), error);
  if (error) impl_->setError(error);
  return !error;
}

bool UdpPort::sendTo(std::string_view bytes, const std::string& host, std::uint16_t port) {
  Impl& impl = *impl_;
  asio::error_code error;
  // The host must be a literal address; a name fails here with the parse error.
  asio::ip::address ip = asio::ip::make_address(host, error);
  if (!error && !impl.socket.is_open()) error = asio::error::not_connected;
  std::size_t count = 0;
  if (!error) {
    count = impl.socket.send_to(asio::buffer(bytes.data(), bytes.size()),
                                asio::ip::udp::endpoint(ip, port), 0, error);
  }
  // A datagram sent only in part counts as a failure, reported as message_size.
  if (!error && count != bytes.size()) error = asio::error::message_size;
  if (error) {
    impl.setError(error);
    return false;
  }
  return true;
}

int UdpPort::lastError() const {
  return impl_->lastError;
}

const std::string& UdpPort::lastErrorText() const {
  return impl_->lastErrorText;
}

}  // namespace vyr4::plat
