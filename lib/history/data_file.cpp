#include "lib/history/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vyr4 {

bool DataFile::open(const std::string& path, bool create) {
  if (fd_ >= 0 && path_ == path && (writable_ || !create)) return true;
  close();
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  bool writable = fd >= 0;
  if (fd < 0 && !create && (errno == EACCES || errno == EROFS)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  writable_ = writable;
  path_ = path;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  return true;
}

void DataFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  writable_ = false;
  path_.clear();
}

std::int64_t DataFile::size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t DataFile::readSome(std::uint64_t position, void* dst, std::size_t count) const {
  if (fd_ < 0) return -1;
  auto* out = static_cast<char*>(dst);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

DataFile::Io DataFile::readAt(std::uint64_t position, void* dst, std::size_t count) const {
  const std::int64_t n = readSome(position, dst, count);
  if (n < 0) return Io::Error;
  return static_cast<std::size_t>(n) == count ? Io::Ok : Io::End;
}

bool DataFile::writeAt(std::uint64_t position, const void* src, std::size_t count) {
  if (fd_ < 0 || !writable_) return false;
  const auto* in = static_cast<const char*>(src);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::int64_t DataFile::append(const void* src, std::size_t count) {
  const std::int64_t at = size();
  if (at < 0 || !writeAt(static_cast<std::uint64_t>(at), src, count)) return -1;
  return at;
}

std::int64_t DataFile::appendRecords(const void* src, std::size_t count, std::size_t recordSize) {
  const std::int64_t size = this->size();
  if (size < 0 || recordSize == 0) return -1;
  const auto torn = static_cast<std::uint64_t>(size) % recordSize;
  const std::uint64_t at = static_cast<std::uint64_t>(size) - torn;
  if (torn != 0 && (!writable_ || ::ftruncate(fd_, static_cast<off_t>(at)) != 0)) return -1;
  if (!writeAt(at, src, count)) return -1;
  return static_cast<std::int64_t>(at);
}

bool DataFile::sync() {
  return fd_ >= 0 && ::fsync(fd_) == 0;
}

bool DataFile::replacedOnDisk() const {
  struct stat st {};
  if (fd_ < 0) return false;
  if (::stat(path_.c_str(), &st) != 0) return true;
  return st.st_dev != device_ || st.st_ino != inode_;
}

}  // namespace vyr4
