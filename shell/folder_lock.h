// One running program per data folder: the lock a program takes on its folder at start,
// before it reads or writes anything there. A second program on the folder is told which one
// runs and stops.
// Thread: the process's main thread, before any other thread starts.
#pragma once

#include <memory>
#include <string>

#include "platform/fs/instance_lock.h"

namespace vyr4 {

// Takes `lockFile` in `folder` for the program `program`; null after one line on standard
// error said why not: "PROGRAM: cannot start: another PROGRAM (PID p) already runs on the
// data folder FOLDER", or the system's reason when the lock file cannot be opened. That line,
// without its end, also goes to `refusal` when given (for a window to show).
std::unique_ptr<InstanceLock> LockProgramFolder(const std::string& program,
                                                const std::string& folder,
                                                const std::string& lockFile,
                                                std::string* refusal = nullptr);

}  // namespace vyr4
