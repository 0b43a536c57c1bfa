// Host programs as real processes: started from the server's own folder with an argument
// vector (never a shell), counted among our own user's processes (the ones this server
// started, and others only when they run that very executable of the server's folder, so a
// second installation's hosts are left alone), and stopped with SIGTERM, then SIGKILL when
// they have not ended after a grace period.
// Names given with ".exe", as the product names its programs, match the Linux executable
// without it.
// Thread: the main loop's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/time/clock.h"
#include "platform/process/process.h"
#include "server/core/main/host_programs.h"

namespace vyr4 {

class SystemHostProcesses : public HostProcessControl {
 public:
  static constexpr std::uint32_t kKillGraceMs = 2000;

  SystemHostProcesses(std::filesystem::path programFolder, const ProcessList& processes, const Clock& clock);

  bool Start(const std::string& executable, const std::vector<std::string>& args) override;
  std::string LastStartFailure() const override { return lastStartFailure_; }
  int Count(const std::string& executable) override;
  void Kill(const std::string& executable) override;

  // "Vyr4QuvHost.exe" -> "Vyr4QuvHost".
  static std::string LinuxName(const std::string& executable);

 private:
  std::vector<ProcessId> Running(const std::string& name) const;
  // Sends SIGKILL to processes asked to end more than the grace period ago.
  void EscalatePendingKills();

  const std::filesystem::path folder_;
  const ProcessList& processes_;
  const Clock& clock_;
  std::map<ProcessId, std::uint32_t> pendingKills_;  // pid -> tick of its SIGTERM
  std::set<ProcessId> started_;                      // started here and not yet seen ended
  std::string lastStartFailure_;                     // "path: reason" of the last failed start
};

}  // namespace vyr4
