#include "platform/fs/file_set.h"

#include <cerrno>
#include <optional>

#include "platform/fs/atomic_file.h"
#include "platform/fs/bounded_read.h"

namespace vyr4 {
namespace {

bool fail(std::error_code* error, int code) {
  if (error) *error = std::error_code(code, std::generic_category());
  return false;
}

// One file of the change: its new bytes staged, and how to undo their rename.
struct Change {
  StagedFile replacement;
  std::optional<StagedFile> former;  // the present bytes; none for a file that did not exist
};

// The present bytes of `target` staged beside it (with its permission bits), or nothing for a
// missing file. False when the file exists but cannot be read whole.
bool stageFormer(const std::filesystem::path& target, Change& change, std::error_code* error) {
  std::string bytes;
  switch (readFileBounded(target, kMaxRestorableBytes, bytes)) {
    case ReadStatus::kMissing:
      return true;
    case ReadStatus::kTooLarge:
      return fail(error, EFBIG);
    case ReadStatus::kFailed:
      return fail(error, errno != 0 ? errno : EIO);
    case ReadStatus::kOk:
      break;
  }
  change.former.emplace();
  return change.former->Stage(target, bytes, false, error);
}

// Puts the former bytes of a replaced file back, or removes a file that did not exist.
void undo(const std::filesystem::path& target, Change& change) {
  if (change.former) {
    (void)change.former->Commit();
  } else {
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
  }
}

}  // namespace

bool replaceFilesTogether(const std::vector<FileReplacement>& files, std::error_code* error) {
  std::vector<Change> changes(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileReplacement& file = files[i];
    errno = 0;
    // Only a file renamed before another's rename failed is put back: the last never is.
    const bool mayBeUndone = i + 1 < files.size();
    if ((mayBeUndone && !stageFormer(file.target, changes[i], error)) ||
        !changes[i].replacement.Stage(file.target, file.bytes, file.ownerOnly, error))
      return false;  // the staged files go with `changes`
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (changes[i].replacement.Commit(error)) continue;
    for (std::size_t j = 0; j < i; ++j) undo(files[j].target, changes[j]);
    return false;
  }
  if (error) error->clear();
  return true;
}

}  // namespace vyr4
