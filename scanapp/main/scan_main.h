// TMain: the scan station's main window and the program around it. Creates the five forms in
// their order (the main window, the connection form OvCon, the value dialog, the options
// dialog, the database form) and runs the station: start-up, command line, settings file,
// language texts, keys, the user and options dialogs, the 1 s timers with the link and
// database indicators and the presence check of the product's main program, the hub link
// with the login answer and the station's rights, and the close.
//
// The station's rights come only from the user service's answer to its remembered login. A
// login that goes unanswered (it reached the hub while no user service was linked, or while
// the service was being restarted, as during the central server's start-up) is sent again
// every kLoginRetrySeconds while the link is identified, until an answer comes.
//
// The database is asked off the loop's thread (TSQL): while an answer is awaited the window
// draws, its timers fire and keys are taken; scans, clicks and tab changes that need the tabs'
// state wait in order and are handled once the answer is shown.
//
// A check-in whose save failed is kept until it is saved or cancelled: a carrier scan meanwhile
// is refused with a text naming the unsaved carrier, and so is what is scanned after it (it
// belongs to the refused carrier) until the check-in is saved or cancelled. A check-in whose
// save has an unknown outcome (its commit unanswered, its session not yet ended) is locked: every
// scan on its tab, cancel all and cancel last scan are refused with a text saying so, and the
// save is tried again (what is stored left out) every second the table is open, until the
// outcome is known; "Checkin!" tries it at once. The check-in and check-out tabs each keep their
// own carrier and sub-carrier. A check-out step whose outcome is unknown and the check-out
// scans not applied yet are kept on file as well (held_checkout.h): a start finds them, lists
// the scans and applies both once the table is open.
//
// The check-in on the tab is on file from its first scan (pending_checkin.h): a station closed,
// killed or cut from power lists it at its next start, and one whose save had begun is asked of
// the table first. A note the data folder cannot take (full, read-only) never stops a check-in
// or check-out: the station says once, on the data folder's line and the operator line, which
// folder and why, writes the note again every second until it can, and says when it could. A
// note that cannot be read at start is said, set aside in the folder "damaged" and not applied.
// A code longer than its
// column of the table is refused at the scan; a location or user name too long for its column
// refuses the check-in or check-out that would write it.
//
// Modal dialogs are continuations: the caller's remaining steps run when the dialog closes.
// When the main window closes while a dialog is open, the dialog closes without result and
// its caller's steps never run; the close runs once.
//
// Owns the forms and the shared basic-services component. Thread: the main loop's thread
// (socket events, timers, keys and every call).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/basic/vyr4x_basic.h"
#include "lib/hubclient/vyr4x_ovconnect.h"
#include "lib/ovcon/vyr4_ovano_connect.h"
#include "lib/time/clock.h"
#include "platform/forms/key_router.h"
#include "platform/loop/event_loop.h"
#include "platform/process/process.h"
#include "scanapp/db/sql_form.h"
#include "scanapp/dialogs/options_dialog.h"
#include "scanapp/dialogs/value_dialog.h"
#include "scanapp/main/held_checkout.h"
#include "scanapp/main/main_form.h"
#include "scanapp/main/pending_checkin.h"

namespace vyr4 {

struct ScanProgramDeps {
  plat::EventLoop& loop;
  const Clock& clock = systemClock();
  const ProcessList& processes = systemProcessList();
  std::vector<std::u16string> args;       // the command line after the program name
  std::function<void()> quit;             // ends the program's loop (status 0)
  std::u16string executablePath;          // empty: the running executable
  std::vector<window::Monitor> monitors;  // empty: the library's default monitor
};

class TMain {
 public:
  static constexpr std::uint32_t kRightOptions = 0x80;
  static constexpr std::uint32_t kRightScan = 0x100;
  static constexpr std::uint8_t kScanHostSender = 0x9C;
  static constexpr std::uint8_t kUsersHostSender = 0x94;
  static constexpr int kClientType = 28;
  static constexpr int kLoginRetrySeconds = 10;

  explicit TMain(ScanProgramDeps deps);
  virtual ~TMain();
  TMain(const TMain&) = delete;
  TMain& operator=(const TMain&) = delete;

  TMainForm& form() { return form_; }
  TVyr4xBasic& basic() { return basic_; }
  forms::KeyRouter& keyboard() { return keyboard_; }
  // The form timers the program drives (tests fire them by hand).
  std::vector<forms::Timer*> timers();
  // Headless: the operator messages (errors, the login answer, a check-in saved or not, why
  // the station closes) go here too, one line each; with a window they are only shown.
  void setOperatorEcho(std::function<void(const std::u16string&)> echo);

  // --- main window (start-up, keys, dialogs, timers, close) ---
  void FormCreate();
  void FormActivate();
  void FormKeyDown(int& key, forms::ShiftState shift);
  void FormKeyUp(int& key, forms::ShiftState shift);
  void FormMouseMove(forms::Control* sender, bool leftButton, int x, int y);
  void Image1Click();
  void Image2Click();
  void Image3Click();
  void ImageMouseEnter(forms::Image& image);
  void ImageMouseLeave(forms::Image& image);
  void Image5Click();
  // The user dialog; `then` runs after it closed (not when the window closed under it).
  void Button3Click(std::function<void()> then = {});
  void PageControl1Change();
  void SpinButton1DownClick() { resizePanel(-1); }
  void SpinButton1UpClick() { resizePanel(+1); }
  void Timer1Timer();
  void Timer2Timer();
  // Closes the main window: dialogs end without result, the settings are saved, "Action=Close"
  // is sent, the link ends and the program's loop stops, once the database's answer awaited
  // (a check-in's save, a check-out step) has come and been shown (within the database link's
  // time-outs; what is still unknown or not applied then is on file for the next start). Runs
  // once.
  void Close();
  void FormCloseQuery();

  // --- settings and texts ---
  void LoadSettings();
  void SaveSettings();
  // Every caption and the grid headers from the language texts (at start, then LoadSettings;
  // Shift+F1 switches the language and keeps the user, location and the rest as they are).
  void ApplyLanguage();
  void SetGridHeaders();
  void ShowCurrentScan();

  // --- hub link ---
  void OnServerConnected(TVyr4xOvConnect& sender);
  void OnServerData(TVyr4xOvConnect& sender);
  void OnServerError(TVyr4xOvConnect& sender);
  void OnServerDisconnected(TVyr4xOvConnect& sender);
  void ApplyGlobalParameters(const std::u16string& text);
  void ApplyLoginAnswer(const std::string& data);
  void ApplyUserRights(std::function<void()> then = {});
  void SendNewUser();
  void SendGlobalParameters();

  // An answer of the database is awaited, or actions wait for one.
  bool databaseWaiting() const { return dbWaiting_ || !waiting_.empty(); }

  // The scan routines of the check-in and check-out tabs.
  virtual void ProcessCheckinScan(const std::u16string& scan);
  virtual void ProcessCheckoutScan(const std::u16string& scan);

  // --- check-in tab ---
  void ResetCheckin();
  // Cancel all (`Button2`): `ResetCheckin`, refused while the outcome of a save is unknown.
  void CancelCheckin();
  // Cancel last scan; refused while the outcome of a save is unknown.
  void Button4Click();
  // Writes the check-in's rows in one transaction; only once they are stored the message is
  // sent and the list cleared. While it waits the tab says so. A failure keeps the list (see the
  // class comment), sends nothing and is shown until the next scan. After a commit whose answer
  // was lost, the next try stores only what is not stored yet.
  void Button1Click();
  // The outcome of the check-in's save is not known yet.
  bool checkinOutcomeUnknown() const { return outcomeUnknown_; }

  // --- check-out and data tabs ---
  // Shows the first n rows of the selection, completes the check-out when every row is dealt
  // with and reports the count; a selection without rows says that nothing matched. With
  // TSQL::kFailed (a change the server did not take) or TSQL::kUnknown (not known yet), or when
  // the completion fails, it shows the rows as last read and the failure and reports nothing.
  // The check-out scans not applied yet follow.
  void ShowCheckoutContents(int n);
  void AdvStringGrid2ButtonClick(int col, int row);
  void Button5Click();
  void TabSheet3Show() { Button6Click(); }
  void Button6Click() { showView(0); }
  void Button7Click() { showView(1); }
  void Button8Click() { showView(2); }
  void Button9Click() { showView(-1); }
  void ShowData(int n);
  void AdvStringGrid3ButtonClick(int col, int row);
  std::u16string StateText(std::int32_t state) const;

  // Fields (initial values set by FormCreate).
  bool secondLanguage = false;
  bool closing = false;
  std::int32_t stationMode = 0;
  std::uint64_t clientId = 0;
  std::int32_t carrierId = -1;
  std::uint32_t rights = 0;
  std::int32_t contentCount = 0;
  std::u16string location;
  std::u16string userName;
  std::u16string subCarrier;
  // The check-out tab's own carrier and sub-carrier.
  std::int32_t checkoutCarrier = -1;
  std::u16string checkoutSubCarrier;
  std::u16string carrierPrefix;
  std::u16string subCarrierPrefix;
  std::u16string contentPrefix;
  std::u16string connectionName;
  std::u16string hubHost;
  std::u16string dbPort;
  int reconnectCounter = 0;
  int stuckCounter = 0;
  // The check-out report last sent: number of contents dealt with and their carrier.
  int lastProcessedCount = 0;
  std::int32_t lastReportedCarrier = -1;

  static constexpr char16_t kCheckinFailedText[] = u"Database error: check-in not saved";
  static constexpr char16_t kCheckoutFailedText[] = u"Database error: check-out not saved";
  // The beginning of the refusal of a carrier scan while a check-in is unsaved (its carrier
  // follows) and of a text too long for its column (the column's width follows).
  static constexpr int kTextUnsaved = 714;
  static constexpr int kTextTooLong = 715;
  // A save whose outcome is not known yet; a save under way.
  static constexpr int kTextUnknown = 716;
  static constexpr int kTextSaving = 717;
  // A check-out scan that matched no open row; the check-out scans not applied yet.
  static constexpr int kTextNoMatch = 718;
  static constexpr int kTextUnapplied = 719;
  // A check-in saved, a check-out step of unknown outcome saved or not (its carrier follows).
  static constexpr int kTextSaved = 730;
  static constexpr int kTextCheckoutSaved = 731;
  static constexpr int kTextCheckoutNotSaved = 732;
  // Between what a check-out step of unknown outcome settled to and what the tab shows next.
  static constexpr char16_t kSettledSeparator[] = u" | ";
  // The database refuses a new link for its connection limit.
  static constexpr int kTextLinkRefused = 733;
  // What a connect found of the table (the column or the engine follows).
  static constexpr int kTextMissingColumn = 734;
  static constexpr int kTextNeedsValue = 735;
  static constexpr int kTextNoTransactions = 736;
  // The data folder cannot take a note (the folder and the reason follow); it can again (the
  // folder follows); a note of the last run that cannot be read, set aside (its name and where
  // it went follow).
  static constexpr int kTextNoteUnwritten = 740;
  static constexpr int kTextNoteWritten = 741;
  static constexpr int kTextNoteDamaged = 742;

 private:
  void Say(const std::u16string& line) const {
    if (echo_) echo_(line);
  }
  // The ini file is private to the user: it holds the database password.
  void protectSettingsFile();
  std::u16string text(int number) const { return basic_.gettext(number, secondLanguage); }
  void centrePanel();
  void resizePanel(int step);
  void keepLink();
  // One second of the login: an unanswered one goes out again (see the class comment).
  void keepLogin();
  void dispatch(const vyr4csdatamsg& msg);
  std::string clientIdText() const;
  std::u16string checkinHint() const;
  // The check-out and check-in rows' common image: location and user as the checker.
  vyr4tbhcontent checkoutImage() const;
  void fillCheckoutRow(int gridRow, const ContentRow& row);
  void fillDataRow(int gridRow, const ContentRow& row);
  void showView(int view);
  // Confirms the selection's row of the image's content, or every row with `all`.
  void confirmContents(vyr4tbhcontent image, bool all);
  // A check-out scan; `retried` for one kept because it was not applied.
  void checkoutScan(const std::u16string& scan, bool retried);
  // Marks the selection's rows (CheckoutContents), completes them, checks a row out by hand:
  // each, when its outcome is unknown, is kept as the step tried again once the table is open.
  // `redo` for such a step tried again: when it fails while its first try may still be stored
  // (the table out of reach, the old session not ended) it stays held; a scan's marking that
  // fails is listed as not applied.
  void markContents(vyr4tbhcontent image, bool confirm, bool all, bool redo = false);
  void completeCheckout(int dealt, std::int32_t carrier, double latestCheckout, bool redo = false);
  void manualCheckout(vyr4tbhcontent image, std::int64_t cnt, bool redo = false);
  // Holds `step` (with the selection and the view) as the step of unknown outcome; with
  // `unanswered` its own COMMIT went unanswered, and the session of that COMMIT is kept with it.
  void holdCheckoutStep(CheckoutStep step, bool unanswered);
  // The step about to be asked of the database, noted on file (with the scans not applied)
  // right before each of its COMMITs, with the session sending it and the rows it changes, so
  // that a station ended before its answer redoes it at its next start. Until the answer is
  // shown the file is the job's alone.
  TSQL::NoteChange noteCheckoutStep(CheckoutStep step);
  // A redone step came back failed while its first try may still be stored.
  bool redoStillOpen(bool redo, int result) const;
  // Tries the held step again; one from the file reads its selection (or view) first.
  void redoCheckout(const CheckoutStep& step);
  // A check-out scan typed: noted on file at once, handled in its turn.
  void typeCheckoutScan(const std::u16string& scan);
  // A line typed on the check-in tab: noted with the check-in at once, handled in its turn.
  void typeCheckinLine(const std::u16string& line);
  // A check-in or check-out report to the scan host: sent now, or, while the hub link is not
  // identified, kept in order and sent once it is again (`sendReportsDue`).
  void sendReport(const std::string& report);
  void sendReportsDue();
  void sendOrKeepReportsDue();  // those the link does not take kept on file
  // At the close: the reports due that neither the hub link nor the check-in note on file takes
  // end with this run, and are said with the data folder.
  void sayUnkeptReports();
  // The report of a check-in (of `carrier`, its `contents` stored) that settled stored (whole or
  // in part): the note brought up to date (with the report due in it while the hub link is
  // down), then sent as above, unless the note could not be and the file still holds any of
  // those contents, under save or listed as not saved; then a start would find them there,
  // stored, and report them, so the report waits (`reportsHeld_`) until a note is written (one
  // that holds it due, never a removal), and a station ended before that leaves it to the next
  // start.
  void reportSettled(const std::string& report, std::int32_t carrier,
                     const std::vector<std::u16string>& contents);
  // The lines of the last run that waited behind its check-in, handled once it is known, one
  // at a time in their turn (`replayNextLine`); those a check-in not saved would refuse wait
  // until it has left the tab (`resumeLinesOfLastRun`, after each action).
  void replayTypedLines();
  void replayNextLine();
  void resumeLinesOfLastRun();
  // Handles a typed line in its turn (taken out of the lines noted).
  std::function<void()> typedLineAction(const std::u16string& line);
  // The held step and the scans not applied (and those typed and not yet handled), on file
  // (written when they changed, removed when nothing is held); taken back at start.
  std::u16string heldCheckoutPath();
  void keepHeldCheckout();
  void restoreHeldCheckout();
  void showCheckout(int n);
  // A check-out scan not applied: kept (once) and listed on the tab until applied.
  void keepUnapplied(const std::u16string& scan, bool retried);
  void showUnapplied();
  // Once the table is open (timer): the step of unknown outcome again, else the first scan kept.
  void resolveCheckout();
  // Sends the check-out report when the number dealt with changed (see ShowCheckoutContents).
  void reportCheckout(int dealt, std::int32_t carrier, double latestCheckout);
  // The check-in's save (of `contents` contents, completed at `time`) came to `result`.
  void checkinOutcome(const SaveResult& result, double time, std::size_t contents);
  // Part of the check-in stored: reports it with `message` and keeps the rest as not saved.
  void keepUnstored(const std::vector<std::u16string>& stored, const std::string& message);
  // The contents `codes` leave the list (the others close up); the number left.
  int leaveOut(const std::vector<std::u16string>& codes);
  // A check-in listed from the last run is asked of the table (see `readBackListed_`) once it
  // is open, and before the operator saves or cancels it: what it holds of the same scans is
  // reported and leaves the list, then `then` runs (the operator's save or cancel) with what is
  // left. When the table cannot tell, the list stays and `then` is refused.
  void readBackListedCheckin(std::function<void()> then);
  void listedReadBack(const std::optional<std::vector<vyr4tbhcontent>>& stored,
                      const std::function<void()>& then);
  // The table just opened: a check-in listed from the last run is asked of it now.
  void readBackListedOnOpen();
  // The contents the check-in tab lists, in order.
  std::vector<std::u16string> listedCodes() const;
  // "Not known yet" with the carrier, and why it stays so when the server refuses new links.
  std::u16string unknownText(std::int32_t carrier) const;
  // A connect found `notice` on the table: said on both scanning tabs.
  void showTableNotice(const TableNotice& notice);
  // A held check-out step came back settled: said and logged with its carrier; the line.
  std::u16string settledLine(bool saved, std::int32_t carrier);
  // The carrier of the check-out selection (the tab's own when it holds no row).
  std::int32_t selectionCarrier() const;
  // The check-out tab's status line, behind what settled last.
  void setCheckoutStatus(const std::u16string& line);
  // The close's last steps: "Action=Close", the link's end, the loop's; once.
  void finishClose();
  // At the close, while the data folder does not take the check-out note: the scans not
  // applied would end with this run, so each is tried once more on the open table; true while
  // the close waits for that answer. What is still not on file then is said.
  bool applyUnkeptBeforeClose();
  // Likewise for the check-in on the tab while the check-in note on file does not hold it as a
  // start needs it: one the operator asked to save (not saved, or of unknown outcome) is saved
  // once more on the open table, unless the note holds another save of it, the close waiting
  // for the answer; what is still not kept then is said. A check-in only scanned is said.
  bool saveUnkeptCheckinBeforeClose();
  // A check-in with an unknown outcome is saved again once the table is open (timer), and one
  // listed from the last run is read back then.
  void resolveCheckin();
  // The check-in not known to be saved, on file for the next start (pending_checkin.h), with
  // the server session that may still commit it (noted right before each COMMIT); taken back
  // at start.
  std::u16string pendingFile();
  PendingCheckin pendingCheckin() const;
  void restorePendingCheckin();
  // The check-in on file as the tab holds it (written when it changed, removed when the tab
  // holds none); while its save runs the file is the job's.
  void keepPendingCheckin();
  void notePendingCheckin();  // the same, also while the save begins
  // Both notes brought up to date (after every action, answer and second).
  void keepNotes();
  // A note's write or removal: `written` a note written, `failed` neither written nor removed
  // (for `reason`). The data folder's trouble said once, and its end once.
  void noteWritten(const std::u16string& file, bool written, const std::string& reason,
                   bool failed);
  // A note of the last run that cannot be read: said and set aside.
  void noteDamaged(const std::u16string& file);
  // The refusal of a change to the check-in while its outcome is unknown; false when known.
  bool refusedWhileUnknown();
  // The refusal text when `value` is too long for `column`, else empty.
  std::u16string tooLongText(const char* column, const std::u16string& value) const;
  // The refusal text when the location or the user name is too long for its column.
  std::u16string checkerTooLong(const char* locationColumn, const char* nameColumn) const;
  std::u16string carrierText() const;
  // Takes out of the check-in's list the contents whose code or sub-carrier is too long for
  // its column (known once the table was opened); the refusal of the last one taken, else "".
  std::u16string dropTooLongContents();
  // The list without contents (one empty row); the carrier stays.
  void emptyContents();

  // Runs `action` now, or once the awaited answer is shown and the actions before it ran.
  void whenDatabaseFree(std::function<void()> action);
  // The station waits for the database; the call returned shows its answer with `show`, then
  // the actions that waited run (until one of them asks the database again).
  template <typename T>
  std::function<void(T)> awaitAnswer(std::function<void(T)> show) {
    dbWaiting_ = true;
    return [this, show = std::move(show)](T answer) {
      dbWaiting_ = false;
      if (std::exchange(stepNoting_, false)) {
        heldOnFile_.reset();  // what it noted is unknown
        const std::lock_guard<std::mutex> hold(typed_->lock);
        typed_->noted.reset();
        typed_->written.reset();
      }
      runGuarded([&] { show(answer); });
      keepNotes();
      runWaiting();
      if (closed_ && !dbWaiting_) finishClose();  // the close waited for this answer
    };
  }
  void runWaiting();
  // A failing action never stops the station.
  static void runGuarded(const std::function<void()>& action);

  ScanProgramDeps deps_;
  TVyr4xBasic basic_;
  // The five forms, in the order of creation.
  TMainForm form_;

 public:
  TOvCon OvCon;
  TVyrValue VyrValue;
  TScanOpt ScanOpt;
  TSQL SQL;

 private:
  forms::KeyRouter keyboard_{form_};
  bool activated_ = false;
  bool closed_ = false;
  bool closeFinished_ = false;
  std::vector<std::u16string> triedAtClose_;  // check-out scans tried once more at the close
  bool checkoutDoneAtClose_ = false;          // what is left of them said
  bool checkinTriedAtClose_ = false;          // the check-in on the tab too
  int hubPort_ = 6162;
  int presenceTicks_ = 0;    // counts 0..6
  int unansweredTicks_ = 0;  // identified seconds with the login unanswered
  std::uint32_t timerColor_ = TMainForm::kStationGreen;
  std::function<void(const std::u16string&)> echo_;
  std::deque<std::function<void()>> waiting_;  // actions waiting for the database's answer
  bool dbWaiting_ = false;                     // an answer of the database is awaited
  bool unsaved_ = false;         // the check-in's save failed; the list is kept for another
  bool carrierRefused_ = false;  // a carrier scan was refused for the unsaved check-in
  bool outcomeUnknown_ = false;  // a commit of this check-in went unanswered, not yet resolved
  bool savingCheckin_ = false;   // the check-in's save is under way
  // The check-in was listed from the last run's note as not saved. That note may be older than
  // a save the data folder did not let the last run record (read-only, full), so the table is
  // asked for the same scans (carrier, content, scan time) once it is open and before they are
  // written again or cancelled; what it holds is reported (that run held the report).
  bool readBackListed_ = false;
  // The check-out step whose outcome is unknown, tried again once the table is open; while it
  // is set the check-out scans wait in `unapplied_`.
  std::optional<CheckoutStep> pendingCheckout_;
  DbSession checkoutSession_;             // the session that may still commit that step
  std::deque<std::u16string> unapplied_;  // check-out scans not applied yet, in order
  std::optional<HeldCheckout> heldOnFile_{HeldCheckout{}};  // what the check-out file holds
  bool stepNoting_ = false;  // the database's job may note a check-out step on file
  // Check-out scans typed and not yet handled (waiting for the database's answer): on file
  // with the scans not applied, so that a station ended meanwhile applies them at its next
  // start. Shared with the job noting a step, which notes them with it.
  struct TypedScans {
    std::mutex lock;
    std::deque<std::u16string> checkin;            // lines typed on the check-in tab, likewise
    std::optional<PendingCheckin> checkinNoted;    // the check-in its save's job noted
    std::optional<PendingCheckin> checkinWritten;  // written with the lines while it saves
    std::deque<std::u16string> scans;
    std::optional<HeldCheckout> noted;    // what the job under way noted, without them
    std::optional<HeldCheckout> written;  // what was written with them while it runs
  };
  std::shared_ptr<TypedScans> typed_ = std::make_shared<TypedScans>();
  double checkinComplete_ = 0;  // the completion time of the try that may be stored
  std::u16string checkoutSettled_;  // what the last held check-out step came to
  DbSession checkinSession_;    // the session that may still commit the check-in's save
  // What the check-in file holds (a default check-in: no file); nothing: not known.
  std::optional<PendingCheckin> pendingOnFile_{PendingCheckin{}};
  bool noteTrouble_ = false;  // a note could not be written; said once until one is again
  bool notesTaken_ = false;   // the notes of the last run have been taken at start
  std::deque<std::u16string> linesOfLastRun_;  // typed lines of the last run, not yet handled
  std::deque<std::string> reportsDue_;  // reports the hub link did not take yet, in order
  std::deque<std::string> reportsHeld_;  // reports of check-ins the note may still hold under save
  bool replayQueued_ = false;         // the next of them waits among the actions
  bool linesWaitForCheckin_ = false;  // they wait for the check-in not saved to leave the tab
};

// Location, user name and prefixes: no ";" and no control characters (they travel inside
// parameter strings).
bool acceptableStationText(const std::u16string& text);

}  // namespace vyr4
