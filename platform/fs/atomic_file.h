// Whole-file rewrites that never leave a half-written file behind: the bytes go to a new
// temporary file in the target's folder ("NAME.~XXXXXXXX.tmp", readable and writable by its
// owner only until it is complete), which is flushed to disk and renamed over the target.
// Thread: any thread; two writers of one file each produce a complete file, the last wins.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vyr4 {

// The first half of a rewrite: the bytes written and flushed to disk in a temporary file beside
// the target (readable and writable by its owner only until then), not yet in the target's
// place. `Commit` puts them there in one rename; a staged file that is not committed is removed
// with the object. Several files staged first and committed after fail, on a full disk, before
// any of them changed.
// Thread: the owner's.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { Discard(); }
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Writes `bytes` beside `target`, with the target's permission bits, or readable and
  // writable by the owner only when `ownerOnly` (whatever the target's bits); a new target
  // otherwise gets 0666 less the umask. False with `error` set (nothing staged) when the
  // target is no regular file or the bytes cannot be written whole.
  [[nodiscard]] bool Stage(const std::filesystem::path& target, std::string_view bytes,
                           bool ownerOnly = false, std::error_code* error = nullptr);
  // Renames the staged bytes over the target and flushes the folder. False with `error` set
  // when nothing is staged or the rename fails (the staged file is then removed).
  [[nodiscard]] bool Commit(std::error_code* error = nullptr);
  // Removes the staged file, if any.
  void Discard();
  bool staged() const { return !temp_.empty(); }

 private:
  std::filesystem::path target_;
  std::string temp_;
};

// Replaces (or creates) `target` with exactly `bytes`. An existing target keeps its
// permission bits; a new one gets the usual mode of a new file (0666 less the umask). On any
// failure the target is unchanged, the temporary file is removed and `error` (when given) tells
// why.
[[nodiscard]] bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                       std::error_code* error = nullptr);

// Creates `target` empty when it is missing, readable and writable by its owner only, and
// narrows an existing one to that. A later `writeFileAtomically` keeps the mode, so a file
// holding secrets is never readable by others, not even for a moment. False when the file
// cannot be opened or its mode not set.
[[nodiscard]] bool makeOwnerOnly(const std::filesystem::path& target);

// Removes the temporary files a rewrite of `target` left behind when its process was killed
// in the middle: "NAME.~XXXXXXXX.tmp" (eight hex digits) beside it. Call it only while no
// rewrite of `target` runs. Returns how many were removed.
int removeLeftTemporaries(const std::filesystem::path& target);

// The same for every file of `folder` (not its sub-folders): removes each temporary file a
// killed rewrite of any file there left behind. Call it only while no rewrite in that folder
// runs (at start). Returns how many were removed.
int removeLeftTemporariesIn(const std::filesystem::path& folder);

// Narrows an existing file that others may read or write to its owner's read and write bits.
// True when it was wider and is narrow now (the caller logs it); false when it was narrow
// already, is missing or could not be changed.
[[nodiscard]] bool narrowToOwnerOnly(const std::filesystem::path& target);

}  // namespace vyr4
