// ServiceLink: what a hub host service needs of its TCP link to the hub. The real one
// (`HubServiceLink`) is a HubClientLink with the service's socket options; tests give the
// service a fake that plays the hub's side on the component directly.
//
// The link drives the service's TVyr4xOvConnect (link states, received bytes, identify
// answer) as lib/hubclient/hub_client_link.h describes.
// Thread: the service's loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/hubclient/hub_client_link.h"
#include "lib/hubclient/vyr4x_ovconnect.h"
#include "platform/loop/event_loop.h"
#include "server/core/hubservice/hub_service_config.h"

namespace vyr4 {

class ServiceLink {
 public:
  virtual ~ServiceLink() = default;
  // Drops the present link without waiting for its events (the component goes to state 0 at
  // once when it was not there) and starts connecting anew.
  virtual void Open(const std::string& host, std::uint16_t port) = 0;
  // Ends the link; the component learns it from the socket's events. Safe inside them.
  virtual void Close() = 0;
  // Neither connected nor connecting.
  virtual bool Idle() const = 0;
  virtual bool Connected() const = 0;
  // Hands whole frames to the socket; false when nothing was taken.
  virtual bool Send(std::string_view frames) = 0;
  // Bytes taken for sending since the link came up (the identify answer included).
  virtual std::uint64_t SentBytes() const = 0;
  // The link's own port (0 without a link).
  virtual std::uint16_t LocalPort() const = 0;
};

using ServiceLinkFactory = std::function<std::unique_ptr<ServiceLink>(
    plat::EventLoop&, TVyr4xOvConnect&, const HubServiceConfig&)>;

// The real link over TCP.
class HubServiceLink final : public ServiceLink {
 public:
  HubServiceLink(plat::EventLoop& loop, TVyr4xOvConnect& component, const HubServiceConfig& config);
  void Open(const std::string& host, std::uint16_t port) override;
  void Close() override;
  bool Idle() const override;
  bool Connected() const override;
  bool Send(std::string_view frames) override;
  std::uint64_t SentBytes() const override;
  std::uint16_t LocalPort() const override;

 private:
  plat::EventLoop& loop_;
  TVyr4xOvConnect& component_;
  plat::TcpOptions options_;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<HubClientLink> link_;
};

ServiceLinkFactory realServiceLink();

}  // namespace vyr4
