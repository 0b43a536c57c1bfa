// Vyr4ScheduleActive.kvd, the scheduler host's output for programs outside this system:
// exactly 512 bytes, byte n the active flag (0 or 1) of schedule n. The file is opened at the
// first write (created or emptied) and kept open; every write puts all 512 bytes at offset 0
// in one call. No lock is taken: readers may keep the file open, so it is never replaced.
// Owns the open file. Thread: the owner's thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

namespace vyr4::scheduler {

using ActiveFlags = std::array<std::uint8_t, 512>;

class ActiveFlagFile {
 public:
  explicit ActiveFlagFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~ActiveFlagFile() { close(); }
  ActiveFlagFile(const ActiveFlagFile&) = delete;
  ActiveFlagFile& operator=(const ActiveFlagFile&) = delete;

  // True when all 512 bytes were handed to the system. A failed open leaves the file closed;
  // a failed or short write closes it, so the next call opens it again.
  bool write(const ActiveFlags& flags);
  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace vyr4::scheduler
