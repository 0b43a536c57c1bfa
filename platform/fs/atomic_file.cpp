/*
 * Writes whole files through a temporary sibling: openTemporary creates an owner-only file with a
 * random hex suffix, Stage writes, flushes and re-modes it, and Commit renames it over the target
 * and then flushes the folder. StagedFile keeps the target and temporary path between the two
 * steps; an empty temporary path means nothing is staged, and Discard unlinks a staged file.
 * Cleanup functions find leftovers by the same name pattern.
 */
#include "platform/fs/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>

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
    // The member becomes -1 before closing, so the destructor never closes the same number a
    // second time, even when this close fails.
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

// Loops because write may accept fewer bytes than asked; an interrupted call is retried, and any
// other error returns false with errno set.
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

// With eight digits the tail is 14 characters: for "a.txt.~0123abcd.tmp" (19 characters) the
// target is the first 5, "a.txt".
constexpr std::size_t kTemporaryTail = 2 + kTemporaryDigits + 4;  // ".~" digits ".tmp"

// The name of the file whose temporary `name` is ("NAME" of "NAME.~XXXXXXXX.tmp"), or an
// empty view when `name` is no such temporary.
std::string_view targetOfTemporary(std::string_view name) {
  const std::string_view mark = kTemporaryMark;
  const std::string_view end = kTemporaryEnd;
  if (name.size() <= kTemporaryTail || !name.ends_with(end)) return {};
  const std::size_t target = name.size() - kTemporaryTail;
  if (!name.substr(target).starts_with(mark)) return {};
  const std::string_view digits = name.substr(target + mark.size(), kTemporaryDigits);
  // Each of the eight characters must be a hex digit, and isxdigit accepts both letter cases.
  const bool hex = std::all_of(digits.begin(), digits.end(),
                               [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  return hex ? name.substr(0, target) : std::string_view{};
}

// The mode a file created now gets: 0666 less the process's umask (read without changing it).
mode_t newFileMode() {
  // Reads the umask from the process status file instead of setting it; when the file or its Umask
  // line is missing, 0644 is used.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 0644;
}

// Removes the regular files of `folder` whose names `isLeftover` accepts; returns how many.
int removeFilesIn(const std::filesystem::path& folder,
                  const std::function<bool(std::string_view)>& isLeftover) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, ec);
  if (ec) return 0;
  int removed = 0;
  for (const std::filesystem::directory_entry& entry : entries) {
    if (!isLeftover(entry.path().filename().string())) continue;
    std::error_code removeError;
    if (entry.is_regular_file(removeError) && std::filesystem::remove(entry.path(), removeError))
      ++removed;
  }
  return removed;
}

// Opens a new file next to the target; its name is returned in `tempPath`.
int openTemporary(const std::filesystem::path& target, std::string& tempPath) {
  std::random_device random;
  // Up to 100 random names are tried; only a name collision (EEXIST) moves to the next attempt,
  // and any other open error returns at once with errno set.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    // %08x pads to exactly eight hex digits, giving a 14-character suffix that fits the buffer and
    // that targetOfTemporary accepts.
    std::snprintf(suffix, sizeof suffix, "%s%08x%s", kTemporaryMark,
                  static_cast<unsigned>(random()), kTemporaryEnd);
    tempPath = target.string() + suffix;
    // Owner only from the first byte on: the bytes may be secrets.
    const int fd =
        ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Flushes the folder entry so the completed rename is recorded on disk; failures are ignored.
void syncFolder(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename has happened either way
  ::close(fd);
}

}  // namespace

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::exchange(other.temp_, {})) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    target_ = std::move(other.target_);
    temp_ = std::exchange(other.temp_, {});
  }
  return *this;
}

bool StagedFile::Stage(const std::filesystem::path& target, std::string_view bytes, bool ownerOnly,
                       std::error_code* error) {
  Discard();
  std::string tempPath;
  FileDescriptor file(openTemporary(target, tempPath));
  if (file.get() < 0) return fail(error, errno);
  struct stat existing {};
  mode_t mode = 0;
  // An existing target gives its permission bits, including setuid, setgid and sticky through
  // 07777; a missing target, or any failing stat, takes the new-file mode.
  if (::stat(target.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      ::unlink(tempPath.c_str());
      return fail(error, EISDIR);
    }
    mode = existing.st_mode & 07777;
  } else {
    mode = newFileMode();
  }
  if (ownerOnly) mode = S_IRUSR | S_IWUSR;
  // Short-circuit order: fchmod widens the owner-only temporary only after the bytes are written
  // and flushed, so others never see a partial file.
  bool ok =
      writeAll(file.get(), bytes) && ::fsync(file.get()) == 0 && ::fchmod(file.get(), mode) == 0;
  // errno is captured before close can change it; a close failure replaces the code only when
  // every earlier step succeeded.
  int code = errno;
  if (!file.close() && ok) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(tempPath.c_str());
    return fail(error, code);
  }
  target_ = target;
  temp_ = std::move(tempPath);
  if (error) error->clear();
  return true;
}

bool StagedFile::Commit(std::error_code* error) {
  if (temp_.empty()) return fail(error, ENOENT);
  // rename replaces the target in one step; on failure the temporary is unlinked, so nothing stays
  // staged.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int code = errno;
    Discard();
    return fail(error, code);
  }
  // Cleared before the folder sync so that Discard or the destructor does not unlink the file that
  // is now the target.
  temp_.clear();
  syncFolder(target_);
  if (error) error->clear();
  return true;
}

void StagedFile::Discard() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         std::error_code* error) {
  StagedFile staged;
  return staged.Stage(target, bytes, false, error) && staged.Commit(error);
}

bool makeOwnerOnly(const std::filesystem::path& target) {
  // Without O_TRUNC an existing file keeps its bytes, and the open mode applies only on creation,
  // so fchmod narrows an existing file.
  FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (file.get() < 0) return false;
  return ::fchmod(file.get(), S_IRUSR | S_IWUSR) == 0;
}

int removeLeftTemporaries(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  return removeFilesIn(target.parent_path(), [&name](std::string_view file) {
    // An empty file name, as for a path ending in a separator, matches nothing, so nothing is
    // removed.
    return !name.empty() && targetOfTemporary(file) == name;
  });
}

int removeLeftTemporariesIn(const std::filesystem::path& folder) {
  return removeFilesIn(folder,
                       [](std::string_view file) { return !targetOfTemporary(file).empty(); });
}

bool narrowToOwnerOnly(const std::filesystem::path& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // A file with no group or other bits is left untouched and gives false, so true always reports
  // an actual narrowing.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return false;
  return ::chmod(target.c_str(), S_IRUSR | S_IWUSR) == 0;
}

}  // namespace vyr4
