/*
 * Relays whole frames between one host and its clients over the TCP server. DataIn gathers each
 * connection's bytes and takes the first 8 as the identify answer. It hands complete frames to
 * Forward, which appends them to the targets' out buffers for Flush to send. ReadLimit keeps a
 * reader within its targets' backlog and queues it in paused_ when no room is left; Flush and a
 * disconnect call ResumePaused to restart it. All per-connection state lives in peers_, indexed by
 * connection number.
 */
#include "bench/hub/frame_relay.h"

#include <algorithm>

namespace vyr4::bench {
namespace {

constexpr std::size_t kHeader = 8;

std::size_t FrameSize(const char* header) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(header);
  // The payload length is little-endian in bytes 6-7: bytes 0x10, 0x01 give 8 + 272 = 280.
  return kHeader + (b[6] | (b[7] << 8));
}

// Bytes of the whole frames at the front of `bytes`.
std::size_t WholeFrames(std::string_view bytes) {
  std::size_t at = 0;
  while (bytes.size() - at >= kHeader) {
    const std::size_t size = FrameSize(bytes.data() + at);
    if (bytes.size() - at < size) break;
    at += size;
  }
  return at;
}

}  // namespace

FrameRelay::FrameRelay(plat::EventLoop& loop) : server_(loop), peers_(1001) {
  plat::TcpServerHandlers h;
  h.onConnected = [this](int n) {
    At(n) = Peer{};
    At(n).open = true;
    // Bytes 2-3 carry the connection number, low byte first, and byte 1 is the XOR of bytes 2 to
    // 5; the payload length is 0.
    const auto lo = static_cast<char>(n & 0xFF), hi = static_cast<char>(n >> 8);
    const char ask[kHeader] = {
        1, static_cast<char>(lo ^ hi ^ 1 ^ 254), lo, hi, 1, static_cast<char>(254), 0, 0};
    At(n).out.assign(ask, kHeader);
    Flush(n);
  };
  h.onReadyToSend = [this](int n) { Flush(n); };
  h.readLimit = [this](int n) { return ReadLimit(n); };
  h.onDataIn = [this](int n, std::string_view bytes) { DataIn(n, bytes); };
  h.onDisconnected = [this](int n, int, const std::string&) {
    if (n == host_) host_ = 0;
    std::erase(clients_, n);
    At(n) = Peer{};
    ResumePaused();
  };
  server_.setHandlers(std::move(h));
}

std::uint16_t FrameRelay::Listen() {
  return server_.listen(0, "127.0.0.1") ? server_.localPort() : 0;
}

FrameRelay::Peer& FrameRelay::At(int n) {
  return peers_[static_cast<std::size_t>(n)];
}

std::size_t FrameRelay::ReadLimit(int n) {
  Peer& p = At(n);
  std::size_t backlog = 0;
  if (p.host) {
    for (const int t : clients_) backlog = std::max(backlog, peers_[t].out.size());
  } else if (p.identified && host_ != 0) {
    backlog = peers_[static_cast<std::size_t>(host_)].out.size();
  }
  // Room is kOutLimit less the largest target backlog: 100 KiB waiting leaves 28 KiB. At 0 the
  // peer is marked paused and queued only once.
  const std::size_t limit = backlog >= kOutLimit ? 0 : kOutLimit - backlog;
  if (limit == 0 && !p.paused) {
    p.paused = true;
    paused_.push_back(n);
  }
  return limit;
}

void FrameRelay::DataIn(int n, std::string_view bytes) {
  Peer& p = At(n);
  if (!p.in.empty()) {
    p.in.append(bytes);
    bytes = p.in;
  }
  if (!p.identified && bytes.size() >= kHeader) {  // the identify answer
    p.identified = true;
    // Bit 0x80 of the answer's byte 5 marks the host; a later host replaces host_.
    p.host = (static_cast<std::uint8_t>(bytes[5]) & 0x80) != 0;
    if (p.host) {
      host_ = n;
    } else {
      clients_.push_back(n);
    }
    bytes.remove_prefix(kHeader);
  }
  const std::size_t whole = p.identified ? WholeFrames(bytes) : 0;
  Forward(n, bytes.substr(0, whole));
  // Copied before the assignment because bytes may view p.in itself.
  std::string rest(bytes.substr(whole));
  p.in = std::move(rest);
}

void FrameRelay::Forward(int from, std::string_view frames) {
  if (frames.empty()) return;
  if (!At(from).host) {
    if (host_ == 0) return;
    At(host_).out.append(frames);
    Flush(host_);
    return;
  }
  for (const int t : clients_) {
    At(t).out.append(frames);
    Flush(t);
  }
}

void FrameRelay::Flush(int n) {
  Peer& p = At(n);
  if (p.out.empty() || server_.sendBlocked(n)) return;
  p.out.erase(0, server_.send(n, p.out));
  // Resuming only below half the limit keeps a reader from stopping and starting at every send
  // near the edge.
  if (!paused_.empty() && p.out.size() < kOutLimit / 2) ResumePaused();
}

void FrameRelay::ResumePaused() {
  for (const int n : paused_) {
    if (!At(n).paused) continue;
    At(n).paused = false;
    server_.resumeReading(n);
  }
  paused_.clear();
}

}  // namespace vyr4::bench
