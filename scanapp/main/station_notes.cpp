// TMain: the station's notes in its data folder as a whole: the check-in on the tab kept on
// file as it changes, both notes written again every second while the folder cannot take them,
// the folder's trouble said once and its end once, and a note of the last run that cannot be
// read said and set aside.
#include <algorithm>
#include <mutex>
#include <utility>

#include "lib/text/convert.h"
#include "scanapp/main/scan_codes.h"
#include "scanapp/main/scan_main.h"

namespace vyr4 {

namespace {
constexpr char16_t kLog[] = u"Vyr4ScanApp";
}  // namespace

void TMain::keepNotes() {
  if (!notesTaken_) return;  // nothing is noted before the notes of the last run are taken
  keepPendingCheckin();
  keepHeldCheckout();
}

void TMain::keepPendingCheckin() {
  if (!savingCheckin_) {
    notePendingCheckin();
    return;
  }
  // The save's job notes the check-in (until it has, it is on file as before): the lines typed
  // meanwhile join it.
  const std::lock_guard<std::mutex> hold(typed_->lock);
  const std::optional<PendingCheckin> base =
      typed_->checkinNoted ? typed_->checkinNoted : pendingOnFile_;
  if (!base || typed_->checkin.empty()) return;
  PendingCheckin noted = *base;
  noted.typed.assign(linesOfLastRun_.begin(), linesOfLastRun_.end());
  noted.typed.insert(noted.typed.end(), typed_->checkin.begin(), typed_->checkin.end());
  if (noted == typed_->checkinWritten) return;
  std::string reason;
  const std::u16string file = pendingFile();
  const bool written = WritePendingCheckin(file, noted, &reason);
  if (written) typed_->checkinWritten = std::move(noted);
  noteWritten(file, written, reason, !written);
}

void TMain::typeCheckinLine(const std::u16string& line) {
  {
    const std::lock_guard<std::mutex> hold(typed_->lock);
    typed_->checkin.push_back(line);
  }
  keepPendingCheckin();  // on file before it waits its turn
  whenDatabaseFree(typedLineAction(line));
}

std::function<void()> TMain::typedLineAction(const std::u16string& line) {
  return [this, line] {
    {
      const std::lock_guard<std::mutex> hold(typed_->lock);
      const auto at = std::find(typed_->checkin.begin(), typed_->checkin.end(), line);
      if (at != typed_->checkin.end()) typed_->checkin.erase(at);
    }
    ProcessCheckinScan(line);
  };
}

void TMain::replayTypedLines() {
  // In their order, before what was typed in this run; on file until handled.
  if (linesOfLastRun_.empty() || replayQueued_) return;
  replayQueued_ = true;
  waiting_.push_front([this] { replayNextLine(); });
  runWaiting();
}

void TMain::replayNextLine() {
  replayQueued_ = false;
  if (linesOfLastRun_.empty()) return;
  const std::u16string line = linesOfLastRun_.front();
  if (unsaved_ && !carrierPrefix.empty() && (carrierRefused_ || beginsWith(line, carrierPrefix))) {
    // Typed behind a check-in that is not saved: refused now, they would vanish unseen. They
    // wait on file until that check-in is saved or cancelled.
    if (!linesWaitForCheckin_) {
      linesWaitForCheckin_ = true;
      const std::u16string said = utf2uni(std::to_string(linesOfLastRun_.size())) +
                                  u" lines scanned before the restart wait until carrier " +
                                  carrierText() + u" is checked in or cancelled";
      basic_.logfile(kLog, said);
      Say(said);
    }
    return;
  }
  linesWaitForCheckin_ = false;
  linesOfLastRun_.pop_front();
  ProcessCheckinScan(line);
  if (!linesOfLastRun_.empty()) {
    replayQueued_ = true;
    waiting_.push_front([this] { replayNextLine(); });
    return;
  }
  if (contentCount > 0 && !unsaved_ && !savingCheckin_ && !outcomeUnknown_) {
    // A check-in scanned before the restart and never saved is kept like one listed at a
    // start: a carrier scan does not discard it.
    unsaved_ = true;
    const std::u16string said = text(kTextUnsaved) + u" " + carrierText();
    form_.Label12.setText(said);
    basic_.logfile(kLog, u"Check-in of carrier " + carrierText() +
                             u" scanned before the restart: not saved, listed (" +
                             utf2uni(std::to_string(contentCount)) + u" contents)");
    Say(said);
  }
}

void TMain::resumeLinesOfLastRun() {
  if (!linesWaitForCheckin_ || unsaved_ || replayQueued_) return;
  replayQueued_ = true;
  waiting_.push_front([this] { replayNextLine(); });
}

void TMain::notePendingCheckin() {
  const PendingCheckin pending = pendingCheckin();
  if (pendingOnFile_ && pending == *pendingOnFile_) return;
  const std::u16string file = pendingFile();
  std::string reason;
  const bool removal = pending == PendingCheckin{};
  const bool written =
      removal ? RemovePendingCheckin(file, &reason) : WritePendingCheckin(file, pending, &reason);
  if (written) {
    pendingOnFile_ = pending;
    // The note that held their check-ins is replaced by this one, which holds them due: sent as
    // any other now.
    reportsDue_.insert(reportsDue_.end(), reportsHeld_.begin(), reportsHeld_.end());
    reportsHeld_.clear();
    const std::size_t due = reportsDue_.size();
    sendReportsDue();
    noteWritten(file, !removal, reason, false);
    // The reports sent leave the note at once: a close may follow, and a start would send them
    // again.
    if (reportsDue_.size() < due) notePendingCheckin();
    return;
  }
  pendingOnFile_.reset();  // written again at the next action or second
  noteWritten(file, false, reason, true);
}

void TMain::noteWritten(const std::u16string& file, bool written, const std::string& reason,
                        bool failed) {
  const std::u16string folder = basic_.inidir();
  if (failed) {
    if (noteTrouble_) return;
    noteTrouble_ = true;
    const std::u16string name = file.substr(std::min(file.size(), folder.size()));
    const std::u16string line =
        text(kTextNoteUnwritten) + u" " + folder + u" (" + name + u": " + utf2uni(reason) + u")";
    form_.Label18.setText(line);
    basic_.logfile(kLog, line);
    Say(line);
    return;
  }
  // The trouble ends once a note was written (a removal works on a full disk too) and both
  // are on file as the station holds them.
  if (!written || !noteTrouble_ || !pendingOnFile_ || !heldOnFile_) return;
  noteTrouble_ = false;
  const std::u16string line = text(kTextNoteWritten) + u" " + folder;
  form_.Label18.setText(u"");
  basic_.logfile(kLog, line);
  Say(line);
}

void TMain::noteDamaged(const std::u16string& file) {
  const std::optional<std::u16string> aside = setStationFileAside(file);
  const std::u16string line =
      text(kTextNoteDamaged) + u" " + file + (aside ? u" -> " + *aside : std::u16string(u" -> ?"));
  form_.Label18.setText(line);
  basic_.logfile(kLog, line);
  Say(line);
}

}  // namespace vyr4
