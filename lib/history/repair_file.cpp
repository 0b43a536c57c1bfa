/*
 * Gathers bytes in pending_ and writes them out through drain once a 1 MiB chunk has collected.
 * replaceOriginal drains the rest, fsyncs and closes the file before replaceKeepingOriginal swaps
 * it in, so the original is only replaced by a complete file on disk. The destructor's discard
 * removes a file that is still open.
 */
#include "lib/history/repair_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace vyr4 {
namespace {

constexpr std::size_t kChunk = 1 << 20;

}  // namespace

std::string RepairFile::pathFor(const std::string& original) {
  // Example: "x/hist.kvd" becomes "x/hist_new.kvd"; a path of fewer than four characters gives
  // "_new.kvd".
  return original.substr(0, original.size() >= 4 ? original.size() - 4 : 0) + "_new.kvd";
}

RepairFile::RepairFile(const std::string& original)
    : original_(original), path_(pathFor(original)) {}

RepairFile::~RepairFile() {
  discard();
}

bool RepairFile::create() {
  // O_TRUNC empties a leftover from an earlier attempt.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

bool RepairFile::drain() {
  std::size_t done = 0;
  while (!failed_ && done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes or an error other than EINTR sets failed_. The pending bytes are
    // dropped either way, and every later add returns false.
    if (n <= 0)
      failed_ = true;
    else
      done += static_cast<std::size_t>(n);
  }
  pending_.clear();
  return !failed_;
}

bool RepairFile::add(const void* bytes, std::size_t count) {
  if (fd_ < 0 || failed_) return false;
  pending_.append(static_cast<const char*>(bytes), count);
  // Below the chunk size nothing is written and the call succeeds.
  return pending_.size() < kChunk || drain();
}

bool RepairFile::replaceOriginal(const ReplaceObserver& observer) {
  if (fd_ < 0 || !drain() || ::fsync(fd_) != 0) {
    discard();
    return false;
  }
  const int fd = fd_;
  // fd_ is cleared before closing, so the destructor's discard neither closes the descriptor again
  // nor removes a file that has become the original.
  fd_ = -1;
  if (::close(fd) != 0 || !replaceKeepingOriginal(original_, path_, observer)) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    return false;
  }
  return true;
}

void RepairFile::discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

}  // namespace vyr4
