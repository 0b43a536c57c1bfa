// Shares loaded language tables between components. A load with the same folders and
// languages whose files are unchanged since the last read (same file identity, size and
// times, or still missing) returns the table already built instead of reading the files again;
// a changed file is read again. So the many components of a program that each load their
// texts at construction hold one table between them.
// File times are coarse (a few milliseconds, a second on some file systems): a file modified
// within kRecentNs before it was read could change again unseen, so such a load is not reused.
// Thread: any thread (one lock; a load runs under it).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "lib/lang/language_files.h"

namespace vyr4 {

class LanguageStore {
 public:
  LanguageLoad load(const LanguageDirs& dirs, std::uint8_t primary, std::uint8_t fallback);

  // The store of the running program, made on first use.
  static LanguageStore& shared();

 private:
  struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const FileStamp&) const = default;
  };
  using Stamps = std::array<FileStamp, 3>;
  struct Entry {
    LanguageDirs dirs;
    std::uint8_t primary = 0, fallback = 0;
    Stamps stamps;
    LanguageLoad load;
  };
  static constexpr std::size_t kMaxEntries = 16;
  static constexpr std::int64_t kRecentNs = 3'000'000'000;

  static Stamps stampFiles(const LanguageDirs& dirs);
  // Whether a file was modified so shortly before now that a later change could keep its times.
  static bool modifiedRecently(const Stamps& stamps);

  std::mutex mutex_;
  std::vector<Entry> entries_;  // guarded by mutex_; oldest first
};

}  // namespace vyr4
