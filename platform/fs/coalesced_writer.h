// CoalescedFileWriter: rewrites one file in the background with the latest bytes handed to
// it, so that the thread that owns the data never waits for the disk. Bytes handed over while
// a write runs replace any not yet written: only the newest version reaches the disk. A write
// that fails keeps its bytes and is tried again after the retry interval (or at once when
// newer bytes arrive); the owner learns of a failure and of the recovery once each.
//
// Owns its thread (started by the constructor, ended by the destructor after one last
// attempt at whatever is still pending).
// Thread: every method from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vyr4 {

class CoalescedFileWriter {
 public:
  // A change between writing and failing: `failed` with the reason, or written again.
  struct Report {
    bool failed = false;
    std::string reason;  // why the last write failed
  };

  explicit CoalescedFileWriter(std::chrono::milliseconds retry);
  ~CoalescedFileWriter();

  CoalescedFileWriter(const CoalescedFileWriter&) = delete;
  CoalescedFileWriter& operator=(const CoalescedFileWriter&) = delete;

  // Queues `bytes` as the new content of `file`; they replace anything not yet written.
  void Put(const std::filesystem::path& file, std::string bytes);
  // Waits until nothing is pending or the pending bytes failed once; true when they are on disk.
  bool Flush();
  // The last change of state not yet taken: the first failure after a success, or the first
  // success after a failure.
  std::optional<Report> TakeReport();

 private:
  void Run(std::stop_token stop);
  void WritePending(std::unique_lock<std::mutex>& lock);

  const std::chrono::milliseconds retry_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::filesystem::path file_;
  std::optional<std::string> pending_;
  bool writing_ = false;
  bool failing_ = false;
  std::uint64_t nudges_ = 0;    // new bytes or a flush since the last look
  std::uint64_t attempts_ = 0;  // writes tried so far (Flush waits for the next one)
  std::optional<Report> report_;
  std::jthread thread_;  // last: it runs on the members above
};

}  // namespace vyr4
