/*
 * Adapts platform TCP clients and UDP ports to GatewayLinks and GatewayUdp. Each link slot holds a
 * TcpClient whose handlers forward socket events to GatewayEvents. Send copies a whole frame into
 * the link's SendQueue or refuses it, and lists the link as dirty; Flush then hands every dirty
 * link's queue to its socket. Whatever the socket does not take stays queued until onReadyToSend
 * drains more. Slots are indexed by line & 1, so any line above 1 shares slot 0 or 1.
 */
#include "server/can/gateway/socket_links.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/net/tcp_options.h"
#include "server/can/gateway/byte_buffer.h"

namespace vyr4 {

namespace {

// The bytes a link has queued for its socket: frames are copied in behind what is held,
// without a check per part.
class SendQueue {
 public:
  std::size_t Held() const { return end_ - sent_; }
  void Clear() { end_ = sent_ = 0; }
  void Append(FrameParts parts, std::size_t size) {
    // The storage must hold end_ + size bytes before the unchecked copies below, so `size` must be
    // the parts' total.
    bytes_.Reserve(end_ + size, end_);
    for (const auto& part : parts) {
      if (part.empty()) continue;
      std::memcpy(bytes_.data() + end_, part.data(), part.size());
      end_ += part.size();
    }
  }
  std::string_view Unsent() const {
    return {reinterpret_cast<const char*>(bytes_.data()) + sent_, end_ - sent_};
  }
  // The socket took `n` more bytes. Taken bytes are dropped from the front once they are
  // more than `compactAt`, so the queue does not creep through its storage.
  void Sent(std::size_t n, std::size_t compactAt) {
    sent_ += n;
    // When everything has been taken, the queue restarts at offset 0 without a move. Otherwise,
    // with a 256 KiB buffer (compactAt 128 KiB), once 130 KiB of 200 KiB held have been sent, the
    // 70 KiB left move to the front.
    if (sent_ == end_) {
      Clear();
    } else if (sent_ > compactAt) {
      std::memmove(bytes_.data(), bytes_.data() + sent_, end_ - sent_);
      end_ -= sent_;
      sent_ = 0;
    }
  }

 private:
  ByteBuffer bytes_;
  std::size_t end_ = 0;   // bytes held in bytes_
  std::size_t sent_ = 0;  // of those, taken by the socket
};

}  // namespace

struct SocketLinks::Link {
  Link(plat::EventLoop& loop, std::uint8_t c, std::uint8_t l) : client(loop), cc(c), line(l) {}
  plat::TcpClient client;
  std::uint8_t cc;
  std::uint8_t line;
  LinkSettings settings;
  bool connecting = false;  // a connect attempt is under way
  bool refused = false;     // a frame was refused since the buffer last drained
  // Set while the link is on dirty_, so each link is listed only once per burst.
  bool dirty = false;
  SendQueue queued;
};

SocketLinks::SocketLinks(plat::EventLoop& loop, GatewayEvents& events)
    : loop_(loop), events_(events) {}

SocketLinks::~SocketLinks() = default;

bool SocketLinks::Make(std::uint8_t cc, std::uint8_t line) {
  // An existing slot is kept as it is, and its handlers are not replaced.
  auto& slot = links_[line & 1][cc];
  if (slot) return true;
  slot = std::make_unique<Link>(loop_, cc, static_cast<std::uint8_t>(line & 1));
  Link* link = slot.get();
  plat::TcpClientHandlers h;
  // The handlers capture the Link by pointer; it lives in its slot until Destroy.
  h.onConnected = [this, link] {
    link->connecting = false;
    events_.LinkConnected(link->cc, link->line);
  };
  h.onReadyToSend = [this, link] {
    Drain(*link);
    // LinkReady is raised only after a refusal, and only once the queue is completely empty, not
    // merely smaller.
    if (link->queued.Held() == 0 && link->refused) {
      link->refused = false;
      events_.LinkReady(link->cc, link->line);
    }
  };
  h.onDataIn = [this, link](std::string_view bytes) {
    events_.LinkData(link->cc, link->line, bytes);
  };
  h.onDisconnected = [this, link](int, const std::string&) {
    // Queued bytes are dropped, so a reconnect never sends leftovers of the old connection.
    link->queued.Clear();
    events_.LinkDisconnected(link->cc, link->line);
  };
  h.onError = [this, link](int code, const std::string& text) {
    // An error while connecting is reported as a failed connect; any other error is reported as a
    // link error.
    if (link->connecting) {
      link->connecting = false;
      events_.LinkConnectFailed(link->cc, link->line, code, text);
    } else {
      events_.LinkError(link->cc, link->line, code, text);
    }
  };
  h.readLimit = [this, link] { return events_.LinkReadLimit(link->cc, link->line); };
  link->client.setHandlers(std::move(h));
  return true;
}

void SocketLinks::Configure(std::uint8_t cc, std::uint8_t line, const LinkSettings& settings) {
  if (Link* link = Find(cc, line)) link->settings = settings;
}

void SocketLinks::SetKeepAliveTime(std::uint8_t cc, std::uint8_t line,
                                   std::chrono::milliseconds time) {
  if (Link* link = Find(cc, line)) link->settings.keepAliveTime = time;
}

LinkState SocketLinks::State(std::uint8_t cc, std::uint8_t line) const {
  const Link* link = Find(cc, line);
  if (link == nullptr) return LinkState::kDisconnected;
  switch (link->client.state()) {
    case plat::TcpClient::State::kConnected:
      return LinkState::kConnected;
    case plat::TcpClient::State::kConnecting:
      return LinkState::kConnecting;
    case plat::TcpClient::State::kDisconnected:
      break;
  }
  return LinkState::kDisconnected;
}

void SocketLinks::Connect(std::uint8_t cc, std::uint8_t line) {
  Link* link = Find(cc, line);
  if (link == nullptr) return;
  plat::TcpOptions options;
  options.keepAlive = true;
  options.keepAliveTime = link->settings.keepAliveTime;
  options.noDelay = true;
  options.linger = true;
  link->client.setOptions(options);
  link->client.setTimeout(link->settings.timeout);
  link->queued.Clear();
  link->refused = false;
  // Any old queue and refusal are cleared first. `connecting` takes connect's result, so an
  // attempt that cannot start leaves it false.
  link->connecting = link->client.connect(link->settings.host, link->settings.port);
}

void SocketLinks::Disconnect(std::uint8_t cc, std::uint8_t line) {
  Link* link = Find(cc, line);
  if (link == nullptr) return;
  link->connecting = false;
  link->queued.Clear();
  link->client.disconnect();
}

void SocketLinks::Destroy(std::uint8_t cc, std::uint8_t line) {
  auto& slot = links_[line & 1][cc];
  if (!slot) return;
  // The link is taken off dirty_ before it is freed, so Flush never visits it.
  std::erase(dirty_, slot.get());
  slot.reset();
}

LinkSend SocketLinks::Send(std::uint8_t cc, std::uint8_t line, FrameParts parts) {
  Link* link = Find(cc, line);
  if (link == nullptr) return LinkSend::kNoLink;
  if (!link->client.connected()) return LinkSend::kDown;
  std::size_t size = 0;
  for (const auto& part : parts) size += part.size();
  // This is a whole-frame test: with sendBuffer at 256 KiB and 255 KiB held, a 2 KiB frame is
  // refused, nothing of it is queued, and `refused` arms the later LinkReady.
  if (link->queued.Held() + size > link->settings.sendBuffer) {
    link->refused = true;
    return LinkSend::kNotTaken;
  }
  link->queued.Append(parts, size);
  if (!link->dirty) {
    link->dirty = true;
    dirty_.push_back(link);
  }
  return LinkSend::kTaken;
}

void SocketLinks::Drain(Link& link) {
  // Nothing is done while the socket reports it is blocked; onReadyToSend drains again later.
  if (link.queued.Held() == 0 || link.client.sendBlocked()) return;
  // The queue compacts once more than half the send buffer has been taken.
  link.queued.Sent(link.client.send(link.queued.Unsent()), link.settings.sendBuffer / 2);
}

void SocketLinks::Flush() {
  for (Link* link : dirty_) {
    // The mark is cleared before draining, so a later Send lists the link again for the next
    // Flush.
    link->dirty = false;
    Drain(*link);
  }
  dirty_.clear();
}

std::string SocketLinks::RemoteHost(std::uint8_t cc, std::uint8_t line) const {
  const Link* link = Find(cc, line);
  return link == nullptr ? std::string() : link->settings.host;
}

std::uint16_t SocketLinks::RemotePort(std::uint8_t cc, std::uint8_t line) const {
  const Link* link = Find(cc, line);
  return link == nullptr ? 0 : link->settings.port;
}

SocketUdp::SocketUdp(plat::EventLoop& loop, GatewayEvents& events) {
  for (auto& port : ports_) {
    port = std::make_unique<plat::UdpPort>(loop);
    // Datagrams from both sockets go to the same UdpData, which is not told which socket received
    // them.
    port->setHandlers({[&events](std::string_view bytes, const std::string& host,
                                 std::uint16_t from) { events.UdpData(bytes, host, from); },
                       {}});
  }
  // Only socket B may send broadcasts.
  ports_[kB]->setBroadcast(true);
}

bool SocketUdp::Open(Socket socket, std::uint16_t port) {
  return ports_[socket]->open(port);
}

void SocketUdp::Close(Socket socket) {
  ports_[socket]->close();
}

bool SocketUdp::Active(Socket socket) const {
  return ports_[socket]->active();
}

void SocketUdp::SendTo(Socket socket, std::span<const std::uint8_t> bytes, const std::string& host,
                       std::uint16_t port) {
  ports_[socket]->sendTo(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), host, port);
}

}  // namespace vyr4
