// One data file of the history store on one descriptor: positioned reads and writes (no file
// position is shared between operations), the size from the file system at each call, and
// whether the path now names another file (a repair put a new one in its place). The last open
// or write that failed is kept as text (path and the system's reason) until one succeeds.
// Thread: one instance per owning thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vyr4 {

class DataFile {
 public:
  enum class Io { Ok, End, Error };

  DataFile() = default;
  ~DataFile() { close(); }
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Opens `path` for reading and writing; `create` makes a missing file (and only then may
  // the file be missing). A file that may only be read is opened read-only. An open file of
  // the same path is kept unless it is read-only and `create` asks for writing.
  [[nodiscard]] bool open(const std::string& path, bool create);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  bool writable() const { return writable_; }
  const std::string& path() const { return path_; }

  // Size in bytes now; -1 on failure or when closed.
  std::int64_t size() const;
  // Reads exactly `count` bytes at `position`; End when the file holds fewer.
  Io readAt(std::uint64_t position, void* dst, std::size_t count) const;
  // Reads up to `count` bytes; the number read, or -1 on failure.
  std::int64_t readSome(std::uint64_t position, void* dst, std::size_t count) const;
  // Writes all `count` bytes at `position`.
  [[nodiscard]] bool writeAt(std::uint64_t position, const void* src, std::size_t count);
  // Writes at the end of the file (its size now); the offset written at, or -1.
  std::int64_t append(const void* src, std::size_t count);
  // Writes at the end of the file's last whole record of `recordSize` bytes, first cutting
  // off a torn record left by a write that failed or was cut short. The bytes of the whole
  // records now on file: `count` when all were written; after a failed write the records it
  // did write stay, and its torn end is cut off.
  std::size_t appendRecords(const void* src, std::size_t count, std::size_t recordSize);
  [[nodiscard]] bool sync();
  // Whether the path no longer names the open file (removed or replaced).
  bool replacedOnDisk() const;
  // "<path>: <the system's reason>" of the last open or write that failed (a file opened
  // read-only because it may not be written counts); empty after a write, or an open for
  // writing, that succeeded.
  const std::string& lastError() const { return lastError_; }

 private:
  // Writes up to `count` bytes at `position`; the number written (all unless it failed).
  std::size_t writeSome(std::uint64_t position, const void* src, std::size_t count);
  void noteError(const std::string& path, int error);

  int fd_ = -1;
  bool writable_ = false;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::string lastError_;
};

}  // namespace vyr4
