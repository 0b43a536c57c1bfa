// Vyr4SchedulerHost: evaluates the weekly schedules every second, writes the active flags for
// outside programs and serves remote editors through the central server's hub. Runs with its
// window where there is a display and headless (memo lines on standard output) where there is
// none or with --headless.
//
//   Vyr4SchedulerHost [--headless] HOST PORT 0 0 DATAFOLDER 0
#include <memory>

#include "lib/basic/directories.h"
#include "lib/basic/vyr4x_basic.h"
#include "lib/text/convert.h"
#include "lib/time/clock.h"
#include "lib/window/form_placement.h"
#include "lib/window/version_info.h"
#include "platform/forms/loop_timer_driver.h"
#include "platform/process/process.h"
#include "scheduler/main/tmain.h"
#include "shell/folder_lock.h"
#include "shell/program_shell.h"

namespace vyr4::scheduler {
namespace {

// Placement in the program's INI file, the version resource, hiding through the view.
class ProgramWindowHost : public WindowHost {
 public:
  explicit ProgramWindowHost(ShellContext& context)
      : quit_(std::move(context.quit)),
        showWindow_(std::move(context.showWindow)),
        monitors_(std::move(context.monitors)) {}

  void RestoreForm(forms::Form& form) override {
    window::RestoreFormPlacement(form, basic_.inifilename(), monitors_);
  }
  void SaveForm(forms::Form& form) override {
    window::SaveFormPlacement(form, basic_.inifilename(), systemClock());
  }
  std::u16string Version() override { return window::VersionInfo(u"Vyr4SchedulerHost").version(); }
  void HideWindow() override {
    if (showWindow_) showWindow_(false);
  }
  void Quit() override { quit_(); }

 private:
  TVyr4xBasic basic_;
  std::function<void()> quit_;
  std::function<void(bool)> showWindow_;
  std::vector<window::Monitor> monitors_;
};

class SchedulerProgram : public ShellProgram {
 public:
  explicit SchedulerProgram(ShellContext context)
      : host_(context),
        main_(MainDeps{context.loop, host_, systemClock(), systemProcessList(),
                       std::move(context.options.args)}),
        timers_(context.loop) {
    SchedulerForm& form = main_.form();
    for (forms::Timer* timer : {&form.Boot, &form.Timer1, &form.SendMa, &form.CloseDelay}) {
      timers_.bind(*timer);
    }
  }

  forms::Form& MainForm() override { return main_.form(); }
  void Open(bool headless) override {
    if (headless) main_.form().Memo1.setEcho(&PrintMemoLine);
    main_.FormCreate();
    main_.FormActivate();
  }
  void ReportException(const std::u16string& line) override { main_.form().Memo1.add(line); }

 private:
  ProgramWindowHost host_;
  TMain main_;
  forms::LoopTimerDriver timers_;
};

// In the data folder the command line names; it names the running host's process id.
constexpr char kLockFile[] = "Vyr4SchedulerHost.lock";

// The host's lock on the data folder of its command line (the fifth argument); null after the
// reason was printed. Without that argument there is nothing to guard: the window says so and
// closes.
bool LockDataFolder(int argc, char** argv, std::unique_ptr<InstanceLock>& lock) {
  const ProgramOptions options = ParseProgramOptions(argc, argv);
  constexpr std::size_t kFolderArg = 4;
  if (options.args.size() <= kFolderArg || options.args[kFolderArg].empty()) return true;
  lock = LockProgramFolder("Vyr4SchedulerHost", uni2utf(options.args[kFolderArg]), kLockFile);
  return lock != nullptr;
}

}  // namespace
}  // namespace vyr4::scheduler

int main(int argc, char** argv) {
  vyr4::makeDataDirectoryBaseAbsolute();  // the same data folder from any working folder
  // Before the files are read: a second host on the folder would serve its editors another
  // table than the first's, and the next save of one would undo what was saved through the
  // other.
  std::unique_ptr<vyr4::InstanceLock> lock;
  if (!vyr4::scheduler::LockDataFolder(argc, argv, lock)) return 1;
  return vyr4::RunProgram(argc, argv, [](vyr4::ShellContext context) {
    return std::make_unique<vyr4::scheduler::SchedulerProgram>(std::move(context));
  });
}
