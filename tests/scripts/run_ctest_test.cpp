// scripts/run-ctest, the gate every test suite of CI runs through: a run passes only when each
// selected test ran. A skipped or disabled test fails it and is named with its output, where a
// test gives its reason. Each case is a small CTest folder of shell commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

struct GateRun {
  int exitCode = -1;
  std::string output;
};

// Runs scripts/run-ctest on the CTest folder `dir`, its standard output and error into one file.
GateRun RunCtestGate(const fs::path& dir) {
  const std::string script = std::string(VYR4_SOURCE_DIR) + "/scripts/run-ctest";
  const std::string folder = dir.string();
  const std::string log = (dir / "gate.log").string();
  std::vector<char*> argv = {const_cast<char*>("bash"), const_cast<char*>(script.c_str()),
                             const_cast<char*>("--test-dir"), const_cast<char*>(folder.c_str()),
                             nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  GateRun run;
  if (spawned != 0) return run;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return run;
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  std::ifstream in(log, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

// The lines GoogleTest prints for a skipped test, and the property gtest_discover_tests gives
// every test it registers.
constexpr const char* kGtestSkip =
    "add_test(needs_veth sh -c \"echo 'fixture.cpp:43: Skipped'; "
    "echo 'cannot make a veth pair here'; echo '[  SKIPPED ] Net.Links (0 ms)'\")\n"
    "set_tests_properties(needs_veth PROPERTIES SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n";

struct Case {
  const char* what;
  std::string tests;  // CTestTestfile.cmake beside one test that passes
  bool passes;
  std::vector<std::string> said;  // in the gate's output
  bool alone = false;              // without the test that passes
};

TEST(RunCtestGate, PassesOnlyWhenEverySelectedTestRan) {
  const std::vector<Case> cases = {
      {"every test ran", "", true, {"100% tests passed"}},
      {"a GoogleTest skip",
       kGtestSkip,
       false,
       {"did not run: needs_veth", "cannot make a veth pair here",
        "1 test(s) did not run (skipped or disabled)"}},
      {"a skip return code",
       "add_test(skip_code sh -c \"exit 77\")\n"
       "set_tests_properties(skip_code PROPERTIES SKIP_RETURN_CODE 77)\n",
       false,
       {"did not run: skip_code"}},
      {"a disabled test",
       "add_test(off sh -c \"exit 0\")\nset_tests_properties(off PROPERTIES DISABLED TRUE)\n",
       false,
       {"did not run: off"}},
      {"a failure", "add_test(fails sh -c \"exit 3\")\n", false, {"fails"}},
      {"no test selected", "", false, {"No tests were found"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string pattern = (fs::temp_directory_path() / "run_ctest_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    std::ofstream(dir / "CTestTestfile.cmake")
        << (c.alone ? "" : "add_test(ran sh -c \"exit 0\")\n") << c.tests;
    const GateRun run = RunCtestGate(dir);
    EXPECT_EQ(run.exitCode == 0, c.passes) << run.output;
    EXPECT_NE(run.exitCode, -1) << "the gate did not run to its end";
    for (const std::string& text : c.said) EXPECT_NE(run.output.find(text), std::string::npos) << text;
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace vyr4
