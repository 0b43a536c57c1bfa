// Vyr4Ovano: the central server. Runs with its window where there is a display (or a Qt
// platform chosen by QT_QPA_PLATFORM, offscreen say) and headless
// (memo lines on standard output) where there is none or with --headless.
//
//   Vyr4Ovano [--headless] [message]
//
// The main loop runs the main window, its timers and the settings service. With a display
// Qt owns the main thread and the main loop runs on a thread of its own beside it.
#include <QApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "lib/basic/vyr4x_basic.h"
#include "lib/text/convert.h"
#include "platform/forms/loop_timer_driver.h"
#include "platform/net/open_file_limit.h"
#include "platform/process/process.h"
#include "platform/qtview/application.h"
#include "platform/qtview/form_view.h"
#include "server/app/ovano_host.h"
#include "server/app/service_adapters.h"
#include "server/app/signal_watcher.h"
#include "server/can/can_services.h"
#include "server/core/main/loop_guard.h"
#include "server/core/main/system_host_processes.h"
#include "server/services/app_services.h"

namespace vyr4 {
namespace {

struct Options {
  bool headless = false;
  std::vector<std::u16string> args;
};

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) {
      options.headless = true;
    } else {
      options.args.push_back(utf2uni(argv[i]));
    }
  }
  // A chosen Qt platform (offscreen, say) needs no display server.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("QT_QPA_PLATFORM") == nullptr) {
    options.headless = true;
  }
  return options;
}

ServiceSet createServices(TVyr4OvanoCS& cs, SettingsControl& settings) {
  ServiceSet set;
  set.Sorel = std::make_unique<TVyr4Sorel>();
  set.CS = std::make_unique<HubServiceAdapter>(cs, settings);
  set.VyrServer = std::make_unique<TVyr4OvanoVyrServer>();
  set.ProgSrv = std::make_unique<TVyr4OvanoProgServer>();
  set.DevState = std::make_unique<TVyr4OvanoDevState>();
  set.CANScan = std::make_unique<TVyr4OvanoCANscan>();
  set.EventScan = std::make_unique<TVyr4OvanoEventScan>();
  set.DeskApp = std::make_unique<PlainIdleService>("DeskApp");
  set.SLCSrv = std::make_unique<PlainIdleService>("SLCSrv");
  set.UserSrv = std::make_unique<PlainIdleService>("UserSrv");
  set.AlMaSrv = std::make_unique<TVyr4OvanoAlMaSrv>();
  return set;
}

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

// Everything of the central server that lives on the main loop.
class OvanoProgram {
 public:
  OvanoProgram(plat::EventLoop& loop, Options options,
               std::function<void(std::function<void()>)> gui, std::function<void()> quit,
               std::vector<window::Monitor> monitors)
      : loop_(loop),
        processes_(std::filesystem::path(uni2utf(basic_.homedir())), systemProcessList(),
                   systemClock()),
        owner_(processes_),
        settings_(owner_, SettingsServerOptions{&loop, {}}),
        settingsControl_(settings_),
        host_(basic_, loop, std::move(gui), std::move(quit), std::move(monitors)),
        hub_(HubSinks{[this](const std::string& line) { PostMemo(1, line); },
                      [this](const std::string& line) { PostMemo(2, line); },
                      [this](const std::string& line) { PostLog(line); }}),
        main_(MainWindowDeps{
            host_, settingsControl_, email_, processes_, systemClock(),
            [this] { return createServices(hub_, settingsControl_); },
            DefaultDataFolders{uni2utf(basic_.homedir()), uni2utf(basic_.inidir()), {}},
            std::move(options.args)}),
        timers_(loop) {
    owner_.bind(main_);
    for (forms::Timer* timer : {&main_.form().Startup, &main_.form().Timer1, &main_.form().WakeUp,
                                &main_.customerTimer()}) {
      timers_.bind(*timer);
    }
  }

  TMain& main() { return main_; }

  // Runs the main loop; an exception that escapes an event goes to Memo1 and the log, and the
  // loop goes on.
  void RunLoop() {
    RunLoopReportingExceptions(loop_, systemClock(), [this](const std::u16string& line) {
      main_.form().Memo1.add(line);
      basic_.logfile(u"Kelvo4_Ovano", line);
    });
  }

  // Window creation and first activation, on the main loop.
  void Open(bool echoMemos) {
    if (echoMemos) {
      main_.form().Memo1.setEcho(&OvanoHost::PrintMemoLine);
      main_.form().Memo2.setEcho(&OvanoHost::PrintMemoLine);
    }
    main_.FormCreate();
    main_.FormActivate();
  }

 private:
  void PostMemo(int memo, const std::string& line) {
    loop_.post([this, memo, text = utf2uni(line)] {
      (memo == 1 ? main_.form().Memo1 : main_.form().Memo2).add(text);
    });
  }
  void PostLog(const std::string& line) {
    loop_.post([this, text = utf2uni(line)] { basic_.logfile(u"Kelvo4_Ovano", text); });
  }

  plat::EventLoop& loop_;
  TVyr4xBasic basic_;
  SystemHostProcesses processes_;
  MainWindowOwner owner_;
  TSettingsServer settings_;
  SettingsServiceAdapter settingsControl_;
  TEmailClient email_;
  OvanoHost host_;
  TVyr4OvanoCS hub_;
  TMain main_;
  forms::LoopTimerDriver timers_;
};

// A thread that did not end by its deadline would be waited for again without one when the
// program's objects are destroyed: the shutdown has been logged, so the process ends here.
[[noreturn]] void endNow() {
  std::fflush(nullptr);
  std::_Exit(0);
}

int runHeadless(Options options) {
  plat::EventLoop loop;
  OvanoProgram program(loop, std::move(options), {}, [&loop] { loop.stop(); }, {});
  SignalWatcher signalWatcher(loop, [&program] { program.main().form().requestClose(); });
  loop.post([&program] { program.Open(true); });
  program.RunLoop();
  if (!program.main().threadsEnded()) endNow();
  return 0;
}

int runWithWindow(Options options, int argc, char** argv) {
  QApplication app(argc, argv);
  plat::EventLoop loop;
  auto onGui = [&app](std::function<void()> work) {
    QMetaObject::invokeMethod(&app, std::move(work));
  };
  auto quit = [&loop] {
    loop.stop();
    qtview::EndApplication();
  };
  OvanoProgram program(loop, std::move(options), onGui, quit, screens());
  SignalWatcher signalWatcher(loop, [&program] { program.main().form().requestClose(); });
  qtview::FormView view(program.main().form(),
                        [&loop](std::function<void()> work) { loop.post(std::move(work)); });
  loop.post([&program] { program.Open(false); });
  std::thread mainLoop([&program] { program.RunLoop(); });
  view.show();
  const int code = app.exec();
  loop.stop();
  mainLoop.join();
  (void)code;
  if (!program.main().threadsEnded()) endNow();
  return 0;
}

}  // namespace
}  // namespace vyr4

int main(int argc, char** argv) {
  vyr4::BlockTerminationSignals();
  vyr4::plat::raiseOpenFileLimit();
  vyr4::Options options = vyr4::parseOptions(argc, argv);
  try {
    if (options.headless) return vyr4::runHeadless(std::move(options));
    return vyr4::runWithWindow(std::move(options), argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n",
                 vyr4::uni2utf(vyr4::ExceptionLine(vyr4::systemClock().now(), &error)).c_str());
  } catch (...) {
    std::fprintf(stderr, "%s\n",
                 vyr4::uni2utf(vyr4::ExceptionLine(vyr4::systemClock().now(), nullptr)).c_str());
  }
  return 0;
}
