#include "platform/fs/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vyr4 {
namespace {

// Owns one descriptor.
class ReadDescriptor {
 public:
  explicit ReadDescriptor(const std::filesystem::path& file)
      : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadDescriptor(const ReadDescriptor&) = delete;
  ReadDescriptor& operator=(const ReadDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads to the end into `bytes`, which has room for the size fstat saw and one byte more,
// growing up to one byte over `limit` (which tells a file that grew beyond it since).
ReadStatus readToEnd(int fd, std::uintmax_t limit, std::string& bytes) {
  const std::uintmax_t most = limit + 1;
  std::size_t have = 0;
  while (true) {
    if (have == bytes.size()) {
      if (bytes.size() >= most) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(most, bytes.size() * 2)));
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadStatus::kFailed;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  return have > limit ? ReadStatus::kTooLarge : ReadStatus::kOk;
}

}  // namespace

ReadStatus readFileBounded(const std::filesystem::path& file, std::uintmax_t limit,
                           std::string& bytes) {
  bytes.clear();
  const ReadDescriptor fd(file);
  if (fd.get() < 0)
    return errno == ENOENT || errno == ENOTDIR ? ReadStatus::kMissing : ReadStatus::kFailed;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ReadStatus::kFailed;
  if (static_cast<std::uintmax_t>(info.st_size) > limit) return ReadStatus::kTooLarge;
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  const ReadStatus status = readToEnd(fd.get(), limit, bytes);
  if (status != ReadStatus::kOk) bytes.clear();
  return status;
}

}  // namespace vyr4
