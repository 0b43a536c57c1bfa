#include "server/core/hubservice/service_link.h"

namespace vyr4 {

HubServiceLink::HubServiceLink(plat::EventLoop& loop, TVyr4xOvConnect& component,
                               const HubServiceConfig& config)
    : loop_(loop),
      component_(component),
      options_(config.socketOptions),
      timeout_(config.connectTimeout) {}

// A fresh HubClientLink per attempt: the old socket is closed without events, so a late close
// of the previous link can never reach the component while the new one comes up.
void HubServiceLink::Open(const std::string& host, std::uint16_t port) {
  link_.reset();
  if (component_.Connected() != 0) component_.connecteventin(0);
  link_ = std::make_unique<HubClientLink>(loop_, component_);
  link_->setDisconnectOnError(true);
  link_->socket().setOptions(options_);
  link_->socket().setTimeout(timeout_);
  link_->connect(host, port);
}

void HubServiceLink::Close() {
  if (link_) link_->disconnect();
}

bool HubServiceLink::Idle() const {
  return !link_ || link_->socket().state() == plat::TcpClient::State::kDisconnected;
}

bool HubServiceLink::Connected() const {
  return link_ && link_->connected();
}

bool HubServiceLink::Send(std::string_view frames) {
  return link_ && link_->send(frames);
}

std::uint64_t HubServiceLink::SentBytes() const {
  return link_ ? link_->sentBytes() : 0;
}

std::uint16_t HubServiceLink::LocalPort() const {
  return link_ ? link_->socket().localPort() : 0;
}

ServiceLinkFactory realServiceLink() {
  return [](plat::EventLoop& loop, TVyr4xOvConnect& component, const HubServiceConfig& config) {
    return std::make_unique<HubServiceLink>(loop, component, config);
  };
}

}  // namespace vyr4
