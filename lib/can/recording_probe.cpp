/*
 * Keeps one read-only descriptor per path in fds_ and reads one 40-byte record per look with
 * pread. pread leaves the file offset alone. A record whose kind byte marks a head of kind 0 or 1
 * yields its reception time.
 */
#include "lib/can/recording_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/can/can_frame.h"
#include "lib/can/recording_format.h"

namespace vyr4 {

RecordingProbe::~RecordingProbe() {
  clear();
}

void RecordingProbe::clear() {
  for (const auto& [path, fd] : fds_) {
    if (fd >= 0) ::close(fd);
  }
  fds_.clear();
}

int RecordingProbe::descriptorOf(const std::string& path) {
  const auto known = fds_.find(path);
  if (known != fds_.end()) return known->second;
  // At kMaxFiles, all descriptors are closed at once rather than one evicted. A failed open is not
  // stored, so the next look tries again.
  if (fds_.size() >= kMaxFiles) clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) fds_.emplace(path, fd);
  return fd;
}

RecordingProbe::Look RecordingProbe::headAt(const std::string& path, std::uint64_t position,
                                            double& rxtime) {
  const int fd = descriptorOf(path);
  if (fd < 0) return Look::CannotTell;
  std::uint8_t record[canrecord::kRecordSize];
  std::size_t got = 0;
  // Short reads are continued and EINTR is retried. End of file before 40 bytes, even within a
  // partial record, counts as NoHead.
  while (got < sizeof record) {
    const ssize_t n =
        ::pread(fd, record + got, sizeof record - got, static_cast<off_t>(position + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Look::CannotTell;
    if (n == 0) return Look::NoHead;  // nothing there (yet)
    got += static_cast<std::size_t>(n);
  }
  const std::uint8_t kind = record[canframe::kOffsetKind];
  if (kind != canrecord::kKindHead && kind != canrecord::kKindOldHead) return Look::NoHead;
  std::memcpy(&rxtime, record + canframe::kOffsetRxTime, sizeof rxtime);
  return Look::Head;
}

}  // namespace vyr4
