/*
 * Starts a program either headless on a plain event loop, or with Qt, whose event loop runs on the
 * main thread while the program's loop runs on a second thread. Both paths build the program
 * through the factory and turn termination signals into a close request on the main form. Both
 * post Open to the loop. When the loop is over and the program did not end cleanly, the process
 * exits at once. Exceptions that escape are printed to standard error.
 */
#include "shell/program_shell.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "lib/text/convert.h"
#include "lib/time/clock.h"
#include "platform/qtview/application.h"
#include "platform/qtview/form_view.h"
#include "platform/qtview/qt_thread_call.h"
#include "shell/loop_guard.h"
#include "shell/signal_watcher.h"

namespace vyr4 {

namespace {

// Each monitor keeps its full geometry followed by its available work area.
std::vector<window::Monitor> screens() {
  std::vector<window::Monitor> monitors;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect all = screen->geometry();
    const QRect work = screen->availableGeometry();
    monitors.push_back({{all.x(), all.y(), all.width(), all.height()},
                        {work.x(), work.y(), work.width(), work.height()}});
  }
  return monitors;
}

void runLoop(plat::EventLoop& loop, ShellProgram& program) {
  RunLoopReportingExceptions(loop, systemClock(), [&program](const std::u16string& line) {
    program.ReportException(line);
  });
}

// A thread that did not end by its deadline would be waited for again without one when the
// program's objects are destroyed: the shutdown has been logged, so the process ends here.
[[noreturn]] void endNow() {
  std::fflush(nullptr);
  std::_Exit(0);
}

int runHeadless(ProgramOptions options, const ProgramFactory& make) {
  plat::EventLoop loop;
  std::unique_ptr<ShellProgram> program =
      make({loop, {}, [&loop] { loop.stop(); }, {}, {}, std::move(options)});
  SignalWatcher signalWatcher(loop, [&program] { program->MainForm().requestClose(); });
  // Open is queued and runs on the loop only after the signal watcher exists.
  loop.post([&program] { program->Open(true); });
  runLoop(loop, *program);
  if (!program->EndedCleanly()) endNow();
  return 0;
}

int runWithWindow(ProgramOptions options, int argc, char** argv, const ProgramFactory& make) {
  QApplication app(argc, argv);
  plat::EventLoop loop;
  auto onGui = [&app](std::function<void()> work) { qtview::RunOnQtThread(&app, std::move(work)); };
  auto quit = [&loop] {
    loop.stop();
    qtview::EndApplication();
  };
  qtview::FormView* shown = nullptr;  // set and read on the Qt thread only
  // The visibility change always runs on the Qt thread, where `shown` lives.
  auto showWindow = [&app, &shown](bool visible) {
    qtview::RunOnQtThread(&app, [&shown, visible] {
      if (shown != nullptr) shown->setVisible(visible);
    });
  };
  std::unique_ptr<ShellProgram> program =
      make({loop, onGui, quit, screens(), showWindow, std::move(options)});
  SignalWatcher signalWatcher(loop, [&program] { program->MainForm().requestClose(); });
  const qtview::FormView::Post post = [&loop](std::function<void()> work) {
    loop.post(std::move(work));
  };
  qtview::FormView view(program->MainForm(), post);
  // `shown` is set only once the view exists; showWindow calls that come earlier do nothing.
  shown = &view;
  std::vector<std::unique_ptr<qtview::FormView>> dialogs;
  for (forms::Form* dialog : program->DialogForms())
    dialogs.push_back(std::make_unique<qtview::FormView>(*dialog, post));
  if (program->ViewsFollowForms()) {
    view.followForm();
    for (auto& dialog : dialogs) dialog->followForm();
  }
  // Open is queued before the loop thread starts.
  loop.post([&program] { program->Open(false); });
  std::thread mainLoop([&loop, &program] { runLoop(loop, *program); });
  view.show();
  app.exec();
  // After the Qt loop ends, the program's loop is stopped and joined before the views go out of
  // scope.
  loop.stop();
  mainLoop.join();
  if (!program->EndedCleanly()) endNow();
  return 0;
}

void printException(const std::exception* error) {
  std::fprintf(stderr, "%s\n", uni2utf(ExceptionLine(systemClock().now(), error)).c_str());
}

}  // namespace

ProgramOptions ParseProgramOptions(int argc, const char* const* argv) {
  ProgramOptions options;
  for (int i = 1; i < argc; ++i) {
    // "--headless" is consumed; every other argument is passed on, converted to UTF-16.
    if (std::strcmp(argv[i], "--headless") == 0) {
      options.headless = true;
    } else {
      options.args.push_back(utf2uni(argv[i]));
    }
  }
  // A chosen Qt platform (offscreen, say) needs no display server.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("QT_QPA_PLATFORM") == nullptr) {
    // With no display variable and no chosen platform, the program runs headless even without
    // "--headless".
    options.headless = true;
  }
  return options;
}

int RunProgram(int argc, char** argv, const ProgramFactory& make) {
  // Termination signals are blocked first, before this function creates any thread.
  BlockTerminationSignals();
  ProgramOptions options = ParseProgramOptions(argc, argv);
  try {
    if (options.headless) return runHeadless(std::move(options), make);
    return runWithWindow(std::move(options), argc, argv, make);
  } catch (const std::exception& error) {
    printException(&error);
  } catch (...) {
    printException(nullptr);
  }
  // When an exception ends the run, it is printed and the exit code is still 0.
  return 0;
}

void ShowStartRefusal(int argc, char** argv, const std::string& program, const std::string& text) {
  // Headless, no dialog is shown.
  if (ParseProgramOptions(argc, argv).headless) return;
  QApplication app(argc, argv);
  QMessageBox::critical(nullptr, QString::fromStdString(program), QString::fromStdString(text));
}

void PrintMemoLine(const std::string& memo, const std::u16string& line) {
  const std::string text = memo + ": " + uni2utf(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  // The flush makes each line visible at once, even when the process ends right after.
  std::fflush(stdout);
}

}  // namespace vyr4
