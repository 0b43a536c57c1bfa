// Peers of the real central server for the end-to-end tests: a hub client of any kind that
// reads texts, and the gateway's side of the hub's controller port.
// Thread: the test's.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/protocol/hub_frame.h"
#include "server_process.h"

namespace vyr4::test {

using namespace std::chrono_literals;

// A hub client of `kind`: identified, then frames one by one.
class Client {
 public:
  bool Open(int port, std::uint8_t kind) {
    kind_ = kind;
    std::string frame;
    if (!waitFor([&] { return hub_.connect(port); }, kHangDeadline) ||
        !hub_.readFrame(frame, kHangDeadline))
      return false;
    // The identify request is addressed to the connection's number.
    number_ = static_cast<std::uint8_t>(frame[2]) | static_cast<std::uint8_t>(frame[3]) << 8;
    return hub_.send(identify_answer(HubSender{kind, false, 0}));
  }
  // The number the hub gave the connection (after Open).
  int number() const { return number_; }
  bool Send(const std::string& text, std::uint8_t type = 3) {
    return hub_.send(hub_frame(HubSender{kind_, false, 0}, type, text));
  }
  // Whole frames as they are.
  bool SendRaw(const std::string& frames) { return hub_.send(frames); }
  // The send buffer capped near `bytes`: a sender that outruns the hub finds it full soon.
  bool LimitSendBuffer(int bytes) { return hub_.limitSendBuffer(bytes); }
  // What the socket takes of `bytes` now: the count, 0 when it is full, -1 on an error.
  long SendSome(std::string_view bytes) { return hub_.sendSome(bytes); }
  bool WaitWritable(std::chrono::milliseconds timeout) { return hub_.waitWritable(timeout); }
  // The next text of `type` beginning with `head` (others are passed over), within the
  // timeout.
  std::optional<std::string> NextText(const std::string& head, std::chrono::milliseconds timeout,
                                      std::uint8_t type = 3) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string frame;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!hub_.readFrame(frame, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now())))
        return std::nullopt;
      if (frame[4] == type && frame.compare(8, head.size(), head) == 0) return frame.substr(8);
    }
    return std::nullopt;
  }

 private:
  HubTestClient hub_;
  std::uint8_t kind_ = 0;
  int number_ = 0;
};

// The gateway's side of the hub's controller port: CAN frames with their two extra bytes.
class CanPeer {
 public:
  ~CanPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Open(int port) {
    return waitFor(
        [&] {
          if (fd_ >= 0) ::close(fd_);
          fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
          sockaddr_in addr{};
          addr.sin_family = AF_INET;
          addr.sin_port = htons(static_cast<std::uint16_t>(port));
          addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        },
        kHangDeadline);
  }
  // A frame of controller `cc` with command `code` and data from byte 26.
  bool Send(std::uint8_t cc, std::uint8_t code, const std::string& data) {
    std::string f(26 + data.size() + 2, '\0');
    f[0] = static_cast<char>(f.size());
    f[2] = static_cast<char>(0x80);
    f[22] = static_cast<char>(code);
    f.replace(26, data.size(), data);
    f[f.size() - 2] = static_cast<char>(cc);
    std::uint8_t x = 0;
    for (std::size_t i = 4; i < f.size(); ++i) x ^= static_cast<std::uint8_t>(f[i]);
    f[3] = static_cast<char>(x);
    return ::write(fd_, f.data(), f.size()) == static_cast<ssize_t>(f.size());
  }
  // The next whole frame sent to the controllers (length counts the extra bytes).
  std::optional<std::string> Next(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (in_.size() >= 2) {
        const std::size_t length =
            static_cast<std::uint8_t>(in_[0]) | static_cast<std::uint8_t>(in_[1]) << 8;
        if (length < 2) return std::nullopt;
        if (in_.size() >= length) {
          std::string frame = in_.substr(0, length);
          in_.erase(0, length);
          return frame;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      in_.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string in_;
};

}  // namespace vyr4::test
