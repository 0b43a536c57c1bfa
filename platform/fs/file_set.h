// Several files replaced as one change: each file gets its new bytes, or none of them changes
// (the two settings files of a customer, say). Built on StagedFile (atomic_file.h).
// Thread: any thread; one replacement of the same files at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vyr4 {

struct FileReplacement {
  std::filesystem::path target;
  std::string bytes;
  bool ownerOnly = false;  // readable and writable by the owner only, from the first byte on
};

// A present file larger than this cannot be kept for its restoration.
inline constexpr std::uintmax_t kMaxRestorableBytes = 64 * 1024 * 1024;

// The new bytes and, for each file that exists but the last, its present bytes (what a failed
// rename after it puts back) are first staged beside it: a full disk, a folder that cannot be
// written, a target that is no regular file or such a present file that cannot be read fail
// here, before any file changed. Then the new bytes are renamed
// into place in the given order; should a rename fail, the files already replaced get their
// former bytes back (a file that did not exist is removed again). False with `error` set when
// the files were left as they were. A process killed between the renames leaves the files
// renamed so far replaced, the others as they were.
[[nodiscard]] bool replaceFilesTogether(const std::vector<FileReplacement>& files,
                                        std::error_code* error = nullptr);

}  // namespace vyr4
