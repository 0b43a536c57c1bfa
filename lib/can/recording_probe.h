// Looks at single head records of recordings by their position without making the file the
// reader's open file: one descriptor per file, kept until `clear` (the end of a pass, so a look
// into a hundred later files for each of many frames opens each file once), and one 40-byte
// read per look. At most kMaxFiles descriptors are kept.
// Thread: the owner's (one reader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace vyr4 {

class RecordingProbe {
 public:
  static constexpr std::size_t kMaxFiles = 256;

  RecordingProbe() = default;
  ~RecordingProbe();
  RecordingProbe(const RecordingProbe&) = delete;
  RecordingProbe& operator=(const RecordingProbe&) = delete;

  enum class Look { Head, NoHead, CannotTell };
  // The record at `position` of `path`: Head with its reception time, NoHead (another kind of
  // record, or none there yet), or CannotTell (the file cannot be opened or read).
  Look headAt(const std::string& path, std::uint64_t position, double& rxtime);
  // Closes every descriptor.
  void clear();

 private:
  int descriptorOf(const std::string& path);

  std::unordered_map<std::string, int> fds_;
};

}  // namespace vyr4
