// The repair file of a damaged data file: "<path without its last four characters>_new.kvd",
// written in large chunks, synced and then put in the original's place with the original
// kept in "damaged" (platform/fs/keep_original.h).
// Thread: the thread that runs the repair.
#pragma once

#include <cstdint>
#include <string>

#include "platform/fs/keep_original.h"

namespace vyr4 {

class RepairFile {
 public:
  explicit RepairFile(const std::string& original);
  ~RepairFile();
  RepairFile(const RepairFile&) = delete;
  RepairFile& operator=(const RepairFile&) = delete;

  // Creates (or empties) the repair file; false when it cannot be created.
  [[nodiscard]] bool create();
  // Collects bytes; false once a write has failed.
  bool add(const void* bytes, std::size_t count);
  // Writes what is left, syncs, closes and puts the repair in the original's place. On false
  // the original is in place and the repair file is removed.
  [[nodiscard]] bool replaceOriginal(const ReplaceObserver& observer);

  static std::string pathFor(const std::string& original);

 private:
  bool drain();
  void discard();

  std::string original_;
  std::string path_;
  int fd_ = -1;
  bool failed_ = false;
  std::string pending_;
};

}  // namespace vyr4
