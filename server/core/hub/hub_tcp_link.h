// TcpServerLink: the platform's TcpServer seen as a HubLink.
// Thread: the hub thread (RemoteHost, RemotePort and ConnectionCount: any thread).
#pragma once

#include "platform/net/tcp_server.h"
#include "server/core/hub/hub_link.h"

namespace vyr4 {

// Forwards each HubLink call by connection number to the platform server it references. The server
// must therefore outlive the link.
class TcpServerLink final : public HubLink {
 public:
  explicit TcpServerLink(plat::TcpServer& server) : server_(server) {}

  std::size_t Send(int n, std::span<const std::uint8_t> first,
                   std::span<const std::uint8_t> second) override {
    // The two spans let one call send a ring's contiguous piece and its wrapped part.
    return server_.send(n, View(first), View(second));
  }
  bool SendBlocked(int n) const override { return server_.sendBlocked(n); }
  void Disconnect(int n) override { server_.disconnect(n); }
  void ResumeReading(int n) override { server_.resumeReading(n); }
  std::string RemoteHost(int n) const override { return server_.remoteHost(n); }
  int RemotePort(int n) const override { return server_.remotePort(n); }
  int ConnectionCount() const override { return server_.connectionCount(); }

 private:
  // Views the same bytes as characters without copying, so the view is valid only while the span's
  // memory is.
  static std::string_view View(std::span<const std::uint8_t> s) {
    return {reinterpret_cast<const char*>(s.data()), s.size()};
  }
  plat::TcpServer& server_;
};

}  // namespace vyr4
