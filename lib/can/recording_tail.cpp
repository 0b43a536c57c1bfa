/*
 * Finds where the whole frames of a recording end. It rounds the size down to whole records, then
 * walks back from the end over continuation records to the nearest head. It cuts the file at that
 * head when the head needs more continuation records than follow it.
 */
#include "lib/can/recording_tail.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "lib/can/can_frame.h"
#include "lib/can/recording_format.h"

namespace vyr4 {
namespace {

using canrecord::kRecordSize;

// Reads one whole record with pread, retrying on EINTR; a read of 0 bytes (past the end) fails.
bool readRecord(int fd, std::uint64_t at, std::uint8_t* record) {
  std::size_t done = 0;
  while (done < kRecordSize) {
    const ssize_t n = ::pread(fd, record + done, kRecordSize - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::uint64_t> wholeFramesEnd(int fd, std::uint64_t size) {
  // For example, 100 bytes with 40-byte records gives 80.
  const std::uint64_t end = size / kRecordSize * kRecordSize;
  // A frame has at most this many continuation records; more in a row belong to no frame.
  const std::size_t most = continuationCount(canrecord::kKindOldHead, canframe::kMaxLength);
  std::uint8_t record[kRecordSize];
  std::size_t trailing = 0;  // continuation records behind the head looked for
  for (std::uint64_t at = end; at >= kRecordSize && trailing <= most; ++trailing) {
    at -= kRecordSize;
    if (!readRecord(fd, at, record)) return std::nullopt;
    const std::uint8_t kind = record[canframe::kOffsetKind];
    if (kind == canrecord::kKindContinuation) continue;
    if (kind != canrecord::kKindHead && kind != canrecord::kKindOldHead) return end;
    const std::size_t length =
        record[canframe::kOffsetLength] | (record[canframe::kOffsetLength + 1] << 8);
    // A head needing 2 continuations with only 1 behind it: the end moves back to the head.
    return continuationCount(kind, length) > trailing ? at : end;
  }
  return end;
}

}  // namespace vyr4
