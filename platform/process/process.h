// Processes: start a program with an argument vector (never through a shell), list the
// processes of our own user by executable (from /proc/PID/exe, which unlike the command name
// is not cut at 15 characters), and stop a process (SIGTERM, then SIGKILL).
// Thread: any thread.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace vyr4 {

using ProcessId = int;

struct ProcessEntry {
  ProcessId pid = 0;
  std::string exePath;  // full path of the executable (" (deleted)" removed)
  std::string exeName;  // its last path element
};

// A snapshot of running processes; injectable so tests can count made-up processes.
class ProcessList {
 public:
  virtual ~ProcessList() = default;
  // Processes of the calling user (effective user id) whose executable can be read; zombies
  // are left out. Empty when the list cannot be read.
  virtual std::vector<ProcessEntry> snapshot() const = 0;
};

// The real list, read from /proc.
const ProcessList& systemProcessList();

// Full path of the executable of process `pid` (0: this process), from /proc/PID/exe, without
// the " (deleted)" the kernel adds once the file was replaced or removed. nullopt when
// unreadable (another user's process, a kernel thread, a zombie).
std::optional<std::string> processExecutable(ProcessId pid);

// Starts argv[0] (looked up in PATH when it holds no "/"; a relative path counts from
// `workingDir`) with the given arguments and the caller's environment, in `workingDir` (the
// caller's when empty), in a session of its own, with no descriptor but 0, 1 and 2 inherited.
// The child is reaped when it ends, so it never lingers as a zombie. nullopt with `error` set
// when the program cannot be started.
std::optional<ProcessId> spawnProcess(std::span<const std::string> argv,
                                      const std::string& workingDir,
                                      std::error_code* error = nullptr);

// Whether the process exists and has not ended (a zombie has ended).
bool processRunning(ProcessId pid);

// Sends SIGTERM, waits up to `grace` for the process to end, then sends SIGKILL and waits up
// to `killWait`. True when the process has ended (or did not exist).
bool stopProcess(ProcessId pid, std::chrono::milliseconds grace,
                 std::chrono::milliseconds killWait = std::chrono::milliseconds(2000));

}  // namespace vyr4
