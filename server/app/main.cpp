// Vyr4Ovano: the central server. Runs with its window where there is a display (or a Qt
// platform chosen by QT_QPA_PLATFORM, offscreen say) and headless
// (memo lines on standard output) where there is none or with --headless.
//
//   Vyr4Ovano [--headless] [message]
//
// The main loop runs the main window, its timers and the settings service. With a display
// Qt owns the main thread and the main loop runs on a thread of its own beside it.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "lib/basic/directories.h"
#include "lib/basic/vyr4x_basic.h"
#include "lib/text/convert.h"
#include "platform/forms/loop_timer_driver.h"
#include "platform/net/open_file_limit.h"
#include "platform/process/process.h"
#include "server/app/ovano_host.h"
#include "server/app/service_adapters.h"
#include "server/can/can_services.h"
#include "server/can/candisp/can_disp.h"
#include "server/can/devstate/devstate_service.h"
#include "server/can/gateway/tvyr4_sorel.h"
#include "server/core/main/system_host_processes.h"
#include "server/services/alarm/alarm_manager.h"
#include "server/services/desk/desk_app_link.h"
#include "server/services/mail/email_client.h"
#include "server/services/prog/prog_server.h"
#include "server/services/shiftlead/slc_service.h"
#include "server/services/users/user_service.h"
#include "server/services/vyrserver/vyr_server.h"
#include "shell/folder_lock.h"
#include "shell/program_shell.h"

namespace vyr4 {
namespace {

// What every hub host service is given: the settings service's live record and the hub's
// connection ends.
HubServiceDeps hubServiceDeps(SettingsControl& settings, TVyr4OvanoCS& hub) {
  HubServiceDeps deps;
  deps.settings = [&settings] { return settings.GetProperties(); };
  deps.ends = &hub;
  return deps;
}

ServiceSet createServices(TVyr4OvanoCS& cs, SettingsControl& settings, MainForwarders& forwarders,
                          std::vector<std::u16string> defaultFolders, MailQueue& mail) {
  ServiceSet set;
  // The gateway's and the scanners' failures and repairs are said on the operator lines too.
  const auto operatorLine = [&forwarders](const std::u16string& line) {
    forwarders.ShowMemoLine(line);
  };
  set.Sorel = std::make_unique<TVyr4Sorel>([&settings] { return settings.GetProperties(); },
                                           SorelOptions{nullptr, {}, operatorLine});
  set.CS = std::make_unique<HubServiceAdapter>(cs, settings);
  set.VyrServer = std::make_unique<TVyr4OvanoVyrServer>(forwarders, hubServiceDeps(settings, cs));
  set.ProgSrv = std::make_unique<TVyr4OvanoProgServer>(forwarders, hubServiceDeps(settings, cs));
  set.DevState = std::make_unique<TVyr4OvanoDevState>(forwarders, hubServiceDeps(settings, cs));
  set.CANScan = std::make_unique<TVyr4OvanoCANscan>(
      [&settings] { return settings.GetProperties(); }, systemClock(), nullptr, operatorLine);
  set.EventScan = std::make_unique<TVyr4OvanoEventScan>(
      [&settings] { return settings.GetProperties(); }, systemClock(), nullptr, operatorLine);
  set.DeskApp = std::make_unique<TVyr4OvanoDeskApp>(forwarders, hubServiceDeps(settings, cs));
  set.SLCSrv = std::make_unique<TVyr4OvanoSLCSrv>(forwarders, hubServiceDeps(settings, cs));
  set.UserSrv = std::make_unique<TVyr4OvanoUserSrv>(
      forwarders, hubServiceDeps(settings, cs),
      TVyr4OvanoUserSrv::Options{std::move(defaultFolders), {}, {}});
  set.AlMaSrv = std::make_unique<TVyr4OvanoAlMaSrv>(forwarders, mail, hubServiceDeps(settings, cs));
  return set;
}

// Everything of the central server that lives on the main loop.
class OvanoProgram : public ShellProgram {
 public:
  explicit OvanoProgram(ShellContext context)
      : loop_(context.loop),
        processes_(std::filesystem::path(uni2utf(basic_.homedir())), systemProcessList(),
                   systemClock()),
        owner_(processes_),
        settings_(owner_, SettingsServerOptions{&loop_, {}, nullptr, &hub_}),
        settingsControl_(settings_),
        email_({[this] { return settingsControl_.GetProperties(); },
                [this](const std::u16string& line) { basic_.logfile(u"Kelvo4_Ovano", line); },
                {}}),
        host_(basic_, loop_, std::move(context.gui), std::move(context.quit),
              std::move(context.monitors)),
        hub_(HubSinks{[this](const std::string& line) { PostMemo(1, line); },
                      [this](const std::string& line) { PostMemo(2, line); },
                      [this](const std::string& line) { PostLog(line); }}),
        main_(MainWindowDeps{
            host_, settingsControl_, email_, processes_, systemClock(),
            [this] {
              return createServices(hub_, settingsControl_, main_,
                                    {basic_.inidir(), basic_.homedir()}, email_);
            },
            DefaultDataFolders{uni2utf(basic_.homedir()), uni2utf(basic_.inidir()), {}},
            std::move(context.options.args)}),
        canDisp_(CanDispHooks{[this](const std::u16string& line) { main_.form().Memo1.add(line); },
                              [this](int id, std::span<const std::uint8_t> bytes) {
                                return main_.QueueHubTransmit(id, bytes);
                              }}),
        timers_(loop_) {
    owner_.bind(main_);
    for (forms::Timer* timer : {&main_.form().Startup, &main_.form().Timer1, &main_.form().WakeUp,
                                &main_.customerTimer()}) {
      timers_.bind(*timer);
    }
  }

  forms::Form& MainForm() override { return main_.form(); }

  // An exception that escapes an event goes to Memo1 and the log, and the loop goes on.
  void ReportException(const std::u16string& line) override {
    main_.form().Memo1.add(line);
    basic_.logfile(u"Kelvo4_Ovano", line);
  }

  void Open(bool headless) override {
    if (headless) {
      main_.form().Memo1.setEcho(&PrintMemoLine);
      main_.form().Memo2.setEcho(&PrintMemoLine);
    }
    main_.FormCreate();
    main_.FormActivate();
  }

  bool EndedCleanly() override { return main_.threadsEnded(); }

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
  TCANDisp canDisp_;  // made right after the main window; it opens nothing
  forms::LoopTimerDriver timers_;
};

}  // namespace
}  // namespace vyr4

namespace vyr4 {
namespace {

// In the data folder; it names the running server's process id.
constexpr char kLockFile[] = "Vyr4Ovano.lock";

// The server's lock on its data folder; null after the reason was printed.
std::unique_ptr<InstanceLock> lockDataFolder() {
  return LockProgramFolder("Vyr4Ovano", uni2utf(makeDataDirectory(dataDirectoryBase())), kLockFile);
}

}  // namespace
}  // namespace vyr4

int main(int argc, char** argv) {
  // The host programs run in the server's folder: they get an absolute data folder.
  vyr4::makeDataDirectoryBaseAbsolute();
  // Without its data folder the server would keep its settings and logs in the current folder
  // and hand the host programs a relative customer path.
  if (const std::string problem = vyr4::dataDirectoryProblem(); !problem.empty()) {
    std::fprintf(stderr, "Vyr4Ovano: cannot start: %s\n", problem.c_str());
    return 1;
  }
  // Before anything else is read or written: a second server on this data folder would write
  // the same recordings and history and end the first one's host programs.
  const std::unique_ptr<vyr4::InstanceLock> lock = vyr4::lockDataFolder();
  if (!lock) return 1;
  vyr4::plat::raiseOpenFileLimit();
  return vyr4::RunProgram(argc, argv, [](vyr4::ShellContext context) {
    return std::make_unique<vyr4::OvanoProgram>(std::move(context));
  });
}
