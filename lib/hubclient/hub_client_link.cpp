/*
 * Bridges a TCP client socket and its TVyr4xOvConnect component: socket events become
 * connecteventin states, received bytes go to datain, and a complete identify request is answered
 * at once. Outgoing bytes go straight to the socket. Whatever it does not take waits in a string
 * read from queueHead_, which drains on each ready-to-send event, so frames stay whole and in
 * order.
 */
#include "lib/hubclient/hub_client_link.h"

#include "lib/text/convert.h"

namespace vyr4 {

HubClientLink::HubClientLink(plat::EventLoop& loop, TVyr4xOvConnect& component)
    : component_(component), socket_(loop) {
  plat::TcpClientHandlers handlers;
  handlers.onConnected = [this] {
    // A new connection starts with an empty queue and a count of zero, so sentBytes counts from
    // this socket's first byte.
    queue_.clear();
    queueHead_ = 0;
    sentBytes_ = 0;
    component_.connecteventin(1);
  };
  handlers.onReadyToSend = [this] {
    flush();
    if (component_.Connected() == 1) component_.connecteventin(2);
  };
  handlers.onDisconnected = [this](int, const std::string&) {
    queue_.clear();
    queueHead_ = 0;
    component_.connecteventin(0);
  };
  handlers.onError = [this](int code, const std::string& text) {
    component_.LastErrorText = utf2uni(text);
    component_.SetError(code);
    if (disconnectOnError_) disconnect();
  };
  handlers.onDataIn = [this](std::string_view bytes) {
    // datain returns 1 for a complete identify request; the answer goes out only while the socket
    // is still connected.
    if (component_.datain(std::string(bytes)) == 1 && socket_.connected()) {
      send(component_.AnswerIdent());
      component_.connecteventin(3);
    }
  };
  handlers.readLimit = [this] { return component_.dataincapacity(); };
  socket_.setHandlers(std::move(handlers));
}

bool HubClientLink::connect(const std::string& host, std::uint16_t port) {
  return socket_.connect(host, port);
}

void HubClientLink::disconnect() {
  queue_.clear();
  queueHead_ = 0;
  socket_.disconnect();
}

bool HubClientLink::send(std::string_view bytes) {
  if (bytes.empty() || !socket_.connected()) return false;
  // Once bytes wait, new ones go behind them so they cannot overtake, and the limit refuses the
  // whole chunk rather than part of it.
  if (queued() != 0) {
    if (queued() + bytes.size() > kMaxQueued) return false;
    queue_.append(bytes);
    sentBytes_ += bytes.size();
    flush();
    return true;
  }
  sentBytes_ += bytes.size();
  std::size_t taken = socket_.send(bytes);
  if (taken < bytes.size()) {
    // The rest must follow, or the peer would see a cut frame.
    queue_.assign(bytes.substr(taken));
    queueHead_ = 0;
  }
  return true;
}

void HubClientLink::flush() {
  while (queued() != 0 && socket_.connected()) {
    std::size_t taken = socket_.send(std::string_view(queue_).substr(queueHead_));
    // The socket takes nothing now: stop until the next ready-to-send.
    if (taken == 0) return;
    queueHead_ += taken;
  }
  if (queued() == 0) {
    queue_.clear();
    queueHead_ = 0;
  } else if (queueHead_ > kMaxQueued / 2) {
    queue_.erase(0, queueHead_);
    queueHead_ = 0;
  }
}

}  // namespace vyr4
