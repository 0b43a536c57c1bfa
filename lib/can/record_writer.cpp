/*
 * Writes frames as recording records to one file descriptor through a 128 KiB buffer. open picks
 * truncating or appending and clears the failure state. append encodes each frame into the buffer
 * and flushes only when the frame's records would not fit. finish flushes, syncs and closes. A
 * failed write sets failed_, which refuses every later append and flush until the next open.
 */
#include "lib/can/record_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/can/recording_format.h"

namespace vyr4 {
namespace {

// Records of the longest frame.
constexpr std::size_t kLongestFrameBytes = 1821 * canrecord::kRecordSize;

}  // namespace

RecordWriter::RecordWriter() = default;

RecordWriter::~RecordWriter() {
  abandon();
}

bool RecordWriter::open(const std::filesystem::path& path, Mode mode) {
  abandon();
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Truncate ? O_TRUNC : O_APPEND);
  fd_ = ::open(path.c_str(), flags, 0666);
  // The buffer is allocated on the first successful open and kept across reopenings.
  if (fd_ >= 0 && !buffer_) buffer_ = std::make_unique<std::uint8_t[]>(kBufferSize);
  failed_ = false;
  buffered_ = 0;
  return fd_ >= 0;
}

bool RecordWriter::append(const canmsg40_stuct& frame) {
  static_assert(kBufferSize >= kLongestFrameBytes);
  if (fd_ < 0 || failed_) return false;
  const std::size_t length = std::min<std::size_t>(frame.length(), canframe::kMaxLength);
  // A frame is sized at kMaxLength at most, as encodeRecords stores it. The static_assert
  // guarantees that an emptied buffer can take the longest frame, so a successful flush always
  // makes room.
  if (kBufferSize - buffered_ < recordCount(length) * canrecord::kRecordSize && !flush()) {
    return false;
  }
  buffered_ += encodeRecords(frame, buffer_.get() + buffered_);
  return true;
}

bool RecordWriter::flush() {
  if (fd_ < 0 || failed_) return false;
  const bool ok = writeAll(buffer_.get(), buffered_);
  // The buffer is emptied even when the write fails; those bytes are lost and failed_ blocks any
  // further writes.
  buffered_ = 0;
  failed_ = !ok;
  return ok;
}

bool RecordWriter::finish() {
  if (fd_ < 0) return false;
  bool ok = flush();
  // Every step runs even after an earlier one failed, so the descriptor is closed in each case,
  // and `ok` keeps any failure.
  ok = ::fsync(fd_) == 0 && ok;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  return ok;
}

void RecordWriter::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffered_ = 0;
}

bool RecordWriter::writeAll(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd_, bytes, count);
    if (n < 0) {
      // A write interrupted by a signal is retried. A short write advances past what was written
      // and sends the rest.
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vyr4
