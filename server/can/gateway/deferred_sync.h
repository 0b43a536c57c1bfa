// DeferredSync: brings a small file that is changed in place to disk off the writer's thread.
// A positioned write survives a killed process at once; what only a power loss could still
// take is synced here, at most once per period, and whenever the owner asks (at stop).
//
// Owns one thread that sleeps until a file is marked and its period has passed.
// Thread: every method any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace vyr4 {

class DeferredSync {
 public:
  explicit DeferredSync(std::chrono::milliseconds period);
  // Syncs what is still marked, then ends the thread.
  ~DeferredSync();
  DeferredSync(const DeferredSync&) = delete;
  DeferredSync& operator=(const DeferredSync&) = delete;

  // The file was changed: sync it within the period. A file marked before and not synced yet
  // is synced now (only one waits at a time).
  void Mark(const std::filesystem::path& file);
  // Syncs the marked file now; false when it could not be synced.
  bool SyncNow();

 private:
  void Run(std::stop_token stop);
  static bool Sync(const std::filesystem::path& file);

  const std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::optional<std::filesystem::path> marked_;
  std::jthread thread_;
};

}  // namespace vyr4
