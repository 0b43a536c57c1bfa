// GatewayEvents: where the socket adapters deliver the events of the gateway's links and UDP
// sockets. The gateway thread implements it by taking its lock and calling the engine.
// Thread: called on the gateway's loop thread, never from inside a call of the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vyr4 {

class GatewayEvents {
 public:
  virtual ~GatewayEvents() = default;
  virtual void LinkConnected(std::uint8_t cc, std::uint8_t line) = 0;
  // The link's send buffer drained after it had refused a frame.
  virtual void LinkReady(std::uint8_t cc, std::uint8_t line) = 0;
  virtual void LinkData(std::uint8_t cc, std::uint8_t line, std::string_view bytes) = 0;
  virtual std::size_t LinkReadLimit(std::uint8_t cc, std::uint8_t line) = 0;
  virtual void LinkDisconnected(std::uint8_t cc, std::uint8_t line) = 0;
  virtual void LinkConnectFailed(std::uint8_t cc, std::uint8_t line, int code,
                                 const std::string& text) = 0;
  virtual void LinkError(std::uint8_t cc, std::uint8_t line, int code, const std::string& text) = 0;
  virtual void UdpData(std::string_view bytes, const std::string& host, std::uint16_t port) = 0;
};

}  // namespace vyr4
