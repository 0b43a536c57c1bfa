// TMain: the check-in tab. A carrier scan starts a check-in, a sub-carrier scan applies to
// the contents scanned after it, contents are listed once each; completing writes one row per
// content in one transaction and, once the rows are stored, reports the check-in to the scan
// host. A check-in whose save failed stays until it is saved or cancelled; one whose outcome is
// not known yet stays locked (nothing scanned, removed or cancelled) and is saved again, with
// what is stored left out, as soon as the database answers.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "lib/ini/ini_values.h"
#include "lib/text/convert.h"
#include "scanapp/main/pending_checkin.h"
#include "scanapp/main/scan_codes.h"
#include "scanapp/main/scan_main.h"

namespace vyr4 {

namespace {
constexpr int kCodeColumn = 3;
constexpr int kSubCarrierColumn = 2;
constexpr int kTimeColumn = 1;
}  // namespace

void TMain::ProcessCheckinScan(const std::u16string& scan) {
  TMainForm& f = form_;
  f.Label12.setText(checkinHint());  // a failure shown stays until the next scan
  if (carrierPrefix.empty()) return;
  if (beginsWith(scan, u"Checkin!")) {
    Button1Click();
    return;
  }
  if (refusedWhileUnknown()) return;
  // The unsaved check-in is never discarded by a scan: it is saved or cancelled first. What
  // is scanned after a refused carrier belongs to that carrier: refused with it.
  const bool carrierScan = beginsWith(scan, carrierPrefix);
  if (unsaved_ && (carrierScan || carrierRefused_)) {
    carrierRefused_ = true;
    const std::u16string refusal = text(kTextUnsaved) + u" " + carrierText();
    f.Label12.setText(refusal);
    Say(refusal);
    return;
  }
  if (carrierScan) {
    ResetCheckin();
    carrierId = carrierFromCode(scan, carrierPrefix);
    f.Label8.setText(hexDigits(static_cast<std::uint32_t>(carrierId), 4));
    return;
  }
  if (carrierId == -1) return;
  // A code its column cannot hold is refused here, not by the save of the whole carrier.
  const auto refusedTooLong = [&](const char* column) {
    const std::u16string refusal = tooLongText(column, scan);
    if (refusal.empty()) return false;
    f.Label12.setText(refusal);
    Say(refusal);
    return true;
  };
  if (!subCarrierPrefix.empty() && beginsWith(scan, subCarrierPrefix)) {
    if (refusedTooLong("SubCarrierID")) return;
    subCarrier = scan;
    f.Label10.setText(subCarrier);
    return;
  }
  if (!contentPrefix.empty() && !beginsWith(scan, contentPrefix)) return;
  forms::Grid& grid = f.AdvStringGrid1;
  for (int row = 1; row <= contentCount; ++row) {
    if (grid.cell(kCodeColumn, row) == scan) return;  // listed once
  }
  if (refusedTooLong("ContentID")) return;
  ++contentCount;
  grid.setRowCount(contentCount + 1);
  grid.setCell(0, contentCount, utf2uni(std::to_string(contentCount)));
  grid.setCell(kTimeColumn, contentCount, basic_.ZeitString_std(deps_.clock.now()));
  grid.setCell(kSubCarrierColumn, contentCount, subCarrier);
  grid.setCell(kCodeColumn, contentCount, scan);
}

std::u16string TMain::unknownText(std::int32_t carrier) const {
  std::u16string line =
      text(kTextUnknown) + u" " + hexDigits(static_cast<std::uint32_t>(carrier), 4);
  // The session that may still commit is ended on a new link; a server at its connection
  // limit refuses that link until the old session leaves on its own.
  if (SQL.linkRefused()) line += u" - " + text(kTextLinkRefused);
  return line;
}

bool TMain::refusedWhileUnknown() {
  if (!outcomeUnknown_) return false;
  const std::u16string refusal = unknownText(carrierId);
  form_.Label12.setText(refusal);
  Say(refusal);
  return true;
}

void TMain::CancelCheckin() {
  if (refusedWhileUnknown()) return;
  // What the table holds of a check-in listed from the last run is reported, not cancelled.
  if (readBackListed_) {
    readBackListedCheckin([this] { CancelCheckin(); });
    return;
  }
  ResetCheckin();
}

void TMain::ResetCheckin() {
  unsaved_ = false;
  readBackListed_ = false;
  carrierRefused_ = false;
  outcomeUnknown_ = false;
  carrierId = -1;
  subCarrier.clear();
  contentCount = 0;
  form_.Label8.setText(u"---");
  form_.Label10.setText(u"---");
  forms::Grid& grid = form_.AdvStringGrid1;
  grid.setRowCount(0);
  grid.setRowCount(2);
  SetGridHeaders();
}

void TMain::Button4Click() {
  if (refusedWhileUnknown()) return;
  if (readBackListed_) {
    readBackListedCheckin([this] { Button4Click(); });
    return;
  }
  forms::Grid& grid = form_.AdvStringGrid1;
  if (contentCount > 1) {
    grid.setRowCount(contentCount);
    --contentCount;
    return;
  }
  emptyContents();
}

void TMain::emptyContents() {
  forms::Grid& grid = form_.AdvStringGrid1;
  grid.setRowCount(2);
  for (int col = 0; col < grid.colCount(); ++col) grid.setCell(col, 1, u"");
  contentCount = 0;
  unsaved_ = false;  // nothing is left to save
  readBackListed_ = false;
  carrierRefused_ = false;
}

std::u16string TMain::dropTooLongContents() {
  forms::Grid& grid = form_.AdvStringGrid1;
  std::u16string refusal;
  int kept = 0;
  for (int row = 1; row <= contentCount && row < grid.rowCount(); ++row) {
    std::u16string why = tooLongText("ContentID", grid.cell(kCodeColumn, row));
    if (why.empty()) why = tooLongText("SubCarrierID", grid.cell(kSubCarrierColumn, row));
    if (!why.empty()) {
      refusal = why + u": " + grid.cell(kCodeColumn, row);
      continue;
    }
    if (++kept == row) continue;
    for (int col = kTimeColumn; col <= kCodeColumn; ++col)
      grid.setCell(col, kept, grid.cell(col, row));
  }
  if (refusal.empty()) return refusal;
  if (kept == 0) {
    emptyContents();
  } else {
    contentCount = kept;
    grid.setRowCount(kept + 1);
  }
  return refusal;
}

std::u16string TMain::carrierText() const {
  return hexDigits(static_cast<std::uint32_t>(carrierId), 4);
}

std::u16string TMain::tooLongText(const char* column, const std::u16string& value) const {
  const std::optional<std::int64_t> width = SQL.TooLong(column, value);
  if (!width) return {};
  return text(kTextTooLong) + u" " + utf2uni(std::to_string(*width));
}

std::u16string TMain::checkerTooLong(const char* locationColumn, const char* nameColumn) const {
  std::u16string refusal = tooLongText(locationColumn, location);
  return refusal.empty() ? tooLongText(nameColumn, userName) : refusal;
}

void TMain::Button1Click() {
  if (contentCount == 0 || savingCheckin_) return;
  const std::u16string refusal = checkerTooLong("CheckinLocation", "CheckinName");
  if (!refusal.empty()) {
    form_.Label12.setText(refusal);
    Say(refusal);
    return;
  }
  if (readBackListed_ && !outcomeUnknown_) {
    form_.Label12.setText(text(kTextSaving));
    readBackListedCheckin([this] { Button1Click(); });
    return;
  }
  const double now = deps_.clock.now();
  // The rows of one check-in share their completion time: after a commit without its answer
  // they are known by it (with their carrier and contents), so the next try keeps it.
  if (!outcomeUnknown_) checkinComplete_ = now;
  const forms::Grid& grid = form_.AdvStringGrid1;
  std::vector<vyr4tbhcontent> rows;
  for (int row = 1; row <= contentCount && row < grid.rowCount(); ++row) {
    vyr4tbhcontent content;
    content.ContentID = grid.cell(kCodeColumn, row);
    content.CID_int = carrierId;
    content.TAN_int = 0;
    content.ContentCnt = static_cast<std::uint8_t>(contentCount % 256);
    content.SubCarrierID = grid.cell(kSubCarrierColumn, row);
    content.Checkin = basic_.zeitstr2datetime(grid.cell(kTimeColumn, row));
    content.CheckinComplete = checkinComplete_;
    content.CheckinLocation = location;
    content.CheckinName = userName;
    rows.push_back(std::move(content));
  }
  const std::size_t contents = rows.size();
  // Until its outcome is known the check-in is on file as under save (a start asks the table
  // for it), from before its first statement, and with the session of each COMMIT, noted
  // before the COMMIT is sent: a link opened again within the save commits in a session of its
  // own, and that is the one a start must end. A note the data folder cannot take never keeps
  // the save back (the station says so).
  savingCheckin_ = true;
  notePendingCheckin();
  PendingCheckin pending = pendingCheckin();
  pending.typed.assign(linesOfLastRun_.begin(), linesOfLastRun_.end());
  ContentTable::BeforeCommit noteSession = [file = pendingFile(), pending,
                                            typed = typed_](const DbSession& session) {
    // With the lines typed meanwhile (the answer's note tells whether it is on file).
    const std::lock_guard<std::mutex> hold(typed->lock);
    PendingCheckin noted = pending;
    noted.session = session;
    typed->checkinNoted = noted;
    noted.typed.insert(noted.typed.end(), typed->checkin.begin(), typed->checkin.end());
    if (WritePendingCheckin(file, noted)) typed->checkinWritten = std::move(noted);
    return true;
  };
  form_.Label12.setText(text(kTextSaving));  // the save may wait for the server's time-outs
  SQL.InsertContents(std::move(rows), outcomeUnknown_, std::move(noteSession),
                     awaitAnswer<SaveResult>([this, now, contents](const SaveResult& result) {
                       checkinOutcome(result, now, contents);
                     }));
}

void TMain::checkinOutcome(const SaveResult& result, double time, std::size_t contents) {
  savingCheckin_ = false;
  pendingOnFile_.reset();  // the save's job noted it: written again as the tab now holds it
  {
    const std::lock_guard<std::mutex> hold(typed_->lock);
    typed_->checkinNoted.reset();
    typed_->checkinWritten.reset();
  }
  const SaveOutcome outcome = result.outcome;
  const bool wasUnknown = outcomeUnknown_;
  const std::u16string count = utf2uni(std::to_string(contents));
  const auto message = [&](std::size_t stored) {
    return "content=" + std::to_string(stored) + ";cid=" + uni2utf(carrierText()) +
           ";chktime=" + generalFloatText(time) + ";";
  };
  if (outcome == SaveOutcome::kUnknown) {
    if (const std::optional<DbSession> session = SQL.uncertainSession()) checkinSession_ = *session;
    // Maybe stored: locked until the database tells (see `resolveCheckin`); nothing reported.
    // It is on file since its COMMIT was sent.
    unsaved_ = true;
    outcomeUnknown_ = true;
    const std::u16string line = unknownText(carrierId);
    form_.Label12.setText(line);
    basic_.logfile(u"Vyr4ScanApp", u"Check-in of carrier " + carrierText() +
                                       u" not known to be saved (" + count + u" contents)");
    Say(line);
    return;
  }
  outcomeUnknown_ = false;
  checkinSession_ = {};
  if (outcome == SaveOutcome::kPartlySaved) {
    keepUnstored(result.stored, message(result.stored.size()));
    replayTypedLines();
    return;
  }
  if (outcome == SaveOutcome::kNotSaved && wasUnknown) {
    // Settled: not stored. The list stays for another try, and the window says so.
    unsaved_ = true;
    const std::u16string line = text(kTextUnsaved) + u" " + carrierText();
    form_.Label12.setText(line);
    basic_.logfile(u"Vyr4ScanApp", u"Check-in of carrier " + carrierText() + u" not saved (" +
                                       count + u" contents)");
    Say(line);
    replayTypedLines();
    return;
  }
  if (outcome == SaveOutcome::kNotSaved) {
    // Not stored: the list stays for another try and nothing is reported.
    unsaved_ = true;
    const std::u16string refusal = dropTooLongContents();
    form_.Label12.setText(refusal.empty() ? std::u16string(kCheckinFailedText) : refusal);
    basic_.logfile(u"Vyr4ScanApp", u"Check-in of carrier " + carrierText() + u" not saved (" +
                                       count + u" contents)");
    Say(kCheckinFailedText);
    replayTypedLines();
    return;
  }
  const std::u16string said = u"Check-in saved: carrier " + carrierText() + u", " + count + u" contents";
  const std::u16string saved = text(kTextSaved) + u" " + carrierText();
  const std::string report = message(contents);
  const std::int32_t carrier = carrierId;
  const std::vector<std::u16string> codes = listedCodes();
  ResetCheckin();
  // The note no longer holds the check-in before its report goes: a station ended in between
  // would otherwise find it under save at its next start and report it a second time (a note
  // the data folder did not take holds the report back, see `reportSettled`). "Saved" is said
  // once the report has gone or is held.
  reportSettled(report, carrier, codes);
  Say(said);
  form_.Label12.setText(saved);  // until the next scan
  replayTypedLines();
}

void TMain::keepUnstored(const std::vector<std::u16string>& stored, const std::string& message) {
  // What is stored is reported and leaves the list; the rest is not saved and stays listed
  // for another try or cancel all, and the tab takes scans again.
  const std::u16string count = utf2uni(std::to_string(stored.size()));
  Say(u"Check-in partly saved: carrier " + carrierText() + u", " + count + u" contents");
  basic_.logfile(u"Vyr4ScanApp", u"Check-in of carrier " + carrierText() + u": " + count +
                                     u" contents saved, the others refused by the database");
  // As for a whole check-in saved: the note no longer holds it under save before the report.
  const std::int32_t carrier = carrierId;
  if (leaveOut(stored) == 0) {
    ResetCheckin();
    reportSettled(message, carrier, stored);
    return;
  }
  unsaved_ = true;
  reportSettled(message, carrier, stored);
  const std::u16string line = text(kTextUnsaved) + u" " + carrierText();
  form_.Label12.setText(line);
  Say(line);
}

int TMain::leaveOut(const std::vector<std::u16string>& codes) {
  forms::Grid& grid = form_.AdvStringGrid1;
  int kept = 0;
  for (int row = 1; row <= contentCount && row < grid.rowCount(); ++row) {
    const std::u16string code = grid.cell(kCodeColumn, row);
    if (std::find(codes.begin(), codes.end(), code) != codes.end()) continue;
    ++kept;
    grid.setCell(0, kept, utf2uni(std::to_string(kept)));
    for (int col = kTimeColumn; col <= kCodeColumn; ++col)
      grid.setCell(col, kept, grid.cell(col, row));
  }
  if (kept > 0) {
    contentCount = kept;
    grid.setRowCount(kept + 1);
  }
  return kept;
}

std::vector<std::u16string> TMain::listedCodes() const {
  std::vector<std::u16string> codes;
  const forms::Grid& grid = form_.AdvStringGrid1;
  for (int row = 1; row <= contentCount && row < grid.rowCount(); ++row)
    codes.push_back(grid.cell(kCodeColumn, row));
  return codes;
}

void TMain::readBackListedCheckin(std::function<void()> then) {
  std::vector<vyr4tbhcontent> rows;
  const forms::Grid& grid = form_.AdvStringGrid1;
  for (int row = 1; row <= contentCount && row < grid.rowCount(); ++row) {
    vyr4tbhcontent content;
    content.ContentID = grid.cell(kCodeColumn, row);
    content.CID_int = carrierId;
    content.Checkin = basic_.zeitstr2datetime(grid.cell(kTimeColumn, row));
    rows.push_back(std::move(content));
  }
  SQL.StoredScans(std::move(rows),
                  awaitAnswer<std::optional<std::vector<vyr4tbhcontent>>>(
                      [this, then = std::move(then)](
                          const std::optional<std::vector<vyr4tbhcontent>>& stored) {
                        listedReadBack(stored, then);
                      }));
}

void TMain::listedReadBack(const std::optional<std::vector<vyr4tbhcontent>>& stored,
                           const std::function<void()>& then) {
  if (!readBackListed_) {
    // Read back meanwhile (the list may have changed since this was asked).
    if (then) then();
    return;
  }
  if (!stored) {
    // The table could not tell: still listed, asked again once it answers. An operator's
    // action on it waits for that.
    if (!then) return;
    const std::u16string line = text(kTextUnsaved) + u" " + carrierText();
    form_.Label12.setText(line);
    Say(line);
    return;
  }
  readBackListed_ = false;
  const std::int32_t carrier = carrierId;
  std::vector<std::u16string> codes;
  for (const vyr4tbhcontent& row : *stored) codes.push_back(row.ContentID);
  if (!codes.empty()) {
    basic_.logfile(u"Vyr4ScanApp", u"Check-in of carrier " + carrierText() +
                                       u" from the last run: " +
                                       utf2uni(std::to_string(codes.size())) +
                                       u" contents found stored, reported and left out");
  }
  const bool left = leaveOut(codes) > 0;
  if (!left) ResetCheckin();
  // Stored by a save of the last run whose end its note could not record: that run held their
  // report while its note listed them (`reportSettled`), so they are reported here, a report
  // per save (its completion time).
  std::map<std::int64_t, std::pair<double, std::vector<std::u16string>>> saves;
  for (const vyr4tbhcontent& row : *stored) {
    auto& save = saves[std::llround(row.CheckinComplete * 86400)];
    save.first = row.CheckinComplete;
    save.second.push_back(row.ContentID);
  }
  for (const auto& [second, save] : saves) {
    reportSettled("content=" + std::to_string(save.second.size()) +
                      ";cid=" + uni2utf(hexDigits(static_cast<std::uint32_t>(carrier), 4)) +
                      ";chktime=" + generalFloatText(save.first) + ";",
                  carrier, save.second);
  }
  if (left) {
    if (then) then();
    return;
  }
  const std::u16string saved = text(kTextSaved) + u" " + hexDigits(static_cast<std::uint32_t>(carrier), 4);
  notePendingCheckin();
  form_.Label12.setText(saved);
  Say(saved);
  replayTypedLines();
}

void TMain::readBackListedOnOpen() {
  if (!readBackListed_ || outcomeUnknown_ || closed_ || savingCheckin_ || !SQL.IsConnected())
    return;
  readBackListedCheckin({});
}

void TMain::resolveCheckin() {
  // As soon as the database answers again; a try that cannot end the old session waits for
  // the keep-alive to open the table anew. A check-in listed from the last run is asked of the
  // table then too.
  if (closed_ || savingCheckin_ || databaseWaiting() || SQL.KeepAliveRunning() ||
      !SQL.IsConnected())
    return;
  if (outcomeUnknown_) {
    Button1Click();
  } else if (readBackListed_) {
    readBackListedCheckin({});
  }
}

bool TMain::saveUnkeptCheckinBeforeClose() {
  if (!notesTaken_ || contentCount <= 0 || savingCheckin_) return false;
  keepNotes();
  std::optional<PendingCheckin> onFile =
      pendingOnFile_ ? pendingOnFile_ : ReadPendingCheckin(pendingFile());
  if (onFile && onFile->carrier != carrierId) onFile.reset();
  // A save the note holds under save is the one the next start asks the table for (by its
  // completion time): a save now, completed at another, would be stored again then.
  const auto otherSave = [&] {
    return onFile && onFile->saving &&
           (!outcomeUnknown_ ||
            std::llround(onFile->complete * 86400) != std::llround(checkinComplete_ * 86400));
  };
  // The contents the note does not keep as the next start needs them: all of a check-in of
  // unknown outcome not held under its own save (listed as not saved, what that save stored
  // would be left out unreported).
  const auto unkept = [&] {
    std::vector<std::u16string> all;
    std::vector<std::u16string> lacking;
    const forms::Grid& grid = form_.AdvStringGrid1;
    for (int row = 1; row <= contentCount && row < grid.rowCount(); ++row) {
      const std::u16string code = grid.cell(kCodeColumn, row);
      all.push_back(code);
      if (!onFile || std::none_of(onFile->contents.begin(), onFile->contents.end(),
                                  [&](const PendingContent& c) { return c.content == code; }))
        lacking.push_back(code);
    }
    const bool ownSave = onFile && onFile->saving && !otherSave();
    return outcomeUnknown_ && !ownSave ? all : lacking;
  };
  if (unkept().empty()) return false;  // the next start lists it or asks the table for it
  // The operator asked for it to be saved and no start would find it: the table once more.
  if (!checkinTriedAtClose_ && (unsaved_ || outcomeUnknown_) && !otherSave() &&
      SQL.IsConnected()) {
    checkinTriedAtClose_ = true;
    Button1Click();
    if (dbWaiting_) return true;
  }
  if (contentCount <= 0) return false;  // saved
  const std::vector<std::u16string> lost = unkept();
  if (lost.empty()) return false;
  std::u16string line = u"Closing: the data folder " + basic_.inidir() +
                        u" does not keep the check-in of carrier " + carrierText() +
                        (outcomeUnknown_ ? u", not known to be saved:" : u", not saved:");
  for (const std::u16string& code : lost) line += u" " + code;
  basic_.logfile(u"Vyr4ScanApp", line);
  Say(line);
  return false;
}

std::u16string TMain::pendingFile() {
  return pendingCheckinFile(basic_.inidir());
}

PendingCheckin TMain::pendingCheckin() const {
  PendingCheckin pending;
  pending.reports.assign(reportsDue_.begin(), reportsDue_.end());
  pending.reports.insert(pending.reports.end(), reportsHeld_.begin(), reportsHeld_.end());
  pending.typed.assign(linesOfLastRun_.begin(), linesOfLastRun_.end());
  {
    const std::lock_guard<std::mutex> hold(typed_->lock);
    pending.typed.insert(pending.typed.end(), typed_->checkin.begin(), typed_->checkin.end());
  }
  if (carrierId == -1 && contentCount == 0) return pending;  // no check-in on the tab
  pending.carrier = carrierId;
  pending.saving = savingCheckin_ || outcomeUnknown_;
  if (pending.saving) {
    pending.complete = checkinComplete_;
    pending.session = checkinSession_;
  }
  const forms::Grid& grid = form_.AdvStringGrid1;
  for (int row = 1; row <= contentCount && row < grid.rowCount(); ++row) {
    pending.contents.push_back({grid.cell(kCodeColumn, row), grid.cell(kSubCarrierColumn, row),
                                grid.cell(kTimeColumn, row)});
  }
  return pending;
}

void TMain::restorePendingCheckin() {
  NoteState state = NoteState::kNone;
  const std::optional<PendingCheckin> pending = ReadPendingCheckin(pendingFile(), &state);
  if (state == NoteState::kDamaged) noteDamaged(pendingFile());
  if (!pending) return;
  ResetCheckin();
  pendingOnFile_ = *pending;
  linesOfLastRun_.assign(pending->typed.begin(), pending->typed.end());
  reportsDue_.assign(pending->reports.begin(), pending->reports.end());  // sent once linked
  if (pending->carrier == -1) return;  // only lines typed, handled once the station runs
  carrierId = pending->carrier;
  form_.Label8.setText(carrierText());
  forms::Grid& grid = form_.AdvStringGrid1;
  contentCount = static_cast<std::int32_t>(pending->contents.size());
  grid.setRowCount(contentCount + 1);
  for (int row = 1; row <= contentCount; ++row) {
    const PendingContent& c = pending->contents[static_cast<std::size_t>(row - 1)];
    grid.setCell(0, row, utf2uni(std::to_string(row)));
    grid.setCell(kTimeColumn, row, c.scanned);
    grid.setCell(kSubCarrierColumn, row, c.subCarrier);
    grid.setCell(kCodeColumn, row, c.content);
  }
  if (contentCount == 0) grid.setRowCount(2);
  if (!pending->saving) {
    // Scanned, never saved: listed for the operator to check in or cancel.
    unsaved_ = contentCount > 0;
    readBackListed_ = unsaved_;
    const std::u16string line = text(kTextUnsaved) + u" " + carrierText();
    if (unsaved_) form_.Label12.setText(line);
    basic_.logfile(u"Vyr4ScanApp", u"Check-in of carrier " + carrierText() +
                                       u" from the last run: not saved, listed (" +
                                       utf2uni(std::to_string(contentCount)) + u" contents)");
    if (unsaved_) Say(line);
    return;
  }
  checkinComplete_ = pending->complete;
  checkinSession_ = pending->session;
  unsaved_ = true;
  outcomeUnknown_ = true;
  if (pending->session.id != 0) SQL.SetUncertainSession(pending->session);
  const std::u16string line = unknownText(carrierId);
  form_.Label12.setText(line);
  basic_.logfile(u"Vyr4ScanApp", u"Check-in of carrier " + carrierText() +
                                     u" from the last run: not known to be saved");
  Say(line);
}

}  // namespace vyr4
