#include "shell/folder_lock.h"

#include <cstdio>
#include <filesystem>

namespace vyr4 {

std::unique_ptr<InstanceLock> LockProgramFolder(const std::string& program,
                                                const std::string& folder,
                                                const std::string& lockFile) {
  InstanceLock::Outcome outcome = InstanceLock::Take(std::filesystem::path(folder) / lockFile);
  if (outcome.lock) return std::move(outcome.lock);
  const char* name = program.c_str();
  if (outcome.holder > 0) {
    std::fprintf(stderr,
                 "%s: cannot start: another %s (PID %d) already runs on the data folder %s\n", name,
                 name, outcome.holder, folder.c_str());
  } else if (outcome.holder != 0) {
    std::fprintf(stderr,
                 "%s: cannot start: another %s, just starting, already runs on the data "
                 "folder %s\n",
                 name, name, folder.c_str());
  } else {
    std::fprintf(stderr, "%s: cannot start: the data folder's lock cannot be taken: %s\n", name,
                 outcome.error.c_str());
  }
  return nullptr;
}

}  // namespace vyr4
