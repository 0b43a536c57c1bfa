#include "tests/server/core/hub/hub_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace vyr4::hubtest {

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

int ConnectLoopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  // The time-out makes recv return regularly, so Next and WaitClosed can check their deadlines
  // instead of blocking past them.
  timeval tv{0, 50000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

HubTestClient::HubTestClient(std::uint16_t port, int clTyp, bool host) {
  conn.ClTyp = clTyp;
  conn.IsServer = host;
  conn.OnDataAvailable = [this](TVyr4xOvConnect& c) {
    vyr4csdatamsg m;
    int r;
    // Every non-negative result queues a frame. A result of 0 queues the last one and stops; a
    // negative result queues nothing.
    while ((r = c.getdata(m)) >= 0) {
      frames_.push_back(m);
      if (r == 0) break;
    }
  };
  fd_ = ConnectLoopback(port);
  if (fd_ >= 0) conn.connecteventin(2);
}

HubTestClient::~HubTestClient() { Close(); }

void HubTestClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool HubTestClient::ReadSome() {
  char buf[65536];
  // recv is capped at what the component can accept, so datain is never handed more than
  // dataincapacity().
  const std::size_t room = std::min(sizeof buf, conn.dataincapacity());
  const ssize_t n = ::recv(fd_, buf, room, 0);
  // Only 0 means the peer closed. A time-out or an error returns -1 and leaves eof_ unset, so
  // callers keep polling.
  if (n == 0) eof_ = true;
  if (n <= 0) return false;
  conn.datain(std::string(buf, static_cast<std::size_t>(n)));
  return true;
}

std::optional<vyr4csdatamsg> HubTestClient::Next(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (frames_.empty() && fd_ >= 0 && !eof_ && std::chrono::steady_clock::now() < end) {
    ReadSome();
  }
  if (frames_.empty()) return std::nullopt;
  vyr4csdatamsg m = std::move(frames_.front());
  frames_.pop_front();
  return m;
}

std::optional<vyr4csdatamsg> HubTestClient::NextData(std::chrono::milliseconds deadline) {
  for (;;) {
    auto m = Next(deadline);
    // Each retry calls Next with the full deadline, so skipping several "sendok" frames can take
    // longer than one deadline.
    if (!m || !(m->msgtype == 3 && m->data == "sendok")) return m;
  }
}

bool HubTestClient::Identify() {
  auto m = Next();
  if (!m || m->msgtype != hubmsg::kIdentify || m->cltyp != kUnidentifiedClient) return false;
  number = m->conid;
  Send(conn.AnswerIdent());
  conn.connecteventin(3);
  return true;
}

void HubTestClient::Send(const std::string& bytes) {
  std::size_t at = 0;
  while (fd_ >= 0 && at < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    // If send fails, the unsent rest of bytes is dropped without a report.
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

void HubTestClient::SendFrame(std::uint8_t type, const std::string& payload, std::uint16_t conid) {
  // ConID stays set on the component after this call.
  conn.ConID = conid;
  Send(conn.typeout(type, payload));
}

bool HubTestClient::WaitClosed(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!eof_ && std::chrono::steady_clock::now() < end) ReadSome();
  return eof_;
}

}  // namespace vyr4::hubtest
