// TMain: the scheduler host's window. It boots in timed steps (1 s each: init, start the
// supervision timer, load the files, switch the evaluation on), evaluates the schedules every
// second, keeps the hub link as the host of client type 29 (retried or dropped on every
// eleventh tick while not identified; once identified it asks the hub to be told of its
// requesters' ends, end_notice.h), answers remote editors through the reply machine and
// closes itself when no process of the central server runs.
//
// Command line (after the program name): hub host ("127.0.0.1" when empty), hub port (6162
// when empty or no number), two unused arguments, the data folder (a missing "/" is added;
// when empty the window closes after 5 s).
//
// Owns the form model with its timers, the hub connection form `TOvCon`, the schedule store
// and the reply machine. Uses the host for placement, version, hiding and the end of the
// program; the clock and the process list are injected.
// Thread: every method on the main loop's thread (the loop that drives the link).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/ovcon/vyr4_ovano_connect.h"
#include "lib/time/clock.h"
#include "platform/loop/event_loop.h"
#include "platform/process/process.h"
#include "scheduler/main/scheduler_form.h"
#include "scheduler/main/window_host.h"
#include "scheduler/protocol/reply_machine.h"
#include "scheduler/store/schedule_store.h"

namespace vyr4::scheduler {

struct MainDeps {
  plat::EventLoop& loop;
  WindowHost& host;
  const Clock& clock;
  const ProcessList& processes;
  std::vector<std::u16string> args;  // command line after the program name
};

class TMain : private StatusSink {
 public:
  static constexpr int kClientType = 29;
  static constexpr char16_t kServerProgram[] = u"Vyr4Ovano.exe";

  explicit TMain(MainDeps deps);
  ~TMain() override;

  void FormCreate();
  // First activation: arguments, link settings, the boot timer.
  void FormActivate();
  void BootTimer();
  void Timer1Timer();
  void SendMaTimer();
  // Saves the placement, closes the active file and ends the program.
  void FormCloseQuery();

  // Loads the files and shows the holiday lists.
  void LoadSchedules();
  void SaveSchedules() { store_->SaveSchedules(); }
  void EvaluateSchedules() { store_->EvaluateSchedules(*this); }
  // One remote command; the holiday lists show what it changed.
  void HandleScheduleCommand(std::string_view text, int connection);
  // The two holiday lists into the window's lists.
  void ShowHolidays();

  void OnServerConnected(TVyr4xOvConnect& sender);
  void OnServerData(TVyr4xOvConnect& sender);
  void OnServerError(TVyr4xOvConnect& sender);
  void OnServerDisconnected(TVyr4xOvConnect& sender);

  SchedulerForm& form() { return form_; }
  TOvCon& ovcon() { return ovcon_; }
  // Null until the first activation found a data folder.
  ScheduleStore* store() { return store_.get(); }
  ReplyMachine* replies() { return replies_.get(); }
  const std::u16string& dataFolder() const { return dataFolder_; }
  bool evaluationOn() const { return evaluation_; }
  int bootState() const { return bootState_; }

 private:
  void ShowState(int schedule, bool active) override;
  void Log(const std::u16string& line) { form_.Memo1.add(line); }
  std::u16string Arg(std::size_t index) const;
  void CloseAfter(int ms);
  // Asks the hub for end notices after an identification, then lets it know of every ended
  // requester let go of; what the link does not take is tried again at each SendMa tick.
  void AnswerHubEnds();

  WindowHost& host_;
  const Clock& clock_;
  const ProcessList& processes_;
  std::vector<std::u16string> args_;
  SchedulerForm form_;
  TOvCon ovcon_;
  std::unique_ptr<ScheduleStore> store_;
  std::unique_ptr<ReplyMachine> replies_;
  std::u16string dataFolder_;
  std::vector<std::uint16_t> letGo_;  // ended requesters the hub has not been told of letting go
  bool askEnds_ = false;              // the request for end notices is still to be sent
  std::array<std::int8_t, kScheduleCount> shown_{};  // state in the grid, -1 none yet
  // Revisions of the recurring and the variable list the window shows (max: none yet).
  std::array<std::uint64_t, 2> shownHolidays_{UINT64_MAX, UINT64_MAX};
  bool activated_ = false;
  bool evaluation_ = false;
  bool hidden_ = false;
  bool closing_ = false;
  int bootState_ = 0;
  int tick_ = 0;  // 0..10, ticks of Timer1
};

}  // namespace vyr4::scheduler
