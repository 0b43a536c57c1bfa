/*
 * Wraps one POSIX descriptor. open chooses read-write or read-only access and records the file's
 * device and inode, and every read or write goes through pread/pwrite at an explicit offset,
 * looping over short transfers and EINTR. noteError turns failures into lastError_ text, which a
 * complete write or a writable open clears. appendRecords builds on size and writeSome to keep the
 * file a whole number of records. replacedOnDisk compares the saved identity with what the path
 * names now.
 */
#include "lib/history/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vyr4 {

bool DataFile::open(const std::string& path, bool create) {
  // The open file is kept when the path matches and it is already writable or no creation is asked
  // for. A read-only file asked again with create is reopened to try writing.
  if (fd_ >= 0 && path_ == path && (writable_ || !create)) return true;
  close();
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  bool writable = fd >= 0;
  // The read-only fallback applies only without create and only for EACCES or EROFS. The error is
  // noted first and a read-only success does not clear it, so lastError explains later write
  // failures.
  if (fd < 0 && !create && (errno == EACCES || errno == EROFS)) {
    noteError(path, errno);  // what a write will run into
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    noteError(path, errno);
    return false;
  }
  struct stat st {};
  // Non-regular files are rejected: a directory reports EISDIR, anything else EINVAL. A failed
  // fstat leaves st zeroed, which also gives EINVAL.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    noteError(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  writable_ = writable;
  if (writable) lastError_.clear();
  path_ = path;
  // The device and inode are kept for replacedOnDisk.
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
    // A read of 0 bytes means end of file, so fewer than count bytes are returned.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

DataFile::Io DataFile::readAt(std::uint64_t position, void* dst, std::size_t count) const {
  const std::int64_t n = readSome(position, dst, count);
  if (n < 0) return Io::Error;
  // A short read is End; asking 16 bytes where only 10 remain gives End.
  return static_cast<std::size_t>(n) == count ? Io::Ok : Io::End;
}

void DataFile::noteError(const std::string& path, int error) {
  lastError_ = path + ": " + std::strerror(error);
}

std::size_t DataFile::writeSome(std::uint64_t position, const void* src, std::size_t count) {
  if (fd_ < 0) return 0;
  // On a read-only file the write records EBADF and writes nothing.
  if (!writable_) {
    noteError(path_, EBADF);
    return 0;
  }
  const auto* in = static_cast<const char*>(src);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    // A pwrite that returns 0 is reported as ENOSPC so the loop cannot spin.
    if (n <= 0) {
      noteError(path_, n < 0 ? errno : ENOSPC);
      return done;
    }
    done += static_cast<std::size_t>(n);
  }
  // Only a complete write clears the last error.
  lastError_.clear();
  return done;
}

bool DataFile::writeAt(std::uint64_t position, const void* src, std::size_t count) {
  return fd_ >= 0 && writeSome(position, src, count) == count;
}

std::int64_t DataFile::append(const void* src, std::size_t count) {
  const std::int64_t at = size();
  if (at < 0 || !writeAt(static_cast<std::uint64_t>(at), src, count)) return -1;
  return at;
}

std::size_t DataFile::appendRecords(const void* src, std::size_t count, std::size_t recordSize) {
  const std::int64_t size = this->size();
  if (size < 0 || recordSize == 0) return 0;
  // With size 100 and recordSize 32, torn is 4 and at is 96; the file is cut to 96 before writing.
  const auto torn = static_cast<std::uint64_t>(size) % recordSize;
  const std::uint64_t at = static_cast<std::uint64_t>(size) - torn;
  // A read-only file cannot be cut, so nothing is written and EBADF is noted.
  if (torn != 0 && (!writable_ || ::ftruncate(fd_, static_cast<off_t>(at)) != 0)) {
    noteError(path_, writable_ ? errno : EBADF);
    return 0;
  }
  const std::size_t done = writeSome(at, src, count);
  if (done == count) return done;
  // The records written whole stay; a torn one is cut off now (or before the next append).
  const std::size_t whole = done - done % recordSize;
  if (whole != done && ::ftruncate(fd_, static_cast<off_t>(at + whole)) != 0) {
    // The torn end stays until the next append cuts it off.
  }
  return whole;
}

bool DataFile::sync() {
  return fd_ >= 0 && ::fsync(fd_) == 0;
}

bool DataFile::replacedOnDisk() const {
  struct stat st {};
  if (fd_ < 0) return false;
  // A path that cannot be stat'ed counts as replaced.
  if (::stat(path_.c_str(), &st) != 0) return true;
  return st.st_dev != device_ || st.st_ino != inode_;
}

}  // namespace vyr4
