// Whole-file rewrites that never leave a half-written file behind: the bytes go to a new
// temporary file in the target's folder ("NAME.~XXXXXXXX.tmp", readable and writable by its
// owner only until it is complete), which is flushed to disk and renamed over the target.
// Thread: any thread; two writers of one file each produce a complete file, the last wins.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace vyr4 {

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
