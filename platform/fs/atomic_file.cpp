#include "platform/fs/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace vyr4 {
namespace {

// Owns one descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result (a deferred write error can show up here).
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool fail(std::error_code* error, int code) {
  if (error) *error = std::error_code(code, std::generic_category());
  return false;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

constexpr char kTemporaryMark[] = ".~";
constexpr char kTemporaryEnd[] = ".tmp";
constexpr std::size_t kTemporaryDigits = 8;

// True when `name` is `target` + ".~" + eight hex digits + ".tmp".
bool isTemporaryOf(std::string_view name, std::string_view target) {
  const std::string_view mark = kTemporaryMark;
  const std::string_view end = kTemporaryEnd;
  if (name.size() != target.size() + mark.size() + kTemporaryDigits + end.size()) return false;
  if (!name.starts_with(target) || !name.substr(target.size()).starts_with(mark) ||
      !name.ends_with(end)) {
    return false;
  }
  const std::string_view digits = name.substr(target.size() + mark.size(), kTemporaryDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Opens a new file next to the target; its name is returned in `tempPath`.
int openTemporary(const std::filesystem::path& target, std::string& tempPath) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%s%08x%s", kTemporaryMark,
                  static_cast<unsigned>(random()), kTemporaryEnd);
    tempPath = target.string() + suffix;
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

void syncFolder(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename has happened either way
  ::close(fd);
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         std::error_code* error) {
  std::string tempPath;
  FileDescriptor file(openTemporary(target, tempPath));
  if (file.get() < 0) return fail(error, errno);
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      ::unlink(tempPath.c_str());
      return fail(error, EISDIR);
    }
    ::fchmod(file.get(), existing.st_mode & 07777);
  }
  bool ok = writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
  int code = errno;
  if (!file.close() && ok) {
    ok = false;
    code = errno;
  }
  if (ok && ::rename(tempPath.c_str(), target.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(tempPath.c_str());
    return fail(error, code);
  }
  syncFolder(target);
  if (error) error->clear();
  return true;
}

bool makeOwnerOnly(const std::filesystem::path& target) {
  FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (file.get() < 0) return false;
  return ::fchmod(file.get(), S_IRUSR | S_IWUSR) == 0;
}

int removeLeftTemporaries(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::string name = target.filename().string();
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return 0;
  int removed = 0;
  for (const std::filesystem::directory_entry& entry : entries) {
    if (!isTemporaryOf(entry.path().filename().string(), name)) continue;
    std::error_code removeError;
    if (entry.is_regular_file(removeError) && std::filesystem::remove(entry.path(), removeError))
      ++removed;
  }
  return removed;
}

}  // namespace vyr4
