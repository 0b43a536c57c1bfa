// Vyr4SchedulerHost: evaluates the weekly schedules every second, writes the active flags for
// outside programs and serves remote editors through the central server's hub. Runs with its
// window where there is a display and headless (memo lines on standard output) where there is
// none or with --headless.
//
//   Vyr4SchedulerHost [--headless] HOST PORT 0 0 DATAFOLDER 0
#include <memory>

#include "lib/basic/directories.h"
#include "lib/basic/vyr4x_basic.h"
#include "lib/time/clock.h"
#include "lib/window/form_placement.h"
#include "lib/window/version_info.h"
#include "platform/forms/loop_timer_driver.h"
#include "platform/process/process.h"
#include "scheduler/main/tmain.h"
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

}  // namespace
}  // namespace vyr4::scheduler

int main(int argc, char** argv) {
  vyr4::makeDataDirectoryBaseAbsolute();  // the same data folder from any working folder
  return vyr4::RunProgram(argc, argv, [](vyr4::ShellContext context) {
    return std::make_unique<vyr4::scheduler::SchedulerProgram>(std::move(context));
  });
}
