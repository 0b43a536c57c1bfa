// SocketLinks and SocketUdp: the gateway's TCP links and UDP sockets over the platform's
// socket components, on the gateway thread's event loop.
//
// Each link owns a `plat::TcpClient` and a send buffer in front of it, bounded by the link's
// settings: a frame is queued whole or refused whole, and `Flush` hands the queued bytes to
// the socket, so a short send never leaves half a frame on a stream. After a refusal, the drained
// buffer is reported as ready-to-send.
//
// Thread: every method on the gateway's loop thread (or before the loop runs).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/tcp_client.h"
#include "platform/net/udp_port.h"
#include "server/can/gateway/gateway_events.h"
#include "server/can/gateway/gateway_ports.h"

namespace vyr4 {

class SocketLinks final : public GatewayLinks {
 public:
  SocketLinks(plat::EventLoop& loop, GatewayEvents& events);
  ~SocketLinks() override;

  bool Exists(std::uint8_t cc, std::uint8_t line) const override {
    return Find(cc, line) != nullptr;
  }
  bool Make(std::uint8_t cc, std::uint8_t line) override;
  void Configure(std::uint8_t cc, std::uint8_t line, const LinkSettings& settings) override;
  void SetKeepAliveTime(std::uint8_t cc, std::uint8_t line,
                        std::chrono::milliseconds time) override;
  LinkState State(std::uint8_t cc, std::uint8_t line) const override;
  void Connect(std::uint8_t cc, std::uint8_t line) override;
  void Disconnect(std::uint8_t cc, std::uint8_t line) override;
  void Destroy(std::uint8_t cc, std::uint8_t line) override;
  LinkSend Send(std::uint8_t cc, std::uint8_t line, FrameParts parts) override;
  void Flush() override;
  std::string RemoteHost(std::uint8_t cc, std::uint8_t line) const override;
  std::uint16_t RemotePort(std::uint8_t cc, std::uint8_t line) const override;

 private:
  struct Link;
  Link* Find(std::uint8_t cc, std::uint8_t line) const { return links_[line & 1][cc].get(); }
  static void Drain(Link& link);

  plat::EventLoop& loop_;
  GatewayEvents& events_;
  std::array<std::array<std::unique_ptr<Link>, 256>, 2> links_;
  std::vector<Link*> dirty_;  // links with queued bytes not yet handed to their socket
};

class SocketUdp final : public GatewayUdp {
 public:
  SocketUdp(plat::EventLoop& loop, GatewayEvents& events);
  bool Open(Socket socket, std::uint16_t port) override;
  void Close(Socket socket) override;
  bool Active(Socket socket) const override;
  void SendTo(Socket socket, std::span<const std::uint8_t> bytes, const std::string& host,
              std::uint16_t port) override;

 private:
  std::array<std::unique_ptr<plat::UdpPort>, 2> ports_;
};

}  // namespace vyr4
