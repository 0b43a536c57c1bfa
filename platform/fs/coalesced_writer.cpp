#include "platform/fs/coalesced_writer.h"

#include <system_error>
#include <utility>

#include "platform/fs/atomic_file.h"

namespace vyr4 {

CoalescedFileWriter::CoalescedFileWriter(std::chrono::milliseconds retry)
    : retry_(retry), thread_([this](std::stop_token stop) { Run(std::move(stop)); }) {}

CoalescedFileWriter::~CoalescedFileWriter() {
  thread_.request_stop();
  thread_.join();
}

void CoalescedFileWriter::Put(const std::filesystem::path& file, std::string bytes) {
  {
    std::lock_guard lock(mutex_);
    file_ = file;
    pending_ = std::move(bytes);
    ++nudges_;
  }
  changed_.notify_all();
}

bool CoalescedFileWriter::Flush() {
  std::unique_lock lock(mutex_);
  if (!pending_ && !writing_) return !failing_;
  const std::uint64_t after = attempts_ + (writing_ ? 1 : 0);
  ++nudges_;  // a failed write waiting for its retry tries again now
  changed_.notify_all();
  changed_.wait(lock, [&] { return (!pending_ && !writing_) || attempts_ > after; });
  return !pending_ && !writing_ && !failing_;
}

std::optional<CoalescedFileWriter::Report> CoalescedFileWriter::TakeReport() {
  std::lock_guard lock(mutex_);
  return std::exchange(report_, std::nullopt);
}

void CoalescedFileWriter::Run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!changed_.wait(lock, stop, [&] { return pending_.has_value(); })) break;
    const std::uint64_t seen = nudges_;
    WritePending(lock);
    // After a failure the bytes stay pending: the next attempt waits for the retry interval,
    // newer bytes or a flush. Newer bytes or a flush that came during the write count too:
    // newer bytes that a write left pending are written at once.
    if (pending_) changed_.wait_for(lock, stop, retry_, [&] { return nudges_ != seen; });
  }
  if (pending_) WritePending(lock);  // one last attempt at stop
}

void CoalescedFileWriter::WritePending(std::unique_lock<std::mutex>& lock) {
  std::string bytes = std::move(*pending_);
  pending_.reset();
  const std::filesystem::path file = file_;
  writing_ = true;
  lock.unlock();
  std::error_code error;
  const bool written = writeFileAtomically(file, bytes, &error);
  lock.lock();
  writing_ = false;
  ++attempts_;
  if (!written && !pending_) pending_ = std::move(bytes);  // newer bytes win
  if (written == failing_) {
    failing_ = !written;
    report_ = Report{failing_, failing_ ? error.message() : std::string()};
  }
  changed_.notify_all();
}

}  // namespace vyr4
