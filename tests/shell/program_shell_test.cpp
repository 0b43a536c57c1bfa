/*
 * Checks how `ParseProgramOptions` decides on headless mode from the switch and the display
 * environment, and that `RunProgram` runs a program end to end. The fake program posts a throwing
 * handler and then a SIGTERM to itself. The signal must close the window through the form's close
 * request, and the exception must reach `ReportException` without changing the exit code.
 */
#include "shell/program_shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/lib/basic/basic_env.h"

namespace vyr4 {
namespace {

using testing::ScopedEnv;

TEST(ProgramShell, HeadlessWhereverTheSwitchStandsAndWithoutADisplay) {
  ScopedEnv display("DISPLAY", ":0");
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  ScopedEnv qpa("QT_QPA_PLATFORM", std::nullopt);
  // The switch is taken from any position and removed, so the arguments on either side stay in
  // order.
  const char* withSwitch[] = {"prog", "127.0.0.1", "--headless", "6162"};
  ProgramOptions options = ParseProgramOptions(4, withSwitch);
  EXPECT_TRUE(options.headless);
  EXPECT_EQ(options.args, (std::vector<std::u16string>{u"127.0.0.1", u"6162"}));
  // The match is case-sensitive: "--Headless" is kept as an ordinary argument and does not switch
  // on headless mode.
  const char* plain[] = {"prog", "--Headless"};
  options = ParseProgramOptions(2, plain);
  EXPECT_FALSE(options.headless);
  EXPECT_EQ(options.args, std::vector<std::u16string>{u"--Headless"});
  {
    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    // With neither DISPLAY nor WAYLAND_DISPLAY set, headless mode is chosen even without the
    // switch.
    EXPECT_TRUE(ParseProgramOptions(2, plain).headless);
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    // With QT_QPA_PLATFORM set to "offscreen", a missing display no longer forces headless mode.
    EXPECT_FALSE(ParseProgramOptions(2, plain).headless);
  }
}

// A program whose window closes on request and whose loop throws once.
class FakeProgram : public ShellProgram {
 public:
  explicit FakeProgram(ShellContext context) : context_(std::move(context)) {
    form_.setOnCloseRequest([this] {
      closed = true;
      context_.quit();
    });
  }
  forms::Form& MainForm() override { return form_; }
  void Open(bool headless) override {
    opened = headless;
    // The throwing handler is posted before the signal, so the exception is reported while the
    // loop is still running.
    context_.loop.post([] { throw std::runtime_error("handler failed"); });
    context_.loop.post([] { ::kill(::getpid(), SIGTERM); });
  }
  void ReportException(const std::u16string& line) override { reports.push_back(line); }

  // Static, because `RunProgram` owns and destroys the program object before the test can check
  // it.
  inline static bool opened = false;
  inline static bool closed = false;
  inline static std::vector<std::u16string> reports;

 private:
  ShellContext context_;
  forms::Form form_{"Main", u"Fake", {0, 0, 10, 10}};
};

TEST(ProgramShell, ASignalClosesTheWindowAndAnExceptionIsReported) {
  char name[] = "prog";
  char headless[] = "--headless";
  char* argv[] = {name, headless, nullptr};
  const int code = RunProgram(2, argv, [](ShellContext context) {
    return std::make_unique<FakeProgram>(std::move(context));
  });
  // The exit code stays 0 even though a handler threw.
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(FakeProgram::opened);
  EXPECT_TRUE(FakeProgram::closed);
  ASSERT_EQ(FakeProgram::reports.size(), 1u);
  EXPECT_NE(FakeProgram::reports[0].find(u"handler failed"), std::u16string::npos);
}

}  // namespace
}  // namespace vyr4
