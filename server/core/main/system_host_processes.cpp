/*
 * Starts, counts and stops host programs as processes of one program folder. Start runs the folder
 * path of the Linux name with the folder as working directory and keeps the new pid in started_.
 * Count first sends SIGKILL where Kill's SIGTERM is past kKillGraceMs, and drops ended pids from
 * started_, then counts the snapshot entries that match. The escalation runs only inside Count, so
 * a Kill without later Counts never sends SIGKILL.
 */
#include "server/core/main/system_host_processes.h"

#include <signal.h>

#include <algorithm>
#include <cctype>

namespace vyr4 {

SystemHostProcesses::SystemHostProcesses(std::filesystem::path programFolder,
                                         const ProcessList& processes, const Clock& clock)
    : folder_(std::filesystem::weakly_canonical(programFolder)),
      processes_(processes),
      clock_(clock) {}

std::string SystemHostProcesses::LinuxName(const std::string& executable) {
  const std::string suffix = ".exe";
  // The length must exceed the suffix, so ".exe" alone stays unchanged; only the executable's
  // letters are lowered, so "Host.EXE" gives "Host".
  if (executable.size() > suffix.size() &&
      std::equal(suffix.rbegin(), suffix.rend(), executable.rbegin(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    return executable.substr(0, executable.size() - suffix.size());
  }
  return executable;
}

bool SystemHostProcesses::Start(const std::string& executable, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  // argv[0] is the full path, and the strings go to the spawn as they are, so names with spaces
  // need no quoting.
  argv.push_back((folder_ / LinuxName(executable)).string());
  argv.insert(argv.end(), args.begin(), args.end());
  std::error_code error;
  const std::optional<ProcessId> pid = spawnProcess(argv, folder_.string(), &error);
  if (!pid) {
    lastStartFailure_ = argv.front() + ": " + error.message();
    return false;
  }
  started_.insert(*pid);
  return true;
}

std::vector<ProcessId> SystemHostProcesses::Running(const std::string& name) const {
  const std::string path = (folder_ / name).string();
  std::vector<ProcessId> pids;
  for (const ProcessEntry& entry : processes_.snapshot()) {
    // A process from another folder with the same name counts only when its pid was started here.
    if (entry.exeName == name && (entry.exePath == path || started_.contains(entry.pid)))
      pids.push_back(entry.pid);
  }
  return pids;
}

int SystemHostProcesses::Count(const std::string& executable) {
  EscalatePendingKills();
  // Ended pids leave started_ before counting, so a pid reused by an unrelated process of that
  // name is not counted as ours.
  std::erase_if(started_, [](ProcessId pid) { return !processRunning(pid); });
  return static_cast<int>(Running(LinuxName(executable)).size());
}

void SystemHostProcesses::Kill(const std::string& executable) {
  for (ProcessId pid : Running(LinuxName(executable))) {
    // emplace keeps an existing entry, so a repeated Kill does not push back the first SIGTERM's
    // tick; a failed SIGTERM is not recorded.
    if (::kill(pid, SIGTERM) == 0) pendingKills_.emplace(pid, clock_.tick());
  }
}

void SystemHostProcesses::EscalatePendingKills() {
  // The unsigned tick difference survives wraparound: SIGTERM at 0xFFFFFF00 and now 0x6D0 give
  // 0x7D0, which is 2000 ms, enough for SIGKILL.
  for (auto it = pendingKills_.begin(); it != pendingKills_.end();) {
    if (!processRunning(it->first)) {
      it = pendingKills_.erase(it);
    } else if (clock_.tick() - it->second >= kKillGraceMs) {
      ::kill(it->first, SIGKILL);
      it = pendingKills_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vyr4
