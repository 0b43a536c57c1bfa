#include "server/core/main/system_host_processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/fixtures/hang_deadline.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

class ListedProcesses : public ProcessList {
 public:
  std::vector<ProcessEntry> snapshot() const override { return entries; }
  std::vector<ProcessEntry> entries;
};

TEST(SystemHostProcesses, CountsOnlyTheHostsOfItsOwnFolder) {
  ListedProcesses list;
  ManualClock clock;
  SystemHostProcesses processes("/opt/site-a", list, clock);
  list.entries = {{101, "/opt/site-a/Vyr4QuvHost", "Vyr4QuvHost"},
                  {102, "/opt/site-b/Vyr4QuvHost", "Vyr4QuvHost"},  // another installation's
                  {103, "/opt/site-a/Vyr4QuvHostX", "Vyr4QuvHostX"},
                  {104, "/opt/site-a/Vyr4GfxHost", "Vyr4GfxHost"}};
  EXPECT_EQ(processes.Count("Vyr4QuvHost.exe"), 1);
  EXPECT_EQ(processes.Count("Vyr4GfxHost.exe"), 1);
  EXPECT_EQ(processes.Count("Vyr4DaxHost.exe"), 0);
}

// A host that ignores SIGTERM: a copy of the shell under a host's name in a folder of its own.
struct StubbornHost {
  StubbornHost() {
    char pattern[] = "/tmp/vyr4_hosts_XXXXXX";
    folder = ::mkdtemp(pattern);
    fs::copy_file("/bin/sh", folder / "Vyr4QuvHost");
  }
  ~StubbornHost() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path folder;
};

bool waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + test::kHangDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(SystemHostProcesses, StartsCountsAndKillsWithSigkillAfterTheGrace) {
  StubbornHost host;
  ManualClock clock;
  SystemHostProcesses processes(host.folder, systemProcessList(), clock);
  // It says it is ready (in its working folder, the program folder) once SIGTERM is ignored,
  // then waits on a pipe of its own: no child (a fork runs the same executable until it
  // execs) that would be counted beside it.
  ASSERT_TRUE(
      processes.Start("Vyr4QuvHost.exe",
                      {"-c", "trap '' TERM; mkfifo idle; exec 9<>idle; : > ready; read line <&9"}));
  ASSERT_TRUE(waitUntil([&] { return fs::exists(host.folder / "ready"); }));
  EXPECT_EQ(processes.Count("Vyr4QuvHost.exe"), 1);

  processes.Kill("Vyr4QuvHost.exe");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(processes.Count("Vyr4QuvHost.exe"), 1);  // SIGTERM is ignored
  clock.advanceMs(SystemHostProcesses::kKillGraceMs);
  EXPECT_TRUE(waitUntil([&] { return processes.Count("Vyr4QuvHost.exe") == 0; }));
}

TEST(SystemHostProcesses, AFailedStartNamesThePathTriedAndTheReason) {
  StubbornHost host;
  ManualClock clock;
  SystemHostProcesses processes(host.folder, systemProcessList(), clock);
  EXPECT_FALSE(processes.Start("Vyr4GfxHost.exe", {}));
  EXPECT_EQ(processes.LastStartFailure(),
            (host.folder / "Vyr4GfxHost").string() + ": No such file or directory");
  std::ofstream(host.folder / "Vyr4DaxHost") << "not a program\n";
  fs::permissions(host.folder / "Vyr4DaxHost", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(processes.Start("Vyr4DaxHost.exe", {}));
  EXPECT_EQ(processes.LastStartFailure(),
            (host.folder / "Vyr4DaxHost").string() + ": Permission denied");
}

}  // namespace
}  // namespace vyr4
