// UDP socket: bound to a local port, sends datagrams to an address, reports each datagram
// received with its sender.
//
// Owns its socket. Thread: every method on the loop's thread (or before the loop runs); events
// on the loop's thread. The destructor closes without events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vyr4::plat {

class EventLoop;

struct UdpPortHandlers {
  // One datagram; the bytes are valid only during the call.
  std::function<void(std::string_view bytes, const std::string& host, std::uint16_t port)> onDataIn;
  std::function<void(int code, const std::string& text)> onError;
};

class UdpPort {
 public:
  explicit UdpPort(EventLoop& loop);
  ~UdpPort();

  UdpPort(const UdpPort&) = delete;
  UdpPort& operator=(const UdpPort&) = delete;

  void setHandlers(UdpPortHandlers handlers);

  // Binds address:port (address reuse on, port 0 picks a free port) and starts receiving;
  // false with `lastError` set on failure. Opening an open port changes nothing (true).
  bool open(std::uint16_t port, const std::string& address = "0.0.0.0");
  void close();
  bool active() const;
  std::uint16_t localPort() const;

  // Permission to send to broadcast addresses; applies now when open, else at `open`.
  bool setBroadcast(bool allowed);

  // Sends one datagram to a dotted address; false (with `lastError`) when it was not sent.
  bool sendTo(std::string_view bytes, const std::string& host, std::uint16_t port);

  int lastError() const;
  const std::string& lastErrorText() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vyr4::plat
