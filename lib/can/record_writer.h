// Appends frames as recording records to one file. Owns the file descriptor and a write
// buffer; nothing reaches the file before flush() or finish().
// Thread: one instance per writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "lib/can/can_frame.h"

namespace vyr4 {

class RecordWriter {
 public:
  enum class Mode { Truncate, Append };

  RecordWriter();
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Creates (Truncate: empties) or opens for appending; false when that fails.
  [[nodiscard]] bool open(const std::filesystem::path& path, Mode mode);
  bool isOpen() const { return fd_ >= 0; }
  // Buffers the frame's records; false once any write has failed (the file is then not trusted).
  [[nodiscard]] bool append(const canmsg40_stuct& frame);
  // Hands everything buffered to the file.
  [[nodiscard]] bool flush();
  // Flushes, syncs to disk and closes; true only when every write since open succeeded.
  [[nodiscard]] bool finish();
  // Closes without flushing what is buffered.
  void abandon();

 private:
  bool writeAll(const std::uint8_t* bytes, std::size_t count);

  static constexpr std::size_t kBufferSize = 128 * 1024;
  int fd_ = -1;
  bool failed_ = false;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t buffered_ = 0;
};

}  // namespace vyr4
