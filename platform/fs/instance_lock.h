// One running instance per folder: an exclusive advisory lock (flock) on a lock file, held
// from Take until the object is destroyed or the process ends (the kernel releases it even
// after a crash, so a stale file never blocks a start). The holder writes its process id into
// the file, so that a second program that finds the lock taken can name the one that runs.
// The descriptor is closed on exec: a started child never inherits the lock.
// Thread: any thread; one owner.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace vyr4 {

class InstanceLock {
 public:
  struct Outcome {
    std::unique_ptr<InstanceLock> lock;  // set when the lock was taken
    // Not 0 when the lock is held elsewhere: the process id the file names, -1 when it names
    // none yet (the holder has not written it).
    int holder = 0;
    std::string error;  // neither taken nor held elsewhere: the file and the system's reason
  };

  // Creates the file when missing (owner read and write only) and takes the lock without
  // waiting. A lock held elsewhere leaves the file as it is (neither written nor truncated).
  static Outcome Take(const std::filesystem::path& file);

  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace vyr4
