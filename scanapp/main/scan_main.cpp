/*
 * Runs the scan station's main window. The constructor connects form events, the dialogs and the
 * database form to TMain's handlers, and FormActivate reads the command line, languages, settings
 * and the last run's notes before it connects to the hub. Scans, tab buttons and grid clicks go
 * through whenDatabaseFree. That queue keeps them in order while a database answer is awaited
 * (dbWaiting_) and runs them one by one, writing the notes after each. Timer1Timer drives the hub
 * link, the login retry, the indicators, the pending check-in and check-out and the presence check
 * of Kelvo4.exe. Close waits for an awaited answer, and finishClose ends the program once.
 */
#include "scanapp/main/scan_main.h"

#include <algorithm>
#include <utility>

#include "lib/text/convert.h"
#include "scanapp/main/link_keeping.h"

namespace vyr4 {

namespace {
// Numbers of the language texts for the user dialog's label and buttons, looked up through text().
constexpr int kTextUserLabel = 710;
constexpr int kTextOk = 15;
constexpr int kTextCancel = 14;
// Width limits of Panel1 in resizePanel, so a width of 500 stepped up by one stays 500.
constexpr int kPanelMin = 200;
constexpr int kPanelMax = 500;
}  // namespace

// An empty text passes, because none_of over no characters is true; u"Hall;2" fails on its ';',
// and so does any character below 0x20 or 0x7F.
bool acceptableStationText(const std::u16string& text) {
  return std::none_of(text.begin(), text.end(),
                      [](char16_t c) { return c == u';' || c < 0x20 || c == 0x7F; });
}

// deps_ is declared first, so it is moved in before OvCon, ScanOpt and SQL are built, and they
// take the loop and clock from deps_ rather than from the moved-from argument.
TMain::TMain(ScanProgramDeps deps)
    : deps_(std::move(deps)),
      OvCon(deps_.loop, deps_.clock),
      ScanOpt(basic_, [this] { OvCon.MarkActivity(); }),
      SQL(basic_, deps_.clock, deps_.loop) {
  basic_.setClock(deps_.clock);
  basic_.setProcessList(deps_.processes);
  // An empty path or monitor list leaves basic_'s own default in place.
  if (!deps_.executablePath.empty()) basic_.setExecutablePath(deps_.executablePath);
  if (!deps_.monitors.empty()) basic_.setMonitors(deps_.monitors);
  // Both dialogs take keys through the router and are centred on the main window.
  keyboard_.add(VyrValue);
  VyrValue.setOwner(form_, forms::Position::kOwnerCentre);
  keyboard_.add(ScanOpt);
  ScanOpt.setOwner(form_, forms::Position::kOwnerCentreFirst);

  TMainForm& f = form_;
  f.setOnKeyDown([this](int& key, forms::ShiftState shift) { FormKeyDown(key, shift); });
  f.setOnKeyUp([this](int& key, forms::ShiftState shift) { FormKeyUp(key, shift); });
  f.setOnMouseMove([this](forms::Control* sender, bool left, int x, int y) {
    FormMouseMove(sender, left, x, y);
  });
  f.setOnCloseRequest([this] { Close(); });
  f.Image1.setOnClick([this] { Image1Click(); });
  f.Image2.setOnClick([this] { Image2Click(); });
  f.Image3.setOnClick([this] { Image3Click(); });
  // Image3 and Image4 are one maximize/restore button, and Image3Click shows only the one that
  // fits the window state.
  f.Image4.setOnClick([this] { Image3Click(); });
  f.Image5.setOnClick([this] { Image5Click(); });
  for (forms::Image* image : {&f.Image1, &f.Image2, &f.Image3, &f.Image4, &f.Image5}) {
    // Each image's pointer is captured by value, so every lambda keeps its own image rather than
    // the loop variable.
    image->setOnMouseEnter([this, image] { ImageMouseEnter(*image); });
    image->setOnMouseLeave([this, image] { ImageMouseLeave(*image); });
  }
  f.Button3.setOnClick([this] { Button3Click(); });
  // The tabs' buttons act in their turn with the scans.
  const auto inTurn = [this](void (TMain::*click)()) {
    return [this, click] { whenDatabaseFree([this, click] { (this->*click)(); }); };
  };
  f.Button1.setOnClick(inTurn(&TMain::Button1Click));
  f.Button2.setOnClick(inTurn(&TMain::CancelCheckin));
  f.Button4.setOnClick(inTurn(&TMain::Button4Click));
  f.Button5.setOnClick(inTurn(&TMain::Button5Click));
  f.Button6.setOnClick(inTurn(&TMain::Button6Click));
  f.Button7.setOnClick(inTurn(&TMain::Button7Click));
  f.Button8.setOnClick(inTurn(&TMain::Button8Click));
  f.Button9.setOnClick(inTurn(&TMain::Button9Click));
  f.AdvStringGrid2.setOnButtonClick([this](int col, int row) {
    whenDatabaseFree([this, col, row] { AdvStringGrid2ButtonClick(col, row); });
  });
  f.AdvStringGrid3.setOnButtonClick([this](int col, int row) {
    whenDatabaseFree([this, col, row] { AdvStringGrid3ButtonClick(col, row); });
  });
  // Called whenever SQL's link state changes, so the database checkbox follows it without waiting
  // for the timer.
  SQL.setOnStateChange([this] {
    form_.CheckBox1.setChecked(SQL.IsConnected());
    // What keeps an outcome unknown may have changed (a link refused for the server's limit).
    if (outcomeUnknown_ && !savingCheckin_) form_.Label12.setText(unknownText(carrierId));
  });
  SQL.setOnTableNotice([this](const TableNotice& notice) { showTableNotice(notice); });
  f.PageControl1.setOnChange([this] { PageControl1Change(); });
  f.SpinButton1.setOnUpClick([this] { SpinButton1UpClick(); });
  f.SpinButton1.setOnDownClick([this] { SpinButton1DownClick(); });
  f.Timer1.setOnTimer([this] { Timer1Timer(); });
  f.Timer2.setOnTimer([this] { Timer2Timer(); });
  // Runs after the wiring, so the fields start at these values whatever the handlers above set up.
  FormCreate();
}

TMain::~TMain() = default;

std::vector<forms::Timer*> TMain::timers() {
  // Five timers from three forms: the main window's two, the value dialog's two and the connection
  // form's login refresh.
  return {&form_.Timer1, &form_.Timer2, &VyrValue.Timer1, &VyrValue.Timer2, &OvCon.LoginRefresh};
}

void TMain::setOperatorEcho(std::function<void(const std::u16string&)> echo) {
  // The copy comes first because the original is then moved into SQL, so both this class and SQL
  // echo the same lines.
  echo_ = echo;
  SQL.setOperatorEcho(std::move(echo));
}

void TMain::FormCreate() {
  secondLanguage = false;
  closing = false;
  stationMode = 0;
  // clientId comes from basic_; the other fields get their start values, with "---" shown for
  // location and user until settings or the user dialog replace them.
  clientId = basic_.calcid();
  carrierId = -1;
  checkoutCarrier = -1;
  checkoutSubCarrier.clear();
  rights = 0;
  contentCount = 0;
  location = u"---";
  userName = u"---";
  subCarrier.clear();
  carrierPrefix = u"STS";
  subCarrierPrefix = u"BAG";
  contentPrefix.clear();
  connectionName.clear();
  hubHost.clear();
  dbPort.clear();
}

void TMain::FormActivate() {
  // The start-up runs only on the first activation, however often the window is activated again.
  if (activated_) return;
  activated_ = true;
  basic_.restoreform(form_);
  basic_.restoreform(ScanOpt);
  form_.setWindowState(forms::WindowState::kNormal);

  const auto arg = [this](std::size_t i) {
    // A missing argument reads as empty, so with no command line the host falls back to 127.0.0.1.
    return i < deps_.args.size() ? deps_.args[i] : std::u16string();
  };
  hubHost = arg(0).empty() ? u"127.0.0.1" : arg(0);
  hubPort_ = StrToIntDef(arg(1), 6162);
  const int firstLanguage = StrToIntDef(arg(2), 0);
  const int secondLanguageNumber = StrToIntDef(arg(3), 0);
  // The casts keep only the low 8 bits, so a language number of 256 arrives as 0.
  basic_.loadlang(static_cast<std::uint8_t>(firstLanguage),
                  static_cast<std::uint8_t>(secondLanguageNumber));
  stationMode = StrToIntDef(arg(4), 0);

  form_.setColor(TMainForm::kStationGreen);
  ApplyLanguage();
  LoadSettings();
  // Both notes are read back before notesTaken_ is set. Typed lines of the last run are replayed
  // here only when no check-in save has an unknown outcome.
  restoreHeldCheckout();
  restorePendingCheckin();
  notesTaken_ = true;
  if (!outcomeUnknown_) replayTypedLines();

  OvCon.SetAppName(u"ScanApp");
  // The handlers are set before Connect so that no event of the first connection goes unhandled.
  OvCon.OvConnect.OnConnectionAvailable = [this](TVyr4xOvConnect& c) { OnServerConnected(c); };
  OvCon.OvConnect.OnDataAvailable = [this](TVyr4xOvConnect& c) { OnServerData(c); };
  OvCon.OvConnect.OnError = [this](TVyr4xOvConnect& c) { OnServerError(c); };
  OvCon.OvConnect.OnDisconnected = [this](TVyr4xOvConnect& c) { OnServerDisconnected(c); };
  OvCon.SetClientType(kClientType);
  OvCon.SetIsServer(false);
  OvCon.SetHost(hubHost);
  OvCon.SetPort(hubPort_);
  OvCon.Connect();
  OvCon.MarkActivity();

  // The user dialog opens first; once it closes, the tab-dependent panel is set and centred.
  Button3Click([this] {
    PageControl1Change();
    centrePanel();
  });
}

void TMain::FormKeyDown(int& key, forms::ShiftState shift) {
  if (key == forms::key::kReturn) {
    const std::u16string scan = form_.Edit1.text();
    // Scans are taken only with the kRightScan bit (0x100), but Edit1 is emptied either way.
    if ((rights & kRightScan) != 0) {
      // On the tab it was scanned on, in its turn; the field is emptied at once.
      const int tab = form_.PageControl1.activeSheet();
      if (tab == TMainForm::kCheckoutTab && !scan.empty()) {
        typeCheckoutScan(scan);
      } else if (tab == TMainForm::kCheckinTab && !scan.empty()) {
        typeCheckinLine(scan);
      } else {
        // An empty scan, or a scan on any other tab, is queued behind the database.
        whenDatabaseFree([this, tab, scan] {
          if (tab == TMainForm::kCheckinTab) ProcessCheckinScan(scan);
          if (tab == TMainForm::kCheckoutTab) ProcessCheckoutScan(scan);
        });
      }
    }
    form_.Edit1.setText(u"");
  } else if (key == forms::key::kF1 && shift.shift) {
    // Setting key to 0 swallows Shift+F1 after it switches the language.
    key = 0;
    secondLanguage = !secondLanguage;
    ApplyLanguage();
  }
  // Focus goes back to Edit1 after every key, so the next scan lands there.
  form_.setFocus(&form_.Edit1);
}

void TMain::FormKeyUp(int&, forms::ShiftState) {
  form_.setFocus(&form_.Edit1);
}

void TMain::FormMouseMove(forms::Control* sender, bool leftButton, int x, int y) {
  basic_.FormMoveSize(form_, sender == nullptr, leftButton, x, y);
  // Any mouse move over the window counts as activity on the hub connection.
  OvCon.MarkActivity();
}

void TMain::Image1Click() {
  Close();
}

void TMain::Image2Click() {
  form_.setWindowState(forms::WindowState::kMinimized);
}

void TMain::Image3Click() {
  if (form_.windowState() == forms::WindowState::kMaximized) {
    basic_.restoreform(form_);
  } else {
    basic_.maximizeform(form_);
  }
  // Visibility is read from the state after the change, so the button pair matches what the window
  // really did.
  const bool maximized = form_.windowState() == forms::WindowState::kMaximized;
  form_.Image3.setVisible(!maximized);
  form_.Image4.setVisible(maximized);
}

void TMain::ImageMouseEnter(forms::Image& image) {
  image.setTransparent(false);
  form_.setCursor(forms::Cursor::kDefault);
  // Hovering either half of the maximize/restore pair highlights both.
  if (&image == &form_.Image3 || &image == &form_.Image4) {
    form_.Image3.setTransparent(false);
    form_.Image4.setTransparent(false);
  }
  OvCon.MarkActivity();
}

void TMain::ImageMouseLeave(forms::Image& image) {
  image.setTransparent(true);
  if (&image == &form_.Image3 || &image == &form_.Image4) {
    form_.Image3.setTransparent(true);
    form_.Image4.setTransparent(true);
  }
  OvCon.MarkActivity();
}

void TMain::Image5Click() {
  // Only the kRightOptions bit (0x80) opens the options dialog.
  if ((rights & kRightOptions) == 0) return;  // only a login with the options right
  ScanOpt.SetLocation(location);
  ScanOpt.SetCarrierPrefix(carrierPrefix);
  ScanOpt.SetSubCarrierPrefix(subCarrierPrefix);
  ScanOpt.SetContentPrefix(contentPrefix);
  ScanOpt.ShowModal([this] {
    if (ScanOpt.GetResult() == 1) {
      const std::u16string values[] = {ScanOpt.GetLocation(), ScanOpt.GetCarrierPrefix(),
                                       ScanOpt.GetSubCarrierPrefix(), ScanOpt.GetContentPrefix()};
      // A value with ";" or a control character would cut the parameter string it travels in:
      // then nothing is taken and nothing is sent.
      if (std::all_of(std::begin(values), std::end(values), acceptableStationText)) {
        location = values[0];
        carrierPrefix = values[1];
        subCarrierPrefix = values[2];
        contentPrefix = values[3];
        SendGlobalParameters();
      }
    }
    ShowCurrentScan();
  });
}

void TMain::Button3Click(std::function<void()> then) {
  VyrValue.SetColor(TMainForm::kStationGreen);
  VyrValue.Show(text(kTextUserLabel), text(kTextOk), u"", text(kTextCancel), userName,
                [this, then = std::move(then)] {
                  int result = 0;
                  std::u16string name;
                  VyrValue.GetValue(result, name);
                  // The name is taken and sent only on result 1, when it differs from the current
                  // one and passes acceptableStationText; Label3 is refreshed in every case before
                  // `then` runs.
                  if (result == 1 && name != userName && acceptableStationText(name)) {
                    userName = name;
                    SendNewUser();
                  }
                  form_.Label3.setText(userName);
                  if (then) then();
                });
}

void TMain::PageControl1Change() {
  // Panel1 shows only on the check-in tab. The data tab's load is queued like the other database
  // actions.
  form_.Panel1.setVisible(form_.PageControl1.activeSheet() == TMainForm::kCheckinTab);
  form_.Label14.setText(u"---");
  if (form_.PageControl1.activeSheet() == TMainForm::kDataTab)
    whenDatabaseFree([this] { TabSheet3Show(); });
}

void TMain::whenDatabaseFree(std::function<void()> action) {
  // The action is appended first, so it runs after every action already waiting.
  waiting_.push_back(std::move(action));
  runWaiting();
}

void TMain::runWaiting() {
  // The loop stops as soon as an action starts a database request (dbWaiting_), and the rest wait
  // for awaitAnswer's callback, which calls runWaiting again.
  while (!dbWaiting_ && !waiting_.empty()) {
    // The action is moved out before pop_front, because popping destroys the element.
    const std::function<void()> action = std::move(waiting_.front());
    waiting_.pop_front();
    runGuarded(action);
    resumeLinesOfLastRun();
    keepNotes();  // what the action changed is on file before the next
  }
}

// Every exception is caught and dropped, so a failing action still lets the queue and notes
// continue.
void TMain::runGuarded(const std::function<void()>& action) {
  try {
    action();
  } catch (...) {
    // A failing scan or click never stops the station.
  }
}

void TMain::centrePanel() {
  forms::Bounds panel = form_.Panel1.bounds();
  // With a form 800 wide and a panel 300 wide, the panel's left is 250; a spin button 20 wide then
  // sits at 526, and Image6 spans from 254 with a width of 268.
  panel.left = form_.bounds().width / 2 - panel.width / 2;
  form_.Panel1.setBounds(panel);
  forms::Bounds spin = form_.SpinButton1.bounds();
  spin.left = panel.left + panel.width - spin.width - 4;
  form_.SpinButton1.setBounds(spin);
  forms::Bounds picture = form_.Image6.bounds();
  picture.left = panel.left + 4;
  picture.width = spin.left - picture.left - 4;
  form_.Image6.setBounds(picture);
}

void TMain::resizePanel(int step) {
  forms::Bounds panel = form_.Panel1.bounds();
  panel.width = std::clamp(panel.width + step, kPanelMin, kPanelMax);
  form_.Panel1.setBounds(panel);
  centrePanel();
}

void TMain::Timer1Timer() {
  form_.Label6.setText(basic_.ZeitString_std(deps_.clock.now()));
  std::uint32_t color = TMainForm::kStationGreen;
  // A state of 3 counts as identified; otherwise the radio button is cleared and the window turns
  // red.
  const bool identified = OvCon.OvConnect.Connected() == 3;
  keepLink();
  keepLogin();
  if (identified) {
    form_.RadioButton1.setChecked(true);
  } else {
    form_.RadioButton1.setChecked(false);
    color = TMainForm::kLinkDownRed;
  }
  keepNotes();  // written again as soon as the data folder takes it
  resolveCheckin();
  resolveCheckout();
  SQL.KeepAlive();
  form_.CheckBox1.setChecked(SQL.IsConnected());
  // The form's colour is set only when it changes, not on every tick.
  if (color != timerColor_) {
    timerColor_ = color;
    form_.setColor(color);
  }
  // Counts 1 to 7; on the seventh tick the counter resets and Kelvo4.exe is checked, so the check
  // runs once every seven ticks.
  if (++presenceTicks_ >= 7) {
    presenceTicks_ = 0;
    form_.Label14.setText(u"---");
    if (basic_.CheckApplicationRun(u"Kelvo4.exe") == 0) {
      Say(u"Kelvo4 is not running: the scan station closes");
      Close();
    }
  }
}

void TMain::keepLink() {
  const LinkSteps steps = keepLinkStep(OvCon.OvConnect.Connected(), reconnectCounter, stuckCounter);
  // Disconnect comes before connect, so a step that asks for both drops the link and reopens it in
  // the same tick.
  if (steps.disconnect) OvCon.Disconnect();
  if (steps.connect) OvCon.Connect();
}

void TMain::keepLogin() {
  // Leaving the identified state or getting an answer restarts the count, so only consecutive
  // identified ticks count.
  if (!OvCon.loginPending() || OvCon.OvConnect.Connected() != 3) {
    unansweredTicks_ = 0;
    return;
  }
  // On the tenth such tick the login is sent again, if basic_ holds a current one, and the count
  // starts over.
  if (++unansweredTicks_ < kLoginRetrySeconds) return;
  unansweredTicks_ = 0;
  std::u16string name;
  std::uint32_t digest = 0;
  if (basic_.getaktlogin(name, digest)) (void)OvCon.SendLogin(name, digest);
}

void TMain::Timer2Timer() {
  // Focus is not taken from the value dialog while it is shown.
  if (!VyrValue.visible()) form_.setFocus(&form_.Edit1);
}

void TMain::Close() {
  if (closed_) return;
  closed_ = true;
  // The dialogs end without result, so their continuations never run.
  VyrValue.AbandonModal();
  ScanOpt.AbandonModal();
  // The close is resumed by awaitAnswer's callback, which calls finishClose once no answer is
  // awaited.
  if (dbWaiting_) {
    // The answer (a check-in saved and its report, a check-out step's outcome kept on file)
    // comes first, then the close ends.
    basic_.logfile(u"Vyr4ScanApp", u"Closing: waiting for the database's answer");
    return;
  }
  finishClose();
}

void TMain::finishClose() {
  if (closeFinished_) return;
  // Both steps may start a database request and return true; its answer calls finishClose again,
  // and closeFinished_ is set only once neither starts one.
  if (applyUnkeptBeforeClose()) return;  // its answer finishes the close
  if (saveUnkeptCheckinBeforeClose()) return;
  closeFinished_ = true;
  // A note the data folder refused since the last second (a saved check-in's, left on file as
  // not saved) is brought up to date now that the folder may take it.
  keepNotes();
  sayUnkeptReports();
  FormCloseQuery();
  if (deps_.quit) deps_.quit();
}

void TMain::FormCloseQuery() {
  // The settings are saved before the close activity is sent and the link dropped; the result of
  // SendActivity is ignored.
  SaveSettings();
  closing = true;
  (void)OvCon.SendActivity(u"Action=Close");
  OvCon.Disconnect();
}

}  // namespace vyr4
