/*
 * Replaces a data file by a repaired copy while keeping the original in the damaged folder.
 * freeDamagedName picks an unused name there. replaceKeepingOriginal then adds a hard link and
 * renames the replacement over the original; where linking fails, it moves the original aside
 * first and moves it back if the rename fails. The folder is synced after a successful rename.
 */
#include "platform/fs/keep_original.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

void report(const ReplaceObserver& observer, ReplaceStep step) {
  if (observer) observer(step);
}

bool syncPath(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

void syncFolderOf(const fs::path& file) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  syncPath(folder, O_RDONLY | O_DIRECTORY);  // best effort: the rename has happened either way
}

}  // namespace

fs::path freeDamagedName(const fs::path& folder, const fs::path& name) {
  std::error_code ec;
  fs::path candidate = folder / name;
  // Counts up until neither an entry nor a dangling symlink has the name: for "data.db" with
  // "data.db" and "data.db.1" taken, the result is "data.db.2".
  for (int n = 1; fs::exists(candidate, ec) || fs::is_symlink(candidate, ec); ++n) {
    candidate = folder / (name.string() + "." + std::to_string(n));
  }
  return candidate;
}

bool replaceKeepingOriginal(const fs::path& original, const fs::path& replacement,
                            const ReplaceObserver& observer) {
  std::error_code ec;
  const fs::path damagedFolder = original.parent_path() / kDamagedFolder;
  // The result is not checked here; a missing folder shows up as a failed link or rename below.
  fs::create_directories(damagedFolder, ec);
  const fs::path kept = freeDamagedName(damagedFolder, original.filename());
  report(observer, ReplaceStep::KeepOriginal);
  if (replacement.empty()) {
    fs::rename(original, kept, ec);
    if (!ec) syncFolderOf(original);
    return !ec;
  }
  // A second link keeps the original while the rename replaces it in one step.
  fs::create_hard_link(original, kept, ec);
  if (!ec) {
    report(observer, ReplaceStep::Rename);
    fs::rename(replacement, original, ec);
    if (!ec) {
      report(observer, ReplaceStep::SyncFolder);
      syncFolderOf(original);
      return true;
    }
    // Removing the second link leaves no copy in damaged, and the original never left its path.
    fs::remove(kept, ec);
    return false;
  }
  // No hard links here: the original moves first, and back when the rename fails.
  fs::rename(original, kept, ec);
  if (ec) return false;
  report(observer, ReplaceStep::Rename);
  fs::rename(replacement, original, ec);
  if (!ec) {
    syncFolderOf(original);
    return true;
  }
  fs::rename(kept, original, ec);
  return false;
}

bool syncFile(const fs::path& file) {
  return syncPath(file, O_RDONLY);
}

}  // namespace vyr4
