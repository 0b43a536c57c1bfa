/*
 * Reads a recording file that may still be growing through one cached window. read copies from the
 * window when the wanted bytes lie inside it, and otherwise refills it with pread from a start
 * chosen by the reading direction. open records the file's device and inode, so a caller can tell
 * a file made anew under the same name from the one still open. size and fill keep knownSize_ at
 * the largest size seen. close resets every field, including the flag that keeps the first fill
 * after an open small.
 */
#include "lib/can/recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vyr4 {

RecordingFile::RecordingFile() = default;

RecordingFile::~RecordingFile() {
  close();
}

bool RecordingFile::open(const std::filesystem::path& path) {
  close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // errno is set after close(), so that call cannot replace the reason left for the caller.
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // the reason the caller may report
    return false;
  }
  if (!window_) window_ = std::make_unique<std::uint8_t[]>(kWindowSize);
  fd_ = fd;
  path_ = path.string();
  identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  knownSize_ = st.st_size;
  return true;
}

std::optional<RecordingFile::Identity> RecordingFile::identityOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

void RecordingFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
  identity_ = {};
  knownSize_ = 0;
  windowStart_ = 0;
  windowLength_ = 0;
  filled_ = false;
}

std::int64_t RecordingFile::size() {
  if (fd_ < 0) return -1;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  knownSize_ = st.st_size;
  return knownSize_;
}

RecordingFile::Read RecordingFile::read(std::uint64_t position, std::uint8_t* dst,
                                        std::size_t count) {
  // More bytes than the window holds could never be served from it.
  if (fd_ < 0 || count > kWindowSize) return Read::Error;
  const std::uint64_t end = position + count;
  if (position < windowStart_ || end > windowStart_ + windowLength_) {
    // Reading backwards keeps the wanted bytes at the window's end, forwards at its start.
    std::uint64_t start = position;
    // Example of a backward miss: for position 200000 and count 64, end is 200064, so start =
    // 200064 - 131072 = 68992. The wanted bytes then end the window, and the records just before
    // them are already loaded. A forward miss starts the window at `position`.
    if (position < windowStart_) start = end > kWindowSize ? end - kWindowSize : 0;
    const Read r = fill(start, end);
    if (r != Read::Ok) return r;
  }
  std::memcpy(dst, window_.get() + (position - windowStart_), count);
  return Read::Ok;
}

RecordingFile::Read RecordingFile::fill(std::uint64_t start, std::uint64_t needEnd) {
  windowStart_ = start;
  windowLength_ = 0;
  // Only the first fill after an open is small. It reads 4 KiB, or more when the request needs
  // more; every later fill asks for the whole window.
  const std::size_t size =
      filled_ ? kWindowSize
              : std::max<std::size_t>(kFirstWindowSize, static_cast<std::size_t>(needEnd - start));
  filled_ = true;
  while (windowLength_ < size) {
    const ssize_t n = ::pread(fd_, window_.get() + windowLength_, size - windowLength_,
                              static_cast<off_t>(start + windowLength_));
    if (n < 0) {
      if (errno == EINTR) continue;
      windowLength_ = 0;
      return Read::Error;
    }
    const auto asked = size - windowLength_;
    windowLength_ += static_cast<std::size_t>(n);
    // A short pread is taken as the end of the file, and the window keeps what exists. A later
    // miss reads those bytes again, so appended records are seen.
    if (static_cast<std::size_t>(n) < asked) break;  // the end of the file
  }
  knownSize_ = std::max<std::int64_t>(knownSize_, static_cast<std::int64_t>(start + windowLength_));
  // End means the file ends before needEnd. read then returns without copying, and the partial
  // window stays for the next call.
  return start + windowLength_ >= needEnd ? Read::Ok : Read::End;
}

}  // namespace vyr4
