// HubClientLink: a hub client's TCP socket wired to its TVyr4xOvConnect, the way every hub client
// does it:
//   connected      -> connecteventin(1)
//   ready to send  -> connecteventin(2) on the way up (an identified link stays at 3)
//   disconnected   -> connecteventin(0)
//   error          -> LastErrorText := the socket's text, SetError(number); then, when
//                     `setDisconnectOnError(true)`, the socket is disconnected
//   data in        -> datain(bytes); on 1 the identify answer is sent, then connecteventin(3)
// Reads never take more than the component's ring can hold, so no received byte is dropped.
// Frames leave whole and in order: what the socket does not take at once waits in an
// outgoing queue that drains on ready-to-send, so a short send never cuts a frame.
//
// Owns the socket and the queue; the component belongs to the owner and outlives the link.
// Thread: the loop's thread; the component's events fire there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/hubclient/vyr4x_ovconnect.h"
#include "platform/net/tcp_client.h"

namespace vyr4 {

class HubClientLink {
 public:
  // Most bytes waiting in the outgoing queue; a send that would exceed it is refused whole.
  static constexpr std::size_t kMaxQueued = 4 * 1024 * 1024;

  HubClientLink(plat::EventLoop& loop, TVyr4xOvConnect& component);

  HubClientLink(const HubClientLink&) = delete;
  HubClientLink& operator=(const HubClientLink&) = delete;

  // The socket, for its options, time-out and state.
  plat::TcpClient& socket() { return socket_; }
  void setDisconnectOnError(bool on) { disconnectOnError_ = on; }

  bool connect(const std::string& host, std::uint16_t port);
  // Ends the link; the queue is dropped and connecteventin(0) follows from the socket.
  void disconnect();
  bool connected() const { return socket_.connected(); }

  // Hands one or more whole frames to the socket: true when taken (sent or queued); false,
  // nothing taken, when not connected, when `bytes` is empty, or when the queue is full.
  bool send(std::string_view bytes);
  std::size_t queued() const { return queue_.size() - queueHead_; }
  // Bytes `send` took since the socket connected (the identify answer included): where in its
  // byte stream to the hub the next frame begins.
  std::uint64_t sentBytes() const { return sentBytes_; }

 private:
  void flush();

  TVyr4xOvConnect& component_;
  plat::TcpClient socket_;
  bool disconnectOnError_ = false;
  std::string queue_;
  std::size_t queueHead_ = 0;
  std::uint64_t sentBytes_ = 0;
};

}  // namespace vyr4
