/*
 * Exercises the process helpers against real programs: spawnProcess, stopProcess, processRunning,
 * processExecutable and systemProcessList. The Processes fixture gives each test a fresh temporary
 * folder and records every process it starts, so TearDown can stop leftovers before removing the
 * folder. System programs are copied under distinct names so they can be picked out of a process
 * snapshot. Processes start and end asynchronously, so checks on the list poll through waitFor up
 * to the shared hang deadline.
 */
#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/hang_deadline.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Processes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "process_test.XXXXXX").string();
    // mkdtemp rewrites the XXXXXX inside the buffer, so pattern then names the created folder;
    // null means no folder was made.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Zero grace: anything still running is stopped at once, and stopProcess also returns true for
    // one that already ended.
    for (const ProcessId pid : started_) stopProcess(pid, 0ms);
    fs::remove_all(dir_);
  }
  // A copy of a system program under another name in the temporary folder.
  std::string copyOf(const char* program, const std::string& name) {
    const fs::path target = dir_ / name;
    fs::copy_file(program, target);
    return target.string();
  }
  ProcessId start(std::vector<std::string> argv, const std::string& workingDir = "") {
    const auto pid = spawnProcess(argv, workingDir);
    EXPECT_TRUE(pid.has_value());
    if (pid) started_.push_back(*pid);
    // On failure the EXPECT above records it and 0 comes back without being added to started_.
    return pid.value_or(0);
  }
  static std::vector<ProcessEntry> named(const std::string& exeName) {
    auto all = systemProcessList().snapshot();
    std::erase_if(all, [&](const ProcessEntry& e) { return e.exeName != exeName; });
    return all;
  }
  // Polls every 5 ms and gives up once kHangDeadline has passed, so a stuck process fails the test
  // instead of hanging it.
  static bool waitFor(auto condition) {
    const auto deadline = std::chrono::steady_clock::now() + test::kHangDeadline;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  fs::path dir_;
  std::vector<ProcessId> started_;
};

TEST_F(Processes, ListsProgramsByTheirFullExecutableName) {
  const std::string longName = "Vyr4SchedulerHostCopy";  // longer than the 15-byte command name
  const std::string exe = copyOf("/bin/sleep", longName);
  const ProcessId a = start({exe, "30"});
  const ProcessId b = start({exe, "30"});
  // The two copies show up in the snapshot asynchronously, so the count is polled rather than read
  // once.
  ASSERT_TRUE(waitFor([&] { return named(longName).size() == 2; }));
  const auto found = named(longName);
  EXPECT_EQ(found[0].exePath, exe);
  EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](auto& e) { return e.pid == a; }));
  EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](auto& e) { return e.pid == b; }));

  // Our own process is listed too.
  const auto self = systemProcessList().snapshot();
  EXPECT_TRUE(std::any_of(self.begin(), self.end(), [](auto& e) { return e.pid == ::getpid(); }));

  EXPECT_TRUE(stopProcess(a, 5s));
  EXPECT_TRUE(stopProcess(b, 5s));
  EXPECT_FALSE(processRunning(a));
  EXPECT_TRUE(waitFor([&] { return named(longName).empty(); }));
}

// A program updated while it runs (its file replaced or removed) keeps its path and name.
TEST_F(Processes, ExecutableOfAReplacedProgramKeepsItsPath) {
  // Pid 0 gives the calling process, compared with the kernel's link to the test binary.
  EXPECT_EQ(processExecutable(0), fs::read_symlink("/proc/self/exe").string());
  // A name of its own: other tests run real programs at the same time.
  const std::string name = "Vyr4Replaced" + std::to_string(::getpid());
  const std::string exe = copyOf("/bin/sleep", name);
  const ProcessId pid = start({exe, "30"});
  ASSERT_TRUE(waitFor([&] { return processExecutable(pid) == exe; }));
  fs::remove(exe);
  EXPECT_EQ(processExecutable(pid), exe);
  EXPECT_EQ(named(name).size(), 1u);
  EXPECT_EQ(processExecutable(-5), std::nullopt);
}

TEST_F(Processes, StartsInTheWorkingFolderWithoutAShell) {
  fs::create_directory(dir_ / "work");
  // Arguments reach the program as they are: no word splitting, no expansion.
  const ProcessId pid = start({"touch", "plain", "two words; $(x)"}, (dir_ / "work").string());
  ASSERT_TRUE(waitFor([&] { return !processRunning(pid); }));
  EXPECT_TRUE(fs::exists(dir_ / "work" / "plain"));
  EXPECT_TRUE(fs::exists(dir_ / "work" / "two words; $(x)"));

  // A relative program path counts from the working folder.
  copyOf("/usr/bin/touch", "work/mytouch");
  const ProcessId rel = start({"./mytouch", "made"}, (dir_ / "work").string());
  ASSERT_TRUE(waitFor([&] { return !processRunning(rel); }));
  EXPECT_TRUE(fs::exists(dir_ / "work" / "made"));
}

TEST_F(Processes, ReportsProgramsThatCannotStart) {
  std::error_code error;
  EXPECT_FALSE(spawnProcess(std::vector<std::string>{(dir_ / "missing").string()}, "", &error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(spawnProcess(std::vector<std::string>{}, "", &error));
  EXPECT_FALSE(spawnProcess(std::vector<std::string>{"/bin/sleep", "1"},
                            (dir_ / "no-folder").string(), &error));
}

TEST_F(Processes, KillsWhatIgnoresTheTerminateSignal) {
  // The ignored SIGTERM survives exec, so sleep itself ignores it.
  const ProcessId pid = start({"/bin/sh", "-c", "trap '' TERM; exec sleep 30"});
  // Waiting until the pid shows as sleep means sh has set the trap and exec'd, so the stop meets
  // an ignored SIGTERM.
  ASSERT_TRUE(waitFor([&] {
    const auto all = systemProcessList().snapshot();
    return std::any_of(all.begin(), all.end(),
                       [&](auto& e) { return e.pid == pid && e.exeName == "sleep"; });
  }));
  // After 100 ms without an exit stopProcess must still end it.
  EXPECT_TRUE(stopProcess(pid, 100ms));
  EXPECT_FALSE(processRunning(pid));
  EXPECT_TRUE(stopProcess(pid, 100ms));  // already ended
}

}  // namespace
}  // namespace vyr4
