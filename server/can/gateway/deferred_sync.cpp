/*
 * Keeps at most one marked path under the mutex. Mark replaces it, and the background thread takes
 * it after each full period. SyncNow and the destructor take it at once. Every sync opens the file
 * read-only and runs fdatasync outside the lock.
 */
#include "server/can/gateway/deferred_sync.h"

#include <fcntl.h>
#include <unistd.h>

namespace vyr4 {

DeferredSync::DeferredSync(std::chrono::milliseconds period)
    : period_(period), thread_([this](std::stop_token stop) { Run(stop); }) {}

DeferredSync::~DeferredSync() {
  // The thread is stopped and joined before the last SyncNow, so a mark it left, or one made
  // meanwhile, is synced here.
  thread_.request_stop();
  thread_.join();
  (void)SyncNow();
}

void DeferredSync::Mark(const std::filesystem::path& file) {
  std::optional<std::filesystem::path> other;
  {
    std::lock_guard guard(mutex_);
    // A mark for a different file is taken out and synced after the lock, on the caller's thread.
    if (marked_ && *marked_ != file) other = std::move(marked_);
    marked_ = file;
  }
  if (other) (void)Sync(*other);
}

bool DeferredSync::SyncNow() {
  std::optional<std::filesystem::path> file;
  {
    std::lock_guard guard(mutex_);
    file.swap(marked_);
  }
  return !file || Sync(*file);
}

void DeferredSync::Run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    // Sleep a whole period first: marks within it are synced together.
    if (!wake_.wait_for(lock, stop, period_, [] { return false; }) && marked_) {
      std::optional<std::filesystem::path> file;
      file.swap(marked_);
      // Unlocked during the disk sync, so Mark and SyncNow do not wait for it.
      lock.unlock();
      (void)Sync(*file);
      lock.lock();
    }
  }
}

bool DeferredSync::Sync(const std::filesystem::path& file) {
  // Syncing any descriptor of the file brings its changed pages to disk.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fdatasync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace vyr4
