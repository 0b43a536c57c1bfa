/*
 * Drives the scheduler host's window from its timers and the hub link's events. The constructor
 * ties each timer and the close request to a handler. The first activation reads the command line,
 * creates the store and the reply machine, and starts Boot, whose steps start Timer1 and switch
 * the evaluation on. From then on, Timer1 supervises the link and the central server each second
 * and evaluates the schedules. SendMa passes end notices and replies to the hub every 10 ms while
 * the link is identified, and the link's data handler feeds end notices and editor commands into
 * the reply machine and the store.
 */
#include "scheduler/main/tmain.h"

#include "lib/basic/programs.h"
#include "lib/text/codepage.h"
#include "lib/text/convert.h"
#include "scheduler/protocol/end_notice.h"
#include "scheduler/protocol/schedule_command.h"

namespace vyr4::scheduler {

namespace {

constexpr char16_t kDefaultHost[] = u"127.0.0.1";
constexpr int kDefaultPort = 6162;
constexpr int kMaxMemoLines = 500;
constexpr int kTicksPerRound = 11;  // Timer1's counter goes 0..10
constexpr int kMissingFolderWaitMs = 5000;
constexpr int kServerGoneWaitMs = 1000;

}  // namespace

TMain::TMain(MainDeps deps)
    : host_(deps.host),
      clock_(deps.clock),
      processes_(deps.processes),
      args_(std::move(deps.args)),
      ovcon_(deps.loop, deps.clock) {
  form_.Boot.setOnTimer([this] { BootTimer(); });
  form_.Timer1.setOnTimer([this] { Timer1Timer(); });
  form_.SendMa.setOnTimer([this] { SendMaTimer(); });
  // CloseDelay fires once: it switches itself off before asking the form to close, so the request
  // is not repeated.
  form_.CloseDelay.setOnTimer([this] {
    form_.CloseDelay.setEnabled(false);
    form_.requestClose();
  });
  form_.setOnCloseRequest([this] { FormCloseQuery(); });
}

TMain::~TMain() = default;

void TMain::FormCreate() {
  // -1 marks every grid row as never written, so a schedule's first ShowState also writes its
  // number cell.
  shown_.fill(-1);
  evaluation_ = false;
}

std::u16string TMain::Arg(std::size_t index) const {
  return index < args_.size() ? args_[index] : std::u16string();
}

void TMain::FormActivate() {
  // Later activations change nothing; the store, the reply machine and the link handlers are made
  // only once.
  if (activated_) return;
  activated_ = true;
  host_.RestoreForm(form_);
  form_.Memo1.clear();
  Log(u"Start...");
  const std::u16string host = Arg(0).empty() ? kDefaultHost : Arg(0);
  // A port that is no number falls back to 6162; e.g. "abc" gives 6162, "7000" gives 7000.
  const int port = StrToIntDef(Arg(1), kDefaultPort);
  dataFolder_ = Arg(4);
  Log(u"Par5= " + dataFolder_);
  // Without a data folder no store is made and Boot is never started, so no timer reaches the
  // store.
  if (dataFolder_.empty()) {
    Log(u"Wrong Parameter3! -> Close");
    CloseAfter(kMissingFolderWaitMs);
    return;
  }
  if (dataFolder_.back() != u'/') dataFolder_ += u'/';
  store_ = std::make_unique<ScheduleStore>(uni2utf(dataFolder_), clock_,
                                           [this](const std::u16string& l) { Log(l); });
  // SendData's result tells the machine whether the message left; false keeps the reply pending.
  replies_ = std::make_unique<ReplyMachine>(
      *store_, clock_,
      [this](std::string_view text, std::uint16_t to) { return ovcon_.SendData(text, to); });

  TVyr4xOvConnect& link = ovcon_.OvConnect;
  link.OnConnectionAvailable = [this](TVyr4xOvConnect& c) { OnServerConnected(c); };
  link.OnDataAvailable = [this](TVyr4xOvConnect& c) { OnServerData(c); };
  link.OnError = [this](TVyr4xOvConnect& c) { OnServerError(c); };
  link.OnDisconnected = [this](TVyr4xOvConnect& c) { OnServerDisconnected(c); };
  ovcon_.SetClientType(kClientType);
  ovcon_.SetIsServer(true);
  ovcon_.SetHost(host);
  ovcon_.SetPort(port);
  ovcon_.LoginRefresh.setEnabled(false);  // the scheduler host sends no logins

  form_.setCaption(form_.caption() + u"   " + host_.Version());
  form_.Boot.setEnabled(true);
  form_.StringGrid1.setCell(0, 0, u"Schedule#");
  form_.StringGrid1.setCell(1, 0, u"State");
}

void TMain::BootTimer() {
  // Each Boot tick (1 s) takes one step: init, start Timer1, load the files, then switch the
  // evaluation on and stop Boot, so the first evaluation comes on the fourth tick. State 5 follows
  // 2 directly; any other value stops Boot with the evaluation off.
  switch (bootState_) {
    case 0:
      Log(u"Boot... init");
      evaluation_ = false;
      bootState_ = 1;
      break;
    case 1:
      Log(u"Boot... start host-connect");
      form_.Timer1.setEnabled(true);
      bootState_ = 2;
      break;
    case 2:
      Log(u"Boot... load schedules and holidays");
      LoadSchedules();
      bootState_ = 5;
      break;
    case 5:
      Log(u"Boot... end");
      form_.Boot.setEnabled(false);
      evaluation_ = true;
      bootState_ = 0;
      break;
    default:
      Log(u"Boot... ERROR");
      evaluation_ = false;
      form_.Boot.setEnabled(false);
      bootState_ = 0;
      break;
  }
}

void TMain::Timer1Timer() {
  // Timer1 stays off while this tick runs and is switched on only at its end, so the early return
  // for closing leaves it off.
  form_.Timer1.setEnabled(false);
  form_.Memo1.clearAbove(kMaxMemoLines);
  // Below 3 the link is not identified, and replies and end notices stop. On the tick where the
  // counter is 1, a half-open link is dropped or a closed one reconnected. The counter starts at
  // 0, so the first retry comes on the second tick and each next one eleven ticks later.
  if (ovcon_.OvConnect.Connected() < 3) {
    form_.CheckBox1.setChecked(false);
    form_.SendMa.setEnabled(false);
    if (tick_ == 1) {
      if (ovcon_.OvConnect.Connected() != 0) {
        ovcon_.Disconnect();  // connected but never identified
      } else {
        Log(u"Reconnect - 1...");
        ovcon_.Connect();
      }
    }
  } else {
    form_.CheckBox1.setChecked(true);
    form_.SendMa.setEnabled(true);
  }
  form_.CheckBox2.setChecked(false);
  if (evaluation_) EvaluateSchedules();
  // Without a running central server process the window closes one second later.
  if (findPrograms(processes_, kServerProgram).empty()) {
    Log(u"Ovano not present! -> Close");
    CloseAfter(kServerGoneWaitMs);
    return;  // the window closes; no further supervision
  }
  // The window is hidden once, after the first tick that found the central server running.
  if (!hidden_) {
    hidden_ = true;
    host_.HideWindow();
  }
  form_.Timer1.setEnabled(true);
  tick_ = (tick_ + 1) % kTicksPerRound;
}

void TMain::SendMaTimer() {
  // End notices go before the reply tick, so in one tick a let-go reaches the link ahead of a
  // reply.
  AnswerHubEnds();
  replies_->Tick();
}

void TMain::AnswerHubEnds() {
  // The request is cleared only when the link took it; until then the let-gos wait.
  if (askEnds_) askEnds_ = !ovcon_.SendEndNotice(0);
  if (askEnds_) return;  // the let-gos follow the request
  // Let-gos go in order and stop at the first the link refuses; e.g. with 5, 7, 9 waiting and 7
  // refused, only 5 is erased and 7, 9 are tried at the next tick.
  std::size_t told = 0;
  while (told < letGo_.size() && ovcon_.SendEndNotice(letGo_[told])) ++told;
  letGo_.erase(letGo_.begin(), letGo_.begin() + static_cast<std::ptrdiff_t>(told));
}

void TMain::CloseAfter(int ms) {
  // Boot, supervision and replies stop first, so nothing reconnects or evaluates during the wait.
  form_.Boot.setEnabled(false);
  form_.Timer1.setEnabled(false);
  form_.SendMa.setEnabled(false);
  form_.CloseDelay.setInterval(ms);
  form_.CloseDelay.setEnabled(true);
}

void TMain::FormCloseQuery() {
  // Only the first close request saves and quits; later ones return at once.
  if (closing_) return;
  closing_ = true;
  for (forms::Timer* timer : {&form_.Boot, &form_.Timer1, &form_.SendMa, &form_.CloseDelay})
    timer->setEnabled(false);
  host_.SaveForm(form_);
  // store_ is null when the command line named no data folder.
  if (store_) store_->CloseActiveFile();
  host_.Quit();
}

void TMain::LoadSchedules() {
  store_->LoadSchedules();
  ShowHolidays();
}

void TMain::HandleScheduleCommand(std::string_view text, int connection) {
  // Commands that arrive before a store exists are dropped.
  if (!store_) return;
  scheduler::HandleScheduleCommand(text, connection, *store_, *replies_,
                                   [this](const std::u16string& l) { Log(l); });
  ShowHolidays();
}

void TMain::ShowHolidays() {
  // Each list is redrawn only when its revision differs from the shown one; the initial maximum
  // makes the first call fill both. Lines are held as Windows-1252 bytes and converted for
  // display.
  const auto show = [](const HolidayList& list, forms::ListBox& box, std::uint64_t& shown) {
    if (list.revision() == shown) return;
    shown = list.revision();
    std::vector<std::u16string> items;
    items.reserve(list.size());
    for (const std::string& line : list.lines()) items.push_back(cp1252_to_utf16(line));
    box.setItems(std::move(items));
  };
  show(store_->recurring(), form_.ListBox1, shownHolidays_[0]);
  show(store_->variable(), form_.ListBox2, shownHolidays_[1]);
}

void TMain::OnServerConnected(TVyr4xOvConnect&) {
  Log(u"Connection-Available");
  form_.CheckBox1.setChecked(true);
  // The hub is to tell which requesters have gone, so their sequences end at once.
  askEnds_ = true;
  AnswerHubEnds();
}

void TMain::OnServerData(TVyr4xOvConnect& sender) {
  vyr4csdatamsg msg;
  for (;;) {
    // A negative result means nothing was read, 0 marks the last message, and any other value
    // means more follow.
    const int more = sender.getdata(msg);
    if (more < 0) return;
    // An end notice ends that requester's sequence and queues the same number to be let go of,
    // tried at once and otherwise at the next SendMa tick.
    if (const int ended = EndedRequester(msg, kClientType); ended != 0 && replies_) {
      replies_->End(ended);
      letGo_.push_back(static_cast<std::uint16_t>(ended));
      AnswerHubEnds();
    }
    // The host's own byte too: the hub's "sendok" comes with it.
    if (msg.msgtype == 3 && (msg.cltyp & 0x7F) == kClientType)
      HandleScheduleCommand(msg.data, msg.conid);
    if (more == 0) return;
  }
}

void TMain::OnServerError(TVyr4xOvConnect& sender) {
  Log(u"Connection-Error: " + utf2uni(std::to_string(sender.LastError())) + u" - " +
      sender.LastErrorText);
}

void TMain::OnServerDisconnected(TVyr4xOvConnect&) {
  Log(u"Connection1-Disconnected");
  form_.CheckBox1.setChecked(false);
  // With the link gone, every sequence and every queued let-go is dropped, and the request for
  // ends waits for the next connection.
  if (replies_) replies_->ForgetRequesters();
  letGo_.clear();  // the next link is told every end again
  askEnds_ = false;
}

void TMain::ShowState(int schedule, bool active) {
  const std::int8_t state = active ? 1 : 0;
  // The grid is written only on a change; e.g. a schedule that stays On writes nothing after its
  // first evaluation.
  if (shown_[schedule] == state) return;  // the grid holds it already
  // Row 0 holds the heads, so schedule 0 is row 1 with the number "1"; that cell is written only
  // the first time.
  if (shown_[schedule] < 0)
    form_.StringGrid1.setCell(0, schedule + 1, utf2uni(std::to_string(schedule + 1)));
  form_.StringGrid1.setCell(1, schedule + 1, active ? u"On" : u"Off");
  shown_[schedule] = state;
}

}  // namespace vyr4::scheduler
