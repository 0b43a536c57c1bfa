// Reading a whole file with a size limit fitted to its format, so that a huge or sparse file
// in a data folder costs neither memory nor time: its size is checked before a byte is read,
// and a file that grows past the limit while it is read is refused as well.
// Thread: any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vyr4 {

enum class ReadStatus {
  kOk,        // `bytes` holds the whole file (possibly empty)
  kMissing,   // no such file
  kTooLarge,  // larger than the limit: nothing read
  kFailed,    // exists but cannot be read (not a regular file, an I/O error)
};

// Reads `file` whole into `bytes` when it is at most `limit` bytes long; `bytes` is empty
// unless the result is kOk.
ReadStatus readFileBounded(const std::filesystem::path& file, std::uintmax_t limit,
                           std::string& bytes);

}  // namespace vyr4
