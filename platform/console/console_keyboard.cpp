#include "platform/console/console_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vyr4::plat {

// Touched on the loop's thread only (posted work and the destructor).
struct ConsoleKeyboard::Shared {
  bool alive = true;  // false once the keyboard is gone: posted work types nothing more
  forms::ConsoleKeyDecoder decoder;
  Sink sink;
};

ConsoleKeyboard::ConsoleKeyboard(EventLoop& loop, Sink sink, int fd)
    : loop_(loop), shared_(std::make_shared<Shared>()), fd_(fd) {
  shared_->sink = std::move(sink);
  if (::pipe2(wake_, O_CLOEXEC) != 0) return;  // no reader: the keyboard stays silent
  thread_ = std::thread([this] { readLoop(); });
}

ConsoleKeyboard::~ConsoleKeyboard() {
  shared_->alive = false;
  if (wake_[1] >= 0) {
    const char stop = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &stop, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

void ConsoleKeyboard::readLoop() {
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;  // end of input or an error: nothing more is typed
    loop_.post([shared = shared_, bytes = std::string(buffer, static_cast<std::size_t>(n))] {
      if (!shared->alive) return;
      for (const auto& key : shared->decoder.feed(bytes)) {
        if (!shared->alive) return;  // a key ended the program
        shared->sink(key);
      }
    });
  }
}

}  // namespace vyr4::plat
