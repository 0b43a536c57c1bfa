/*
 * Tests how TVyr4xBasic counts running programs by executable name and how it starts programs. The
 * first test injects a fake process list, so each count depends only on the listed names. The
 * second test copies /bin/sleep into a temporary folder under a long name and starts two copies.
 * It then polls until both copies are counted or the deadline passes, and stops them through the
 * real system process list.
 */
#include "lib/basic/programs.h"

#include <gtest/gtest.h>

#include <thread>

#include "basic_env.h"
#include "lib/basic/vyr4x_basic.h"
#include "lib/text/convert.h"
#include "tests/fixtures/hang_deadline.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns a fixed list of entries, so name matching can be checked without real processes.
class FakeProcessList final : public ProcessList {
 public:
  std::vector<ProcessEntry> entries;
  std::vector<ProcessEntry> snapshot() const override { return entries; }
};

TEST(Programs, CountsExactExecutableNames) {
  FakeProcessList list;
  int pid = 100;
  for (const char* name : {"Vyr4Ovano", "vyr4ovano", "Kelvo4", "Kelvo4.exe", "Kelvo4.exe.old",
                           "Vyr4SchedulerHost"}) {
    // Each entry gets its own pid, counting up from 100, and a path under /opt/.
    list.entries.push_back({pid++, std::string("/opt/") + name, name});
  }
  TVyr4xBasic basic;
  basic.setProcessList(list);
  struct Case {
    const char16_t* name;
    int count;
  };
  // Matching is exact and case-sensitive, and a ".exe" on the query is optional. For example,
  // "Kelvo4.exe" counts both "Kelvo4" and "Kelvo4.exe", giving 2. "Kelvo4" counts only itself. A
  // prefix such as "Vyr4Sched" counts nothing.
  const Case cases[] = {
      {u"Vyr4Ovano", 1},  {u"Vyr4Ovano.exe", 1},    {u"vyr4ovano.exe", 1}, {u"VYR4OVANO", 0},
      {u"Kelvo4.exe", 2}, {u"Kelvo4", 1},           {u".exe", 0},          {u"", 0},
      {u"Vyr4Sched", 0},  {u"Vyr4SchedulerHost", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(basic.CheckApplicationRun(c.name), c.count) << uni2utf(c.name);
}

class StartedPrograms : public testing::TempFolderTest {};

TEST_F(StartedPrograms, StartsInTheHomeFolderAndCountsALongName) {
  const std::string name = "Vyr4SchedulerHostCopy";  // longer than a 15-byte command name
  fs::copy_file("/bin/sleep", dir_ / name);
  TVyr4xBasic basic;
  basic.setExecutablePath(utf2uni(path("Vyr4Ovano")));
  // The "30" is passed to sleep, so each copy keeps running long enough to be counted.
  EXPECT_TRUE(basic.StartApplication({u"./" + utf2uni(name), u"30"}));  // relative to home
  EXPECT_TRUE(basic.StartApplication({utf2uni(path(name)), u"30"}));
  // A file that does not exist and an empty argument list both fail to start.
  EXPECT_FALSE(basic.StartApplication({u"./missing"}));
  EXPECT_FALSE(basic.StartApplication({}));

  // Started processes may not show up in the process list at once, so the test polls every 5 ms.
  const auto deadline = std::chrono::steady_clock::now() + test::kHangDeadline;
  while (basic.CheckApplicationRun(utf2uni(name)) < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(basic.CheckApplicationRun(utf2uni(name)), 2);
  EXPECT_EQ(basic.CheckApplicationRun(utf2uni(name) + u".exe"), 2);
  // The first 15 characters alone match nothing, so counting uses the full name.
  EXPECT_EQ(basic.CheckApplicationRun(utf2uni(name.substr(0, 15))), 0);
  for (const ProcessId pid : findPrograms(systemProcessList(), utf2uni(name))) {
    EXPECT_TRUE(stopProcess(pid, 5s));
  }
  EXPECT_EQ(basic.CheckApplicationRun(utf2uni(name)), 0);
}

}  // namespace
}  // namespace vyr4
