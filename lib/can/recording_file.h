// One recording file opened for reading while a writer may still append to it. Owns the file
// descriptor and a read window (allocated on the first open), so reading record after record
// (forwards or backwards) costs one system call per window, not per record. The first read
// after an open fills only a small window, so a look at one frame of a file (a frame asked for
// by its position in one later file after another) does not copy a whole window. Bytes past
// the window's end are read again from the file, so records appended meanwhile are seen.
// Thread: one instance per reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vyr4 {

class RecordingFile {
 public:
  enum class Read { Ok, End, Error };
  // A file as its file system knows it: a file removed and made anew under its name is another.
  struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const Identity&) const = default;
  };

  RecordingFile();
  ~RecordingFile();
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  // Opens a regular file for reading (a directory or a missing file gives false); closes the
  // one open before.
  [[nodiscard]] bool open(const std::filesystem::path& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // The path it was opened under (empty when closed).
  const std::string& path() const { return path_; }
  // The identity of the open file (none when closed).
  const Identity& identity() const { return identity_; }
  // The identity of the file `path` names now; none when it names none.
  static std::optional<Identity> identityOf(const std::filesystem::path& path);

  // Size in bytes as the file system reports it now; -1 on failure.
  std::int64_t size();
  // Size as last seen (never more than the file holds, as files only grow while read).
  std::int64_t knownSize() const { return knownSize_; }

  // Reads `count` bytes (at most the window size) at `position`. End when the file does not
  // hold them all yet.
  Read read(std::uint64_t position, std::uint8_t* dst, std::size_t count);

  static constexpr std::size_t kWindowSize = 128 * 1024;
  static constexpr std::size_t kFirstWindowSize = 4 * 1024;

 private:
  Read fill(std::uint64_t start, std::uint64_t needEnd);

  int fd_ = -1;
  std::string path_;
  Identity identity_;
  std::int64_t knownSize_ = 0;
  std::unique_ptr<std::uint8_t[]> window_;
  std::uint64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;
  bool filled_ = false;  // a window was filled since the open
};

}  // namespace vyr4
