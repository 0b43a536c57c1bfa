/*
 * Opens the active flag file at its first write and rewrites it in place; any failure closes it,
 * so the next write opens it again.
 */
#include "scheduler/store/active_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace vyr4::scheduler {

bool ActiveFlagFile::write(const ActiveFlags& flags) {
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
  }
  // Each write goes to offset 0, so no file position has to be kept or reset between writes.
  const ssize_t written = ::pwrite(fd_, flags.data(), flags.size(), 0);
  if (written == static_cast<ssize_t>(flags.size())) return true;
  close();
  return false;
}

void ActiveFlagFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace vyr4::scheduler
