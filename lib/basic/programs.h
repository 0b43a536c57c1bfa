// Starting programs and counting running ones by executable name, on top of
// platform/process. Free functions; any thread.
#pragma once

#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace vyr4 {

// Whether a process's executable name answers to `name`: equal, case-sensitive; a name
// given with ".exe" also matches the executable without it ("Kelvo4.exe" matches "Kelvo4").
bool executableNameMatches(std::string_view exeName, std::string_view name);

// The processes of `list` whose executable answers to `name`.
std::vector<ProcessId> findPrograms(const ProcessList& list, std::u16string_view name);

// Starts argv[0] with the arguments in `workingDir`; never through a shell.
std::optional<ProcessId> startProgram(const std::vector<std::u16string>& argv,
                                      std::u16string_view workingDir);

}  // namespace vyr4
