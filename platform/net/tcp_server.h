// TCP server socket: listens on a port and holds numbered connections 1..N.
//
// Owns its listener and the connections' sockets. A new connection takes the lowest free
// number, or the free number the owner chooses (`chooseNumber`); the number stays taken until
// its onDisconnected has been delivered, so an owner's table indexed by number never mixes two
// connections. At the maximum, further connection
// requests are closed at once without events.
//
// Events (per connection, on the owner's loop, never from inside a call of the owner):
// onConnectionRequest (may refuse), onConnected, onReadyToSend, onDataIn..., [onError],
// onDisconnected. onReadyToSend fires after onConnected and again after a send that could
// not take everything, once the connection can send again.
//
// Back-pressure and batching: before each read the server asks `readLimit` how many bytes
// the owner can take for that connection; a chunk never exceeds it, and at 0 the connection
// pauses until `resumeReading` (or a retry a few milliseconds later finds room). `send`
// hands bytes straight to the system (no copy) and says how many it took; its two-part form
// sends a wrapped ring's whole backlog in one call.
//
// Thread: every method on the loop's thread (or before the loop runs) unless marked "any
// thread". The server may be destroyed anywhere on that thread, inside one of its own
// handlers too; the destructor closes every connection without events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/net/tcp_options.h"

namespace vyr4::plat {

class EventLoop;

using ConnectionId = int;

struct TcpServerHandlers {
  // A new connection from host:port; false refuses it (closed at once, no number, no
  // further events). Unset: every request is accepted.
  std::function<bool(const std::string& host, std::uint16_t port)> onConnectionRequest;
  std::function<void(ConnectionId id)> onConnected;
  std::function<void(ConnectionId id)> onReadyToSend;
  // The bytes are valid only during the call.
  std::function<void(ConnectionId id, std::string_view bytes)> onDataIn;
  // Code 0: closed in order (by the peer or by `disconnect`); else the system error number.
  // The number's remote address is still readable during this call.
  std::function<void(ConnectionId id, int code, const std::string& text)> onDisconnected;
  std::function<void(ConnectionId id, int code, const std::string& text)> onError;
  // Bytes the owner can take now for the connection; unset means no limit.
  std::function<std::size_t(ConnectionId id)> readLimit;
  // The number an admitted connection takes, chosen among the free ones (never empty); unset,
  // or a number that is not free: the lowest free number. 0 refuses the connection after all
  // (closed at once without events), for an owner that decides on the free numbers.
  std::function<ConnectionId(const std::set<ConnectionId>& free)> chooseNumber;
};

class TcpServer {
 public:
  static constexpr int kDefaultMaxConnections = 1000;

  explicit TcpServer(EventLoop& loop);
  ~TcpServer();

  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  void setHandlers(TcpServerHandlers handlers);
  // Applied to connections accepted afterwards.
  void setOptions(const TcpOptions& options);
  // Connection numbers run 1..max (at least 1). Set before `listen`.
  void setMaxConnections(int max);
  int maxConnections() const;

  // Starts listening on address:port (port 0 picks a free port, see `localPort`); false with
  // `lastError` set when the port is taken or the address is not valid. Listening again
  // while listening changes nothing and gives true.
  bool listen(std::uint16_t port, const std::string& address = "0.0.0.0");
  // Stops accepting; open connections stay.
  void stopListening();
  bool listening() const;
  std::uint16_t localPort() const;

  // Bytes the connection took now (may be fewer than given; 0 when it is not connected or its
  // system buffer is full). When fewer, onReadyToSend follows once it can send again.
  std::size_t send(ConnectionId id, std::string_view bytes);
  std::size_t send(ConnectionId id, std::string_view first, std::string_view second);
  // True after a short send until onReadyToSend.
  bool sendBlocked(ConnectionId id) const;

  // True from onConnected until the connection closes (before its onDisconnected).
  bool connected(ConnectionId id) const;
  // Closes the connection; onDisconnected (code 0) follows.
  void disconnect(ConnectionId id);
  void disconnectAll();
  void resumeReading(ConnectionId id);

  // Any thread: numbers taken (from onConnected until onDisconnected has been delivered).
  int connectionCount() const;
  // Any thread: the peer of a taken number ("" and 0 for a free one).
  std::string remoteHost(ConnectionId id) const;
  std::uint16_t remotePort(ConnectionId id) const;

  int lastError() const;
  const std::string& lastErrorText() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vyr4::plat
