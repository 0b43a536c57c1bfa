// TCP client socket: one outgoing connection, events on the owner's loop.
//
// Owns its socket. Events are delivered by the loop, never from inside a call of the owner
// (a send that fails reports it through the loop afterwards), in this order for a link:
// onConnected, onReadyToSend, onDataIn..., [onError], onDisconnected. A failed connect
// (refused, time-out, unknown host) gives only onError. onReadyToSend fires again after a
// send that could not take everything, once the socket can send again.
//
// Back-pressure: before each read the client asks `readLimit` how many bytes the owner can
// take; a chunk passed to onDataIn never exceeds it. At 0 reading pauses until
// `resumeReading` (or until a retry a few milliseconds later finds room), so the owner never
// has to drop received bytes; the peer is slowed by TCP meanwhile.
//
// Thread: every method on the loop's thread (or before the loop runs). The client may be
// destroyed anywhere on that thread, inside one of its own handlers too; the destructor
// closes without events.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/tcp_options.h"

namespace vyr4::plat {

class EventLoop;

struct TcpClientHandlers {
  std::function<void()> onConnected;
  std::function<void()> onReadyToSend;
  // The bytes are valid only during the call.
  std::function<void(std::string_view bytes)> onDataIn;
  // Code 0: closed in order (by the peer or by `disconnect`); else the system error number.
  std::function<void(int code, const std::string& text)> onDisconnected;
  // System error number (ETIMEDOUT for a connect time-out) and its text.
  std::function<void(int code, const std::string& text)> onError;
  // Bytes the owner can take now; unset means no limit.
  std::function<std::size_t()> readLimit;
};

class TcpClient {
 public:
  enum class State { kDisconnected, kConnecting, kConnected };

  explicit TcpClient(EventLoop& loop);
  ~TcpClient();

  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  void setHandlers(TcpClientHandlers handlers);
  // Applied at the next connect.
  void setOptions(const TcpOptions& options);
  // Longest wait for a connect; 0 leaves it to the system.
  void setTimeout(std::chrono::milliseconds timeout);

  // Starts connecting (never blocks); false when not disconnected. `host` is a dotted
  // address or a name.
  bool connect(const std::string& host, std::uint16_t port);
  // Ends the link or the attempt. The state is kDisconnected at once; a link that was up
  // reports onDisconnected (code 0) afterwards, an attempt ends without events.
  void disconnect();

  State state() const;
  bool connected() const { return state() == State::kConnected; }

  // Bytes the socket took now (may be fewer than given, 0 when not connected or the system
  // buffer is full); when fewer, onReadyToSend follows once it can send again. The two-part
  // form sends a wrapped ring's backlog in one call.
  std::size_t send(std::string_view bytes);
  std::size_t send(std::string_view first, std::string_view second);
  // True after a short send until onReadyToSend.
  bool sendBlocked() const;

  void resumeReading();

  // The host and port given to the last connect.
  const std::string& remoteHost() const;
  std::uint16_t remotePort() const;
  // Local port of the link (0 when not connected).
  std::uint16_t localPort() const;

  int lastError() const;
  const std::string& lastErrorText() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vyr4::plat
