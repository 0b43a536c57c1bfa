// Vyr4ScanApp: the scan station. Runs with its window where there is a display and headless
// (standard input is the keyboard: a scanner on the console types into it) where there is
// none or with --headless.
//
//   Vyr4ScanApp [--headless] [hub host [hub port [language 1 [language 2 [station mode]]]]]
//
// Headless, its operator messages go to standard output, one line each.
#include <memory>

#include "lib/basic/directories.h"
#include "lib/text/convert.h"
#include "platform/console/console_keyboard.h"
#include "platform/forms/loop_timer_driver.h"
#include "scanapp/main/scan_main.h"
#include "shell/folder_lock.h"
#include "shell/program_shell.h"

namespace vyr4 {
namespace {

class ScanProgram : public ShellProgram {
 public:
  explicit ScanProgram(ShellContext context)
      : loop_(context.loop),
        main_(ScanProgramDeps{context.loop,
                              systemClock(),
                              systemProcessList(),
                              std::move(context.options.args),
                              std::move(context.quit),
                              {},
                              std::move(context.monitors)}),
        timers_(context.loop) {
    for (forms::Timer* timer : main_.timers()) timers_.bind(*timer);
  }

  forms::Form& MainForm() override { return main_.form(); }
  std::vector<forms::Form*> DialogForms() override { return {&main_.VyrValue, &main_.ScanOpt}; }
  bool ViewsFollowForms() override { return true; }

  void Open(bool headless) override {
    if (headless) {
      main_.setOperatorEcho([](const std::u16string& line) { PrintMemoLine("Vyr4ScanApp", line); });
      keyboard_ = std::make_unique<plat::ConsoleKeyboard>(
          loop_, [this](const forms::KeyEvent& key) { main_.keyboard().type(key); });
    }
    main_.FormActivate();
  }

  void ReportException(const std::u16string& line) override {
    main_.basic().logfile(u"Vyr4ScanApp", line);
  }

 private:
  plat::EventLoop& loop_;
  TMain main_;
  forms::LoopTimerDriver timers_;
  std::unique_ptr<plat::ConsoleKeyboard> keyboard_;
};

// In the data folder; it names the running station's process id.
constexpr char kLockFile[] = "Vyr4ScanApp.lock";

// The station's lock on its data folder (none when there is no data folder); false after the
// reason was printed and shown.
bool LockDataFolder(int argc, char** argv, std::unique_ptr<InstanceLock>& lock) {
  const std::u16string folder = makeDataDirectory(dataDirectoryBase());
  if (folder.empty()) return true;
  std::string refusal;
  lock = LockProgramFolder("Vyr4ScanApp", uni2utf(folder), kLockFile, &refusal);
  if (lock) return true;
  ShowStartRefusal(argc, argv, "Vyr4ScanApp", refusal);
  return false;
}

}  // namespace
}  // namespace vyr4

int main(int argc, char** argv) {
  vyr4::makeDataDirectoryBaseAbsolute();  // the same data folder from any working folder
  // Before anything else is read or written: two stations on one data folder would share the
  // notes of their check-ins and check-outs and the settings file.
  std::unique_ptr<vyr4::InstanceLock> lock;
  if (!vyr4::LockDataFolder(argc, argv, lock)) return 1;
  return vyr4::RunProgram(argc, argv,
                          [](vyr4::ShellContext context) -> std::unique_ptr<vyr4::ShellProgram> {
                            return std::make_unique<vyr4::ScanProgram>(std::move(context));
                          });
}
