/*
 * Takes the one-instance lock. It opens or creates the lock file and tries a non-blocking
 * exclusive flock. If that succeeds, it writes this process id into the file; if another process
 * holds the lock, it reads that holder's id instead. Only a process that got the lock truncates or
 * writes the file, and each failing path after the open closes its descriptor before returning.
 */
#include "platform/fs/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

namespace vyr4 {
namespace {

std::string systemReason(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// The process id at the start of the file; 0 when there is none.
int readHolder(int fd) {
  char text[32] = {};
  // An empty file or a failed read gives 0. A file holding "1234\n" parses as 1234, because
  // from_chars stops at the newline.
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  int pid = 0;
  const auto [end, ec] = std::from_chars(text, text + n, pid);
  return ec == std::errc() && end != text && pid > 0 ? pid : 0;
}

bool writeHolder(int fd) {
  const std::string text = std::to_string(::getpid()) + "\n";
  // Truncating first drops a longer id left by an earlier holder: writing "77\n" over "12345\n"
  // would otherwise leave "77\n45\n".
  if (::ftruncate(fd, 0) != 0) return false;
  const ssize_t n = ::pwrite(fd, text.data(), text.size(), 0);
  return n == static_cast<ssize_t>(text.size());
}

}  // namespace

InstanceLock::Outcome InstanceLock::Take(const std::filesystem::path& file) {
  Outcome outcome;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    outcome.error = file.string() + ": " + systemReason(errno);
    return outcome;
  }
  int rc = 0;
  // flock is retried only when a signal interrupted it; EWOULDBLOCK means another open file
  // description holds the lock.
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int code = errno;
    if (code == EWOULDBLOCK) {
      outcome.holder = readHolder(fd);
      if (outcome.holder == 0) outcome.holder = -1;  // held, holder not yet written
    } else {
      outcome.error = file.string() + ": " + systemReason(code);
    }
    ::close(fd);
    return outcome;
  }
  if (!writeHolder(fd)) {
    outcome.error = file.string() + ": " + systemReason(errno);
    ::close(fd);
    return outcome;
  }
  outcome.lock.reset(new InstanceLock(fd));
  return outcome;
}

InstanceLock::~InstanceLock() {
  ::close(fd_);
}

}  // namespace vyr4
