/*
 * Takes a program's lock on its data folder. When the lock is refused, one line names the reason;
 * it is printed to standard error, copied to `refusal` when given, and null is returned.
 */
#include "shell/folder_lock.h"

#include <cstdio>
#include <filesystem>

namespace vyr4 {

std::unique_ptr<InstanceLock> LockProgramFolder(const std::string& program,
                                                const std::string& folder,
                                                const std::string& lockFile, std::string* refusal) {
  InstanceLock::Outcome outcome = InstanceLock::Take(std::filesystem::path(folder) / lockFile);
  if (outcome.lock) return std::move(outcome.lock);
  std::string line = program + ": cannot start: ";
  // A positive holder is the running program's PID. Any other nonzero holder means the lock is
  // held without a PID yet. Zero means the lock could not be taken at all, and outcome.error says
  // why.
  if (outcome.holder > 0) {
    line += "another " + program + " (PID " + std::to_string(outcome.holder) +
            ") already runs on the data folder " + folder;
  } else if (outcome.holder != 0) {
    line += "another " + program + ", just starting, already runs on the data folder " + folder;
  } else {
    line += "the data folder's lock cannot be taken: " + outcome.error;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  if (refusal != nullptr) *refusal = line;
  return nullptr;
}

}  // namespace vyr4
