// TMain: the check-out tab (the open contents of a scanned carrier, sub-carrier or content,
// marked as they are scanned or confirmed, completed when all are dealt with, reported to the
// scan host) and the data tab (three views of the table, manual check-out).
#include <algorithm>
#include <utility>

#include "lib/ini/ini_values.h"
#include "lib/text/convert.h"
#include "scanapp/main/scan_codes.h"
#include "scanapp/main/scan_main.h"

namespace vyr4 {

namespace {
constexpr int kTextButton = 688;
constexpr int kTextComplete = 689;
constexpr int kTextDatabase = 674;
constexpr int kTextNoRight = 703;
// Check-out times at or before this many days back from the clock's now show as "---" in the
// check-out grid. Times and the clock compare as day counts, so with now at 100.5 a check-out at
// 93.5 shows "---" and one at 93.6 shows its time.
constexpr double kRecentCheckoutDays = 7;

// A step held until its outcome is known, with the content and the checker of its row image.
CheckoutStep stepOf(const vyr4tbhcontent& image, CheckoutStep::Kind kind) {
  CheckoutStep step;
  step.kind = kind;
  step.content = image.ContentID;
  step.location = image.CheckoutLocation;
  step.name = image.CheckoutName;
  return step;
}
}  // namespace

// Appends "; " after the text of each set state bit. State 0 gives only text 704, and state 6
// (bits 1 and 2) gives text 706 then text 707. Only bits 0 to 4 are read, so higher bits add
// nothing.
std::u16string TMain::StateText(std::int32_t state) const {
  std::u16string out;
  if (state == 0) out += text(704) + u"; ";
  for (int bit = 0; bit < 5; ++bit) {
    if ((state & (1 << bit)) != 0) out += text(705 + bit) + u"; ";
  }
  return out;
}

// Returns a blank row carrying only the station's location and user. Callers add the carrier,
// sub-carrier or content that they select or mark by.
vyr4tbhcontent TMain::checkoutImage() const {
  vyr4tbhcontent row;
  row.CheckoutLocation = location;
  row.CheckoutName = userName;
  return row;
}

// Scans from the operator enter as first tries; only resolveCheckout passes a retry.
void TMain::ProcessCheckoutScan(const std::u16string& scan) {
  checkoutScan(scan, false);
}

void TMain::checkoutScan(const std::u16string& scan, bool retried) {
  // Without a carrier prefix no scan is classified, so every scan is ignored.
  if (carrierPrefix.empty()) return;
  if (!retried) checkoutSettled_.clear();  // said until the operator's next scan
  if (pendingCheckout_) {
    // The selection belongs to the change whose outcome is awaited: the scan waits its turn.
    keepUnapplied(scan, retried);
    return;
  }
  vyr4tbhcontent row = checkoutImage();
  // Prefixes are tried in order: carrier, sub-carrier, content. With no content prefix set, any
  // scan that is neither carrier nor sub-carrier counts as a content. With one set, a scan
  // matching none of them is dropped silently.
  if (beginsWith(scan, carrierPrefix)) {
    checkoutCarrier = carrierFromCode(scan, carrierPrefix);
    row.CID_int = checkoutCarrier;
  } else if (!subCarrierPrefix.empty() && beginsWith(scan, subCarrierPrefix)) {
    checkoutSubCarrier = scan;
    row.SubCarrierID = scan;
  } else if (!contentPrefix.empty() && !beginsWith(scan, contentPrefix)) {
    return;
  } else {
    // A content scan marks its row with the station's location and user.
    const std::u16string refusal = checkerTooLong("CheckoutLocation", "CheckoutName");
    if (!refusal.empty()) {
      setCheckoutStatus(refusal);
      Say(refusal);
      return;
    }
    row.ContentID = scan;
  }
  // Only a content scan marks rows, so only it is noted as a step and only its failure is kept for
  // retry. Carrier and sub-carrier scans just select.
  const bool marks = !row.ContentID.empty();
  const CheckoutStep step = stepOf(row, CheckoutStep::Kind::kMark);
  SQL.FindContents(
      row,
      awaitAnswer<int>([this, step, scan, marks, retried](int n) {
        // An answer of unknown outcome holds the step whether or not the scan marked.
        if (n == TSQL::kUnknown) {
          holdCheckoutStep(step, true);
        } else if (n == TSQL::kFailed && marks) {
          // Not applied (the table out of reach, or a marking known not stored): kept, listed
          // and tried again until it is.
          keepUnapplied(scan, retried);
        }
        keepHeldCheckout();  // before any report the answer leads to
        ShowCheckoutContents(n);
      }),
      marks ? noteCheckoutStep(step) : TSQL::NoteChange{});
}

// Each scan is kept once. A retried scan goes back to the front so it stays next in line, and a
// new one goes to the back: with [B, C] kept and a retry of A failing again, the list becomes [A,
// B, C].
void TMain::keepUnapplied(const std::u16string& scan, bool retried) {
  if (std::find(unapplied_.begin(), unapplied_.end(), scan) == unapplied_.end()) {
    if (retried) {
      unapplied_.push_front(scan);
    } else {
      unapplied_.push_back(scan);
    }
  }
  showUnapplied();
}

// The status becomes the unapplied text followed by each kept scan after a space, e.g. the text
// then " A B". With nothing kept, the status is left as it is.
void TMain::showUnapplied() {
  keepHeldCheckout();
  if (unapplied_.empty()) return;
  std::u16string line = text(kTextUnapplied);
  for (const std::u16string& scan : unapplied_) line += u" " + scan;
  setCheckoutStatus(line);
}

void TMain::resolveCheckout() {
  // Nothing is retried while closed, while the database is awaited or kept alive, or while
  // disconnected. A held step goes before kept scans, and each call redoes at most one of them.
  if (closed_ || databaseWaiting() || SQL.KeepAliveRunning() || !SQL.IsConnected()) return;
  // What is taken out here stays on file until its answer is shown.
  if (pendingCheckout_) {
    // The held step is cleared before the redo, so the redo and any scan it leads to are not
    // refused or queued as waiting on it.
    const CheckoutStep step = *std::exchange(pendingCheckout_, std::nullopt);
    runGuarded([&] { redoCheckout(step); });
  } else if (!unapplied_.empty()) {
    const std::u16string scan = unapplied_.front();
    unapplied_.pop_front();
    // Retried as not new, so the settled line stays and a failure puts the scan back at the front.
    checkoutScan(scan, true);
  }
}

void TMain::markContents(vyr4tbhcontent image, bool confirm, bool all, bool redo) {
  CheckoutStep step = stepOf(image, CheckoutStep::Kind::kMark);
  step.confirm = confirm;
  step.all = all;
  TSQL::NoteChange note = noteCheckoutStep(step);
  SQL.CheckoutContents(
      image, confirm, all,
      awaitAnswer<int>([this, image, step, redo](int n) {
        // A mark that is neither a confirmation nor for all rows came from a scan. Only such a
        // mark, failing on redo, returns to the unapplied list; confirmations are instead held
        // again while redoStillOpen says so.
        const bool scanned = !step.confirm && !step.all;
        if (n == TSQL::kUnknown || (!scanned && redoStillOpen(redo, n))) {
          holdCheckoutStep(step, n == TSQL::kUnknown);
        } else {
          if (n == TSQL::kFailed && redo && scanned) keepUnapplied(image.ContentID, true);
          // A settled redo's line leads the status until the next operator scan or confirmation
          // clears it.
          if (redo) checkoutSettled_ = settledLine(n != TSQL::kFailed, selectionCarrier());
        }
        keepHeldCheckout();  // before any report the answer leads to
        ShowCheckoutContents(n);
      }),
      std::move(note));
}

// Column 3 must hold the content ID, since the row button reads it back from there. The button in
// column 6 shows only while the row is neither scanned out nor confirmed.
void TMain::fillCheckoutRow(int gridRow, const ContentRow& row) {
  forms::Grid& grid = form_.AdvStringGrid2;
  const vyr4tbhcontent& c = row.content;
  const double now = deps_.clock.now();
  grid.setCell(0, gridRow, utf2uni(std::to_string(gridRow)));
  grid.setCell(1, gridRow, row.CID);
  grid.setCell(2, gridRow, c.SubCarrierID);
  grid.setCell(3, gridRow, c.ContentID);
  grid.setCell(4, gridRow, basic_.ZeitString_std(c.Checkin));
  grid.setCell(5, gridRow,
               c.Checkout > now - kRecentCheckoutDays ? basic_.ZeitString_std(c.Checkout) : u"---");
  if ((row.State & (content_state::kScannedOut | content_state::kConfirmed)) == 0) {
    grid.setCellButton(6, gridRow, text(kTextButton));
  } else {
    grid.removeCellButton(6, gridRow);
  }
  grid.setCell(7, gridRow, StateText(row.State));
  grid.setCell(8, gridRow, row.TAN);
}

void TMain::ShowCheckoutContents(int n) {
  showCheckout(n);
  showUnapplied();
}

// n is the answer of the last change or selection: a row count, kFailed or kUnknown.
void TMain::showCheckout(int n) {
  forms::Grid& grid = form_.AdvStringGrid2;
  const auto& selection = SQL.checkoutSelection();
  // A change the server did not take, or not known to be taken: the rows as last read, the
  // failure, no report.
  const bool unknown = n == TSQL::kUnknown;
  const bool failed = n == TSQL::kFailed || unknown;
  // A failure shows every row as last read. Otherwise the count is held to the rows at hand, so an
  // answer of 12 with 10 rows read shows 10, and a negative one shows none.
  n = failed ? static_cast<int>(selection.size())
             : std::clamp(n, 0, static_cast<int>(selection.size()));
  // Shrinking to one row first clears the old rows; at least one body row stays under the header.
  grid.setRowCount(1);
  grid.setRowCount(std::max(n + 1, 2));
  SetGridHeaders();
  const std::u16string failure =
      unknown ? unknownText(selectionCarrier()) : std::u16string(kCheckoutFailedText);
  if (!SQL.IsConnected() && !unknown) {
    // Nothing can be known: never "complete", nothing reported.
    setCheckoutStatus(failed ? failure : text(kTextDatabase) + u" ---");
    return;
  }
  int dealt = 0;
  // carrier ends as the last row's carrier. latestCheckout ends as the latest check-out among
  // dealt rows, or 0 when none is dealt.
  std::int32_t carrier = -1;
  double latestCheckout = 0;
  for (int i = 0; i < n; ++i) {
    const ContentRow& row = selection[static_cast<std::size_t>(i)];
    fillCheckoutRow(i + 1, row);
    carrier = row.content.CID_int;
    // A row counts as dealt once its State is above 1.
    if (row.State > 1) {
      ++dealt;
      latestCheckout = std::max(latestCheckout, row.content.Checkout);
    }
  }
  if (failed) {
    setCheckoutStatus(failure);
    Say(failure);
    return;
  }
  if (n == 0) {
    // Nothing matched: nothing to complete, nothing to report.
    setCheckoutStatus(text(kTextNoMatch));
    Say(text(kTextNoMatch));
    return;
  }
  setCheckoutStatus(utf2uni(std::to_string(n)));
  // With 3 of 5 rows dealt, the partial count is reported and no completion is asked. With 5 of 5,
  // the carrier is completed, which reports only on success.
  if (dealt < n) {
    reportCheckout(dealt, carrier, latestCheckout);
    return;
  }
  completeCheckout(dealt, carrier, latestCheckout);
}

// An answer of 1 means the completion was stored. Any other known answer redraws the contents with
// that answer instead of reporting.
void TMain::completeCheckout(int dealt, std::int32_t carrier, double latestCheckout, bool redo) {
  CheckoutStep step;
  step.kind = CheckoutStep::Kind::kComplete;
  step.dealt = dealt;
  step.carrier = carrier;
  step.latestCheckout = latestCheckout;
  TSQL::NoteChange note = noteCheckoutStep(step);
  SQL.CompleteCheckout(
      awaitAnswer<int>([this, step, dealt, carrier, latestCheckout, redo](int completed) {
        if (completed == TSQL::kUnknown || redoStillOpen(redo, completed)) {
          holdCheckoutStep(step, completed == TSQL::kUnknown);
        } else if (redo) {
          checkoutSettled_ = settledLine(completed == 1, carrier);
        }
        keepHeldCheckout();  // before the report
        if (completed != 1) {
          ShowCheckoutContents(completed);
          return;
        }
        setCheckoutStatus(text(kTextComplete));
        reportCheckout(dealt, carrier, latestCheckout);
        showUnapplied();
      }),
      std::move(note));
}

void TMain::reportCheckout(int dealt, std::int32_t carrier, double latestCheckout) {
  // Reported once per carrier and count, only for what is stored; a report the hub link does
  // not take goes out once it is back.
  if (dealt >= 1 && (dealt != lastProcessedCount || carrier != lastReportedCarrier)) {
    // With dealt 3 this sends "contentout=3;cid=" followed by the carrier in hex and the latest
    // check-out time as text. The same carrier and count again send nothing; a fourth dealt row
    // sends anew.
    sendReport("contentout=" + std::to_string(dealt) + ";cid=" +
               uni2utf(hexDigits(static_cast<std::uint32_t>(carrier), 4)) +
               ";chktime=" + generalFloatText(latestCheckout) + ";");
    lastProcessedCount = dealt;
    lastReportedCarrier = carrier;
  }
}

// Confirms only the content named in column 3 of the clicked row, stamped with this station's
// location and user.
void TMain::AdvStringGrid2ButtonClick(int, int row) {
  vyr4tbhcontent image = checkoutImage();
  image.ContentID = form_.AdvStringGrid2.cell(3, row);
  confirmContents(std::move(image), false);
}

// Confirms every content of the selection at once.
void TMain::Button5Click() {
  confirmContents(checkoutImage(), true);
}

void TMain::confirmContents(vyr4tbhcontent image, bool all) {
  const std::u16string refusal = checkerTooLong("CheckoutLocation", "CheckoutName");
  if (!refusal.empty()) {
    setCheckoutStatus(refusal);
    Say(refusal);
    return;
  }
  // While a step's outcome is unknown, a confirmation is refused outright rather than queued like
  // a scan.
  if (pendingCheckout_) {
    setCheckoutStatus(text(kTextUnknown));
    Say(text(kTextUnknown));
    return;
  }
  // A new operator action drops the line of a settled redo.
  checkoutSettled_.clear();
  markContents(std::move(image), true, all);
}

void TMain::fillDataRow(int gridRow, const ContentRow& row) {
  forms::Grid& grid = form_.AdvStringGrid3;
  const vyr4tbhcontent& c = row.content;
  const auto time = [this](double t) { return basic_.ZeitString_std(t); };
  const std::u16string cells[] = {utf2uni(std::to_string(row.cnt)),
                                  c.ContentID,
                                  StateText(row.State),
                                  u"",
                                  row.CID,
                                  c.SubCarrierID,
                                  row.TAN,
                                  c.CheckinLocation,
                                  c.CheckinName,
                                  time(c.Checkin),
                                  time(c.CheckinComplete),
                                  time(c.Departure),
                                  time(c.Arrival),
                                  c.CheckoutLocation,
                                  c.CheckoutName,
                                  time(c.Checkout),
                                  time(c.CheckoutComplete)};
  // Column 0 holds the row's cnt, which the row button reads back. Column 3 stays empty to carry
  // the button, which shows while State is below 5.
  for (int col = 0; col < 17; ++col) grid.setCell(col, gridRow, cells[col]);
  if (row.State < 5) {
    grid.setCellButton(3, gridRow, text(kTextButton));
  } else {
    grid.removeCellButton(3, gridRow);
  }
}

void TMain::ShowData(int n) {
  if (!SQL.IsConnected()) return;
  forms::Grid& grid = form_.AdvStringGrid3;
  const auto& view = SQL.dataView();
  // The grid keeps between 1 and kMaxViewRows body rows. A negative n thus shows one row, filled
  // from the view's last entry.
  const int rows = std::clamp(n, 1, TSQL::kMaxViewRows);
  grid.setRowCount(1);
  grid.setRowCount(rows + 1);
  SetGridHeaders();
  if (n == 0) return;  // one empty row
  // From the last grid row upwards, from the view's last row: the newest at the bottom.
  for (int k = 0; k < rows && k < static_cast<int>(view.size()); ++k) {
    // With 3 rows and a view of 5, grid rows 3, 2 and 1 get view entries 4, 3 and 2.
    fillDataRow(rows - k, view[view.size() - 1 - static_cast<std::size_t>(k)]);
  }
  grid.scrollInView(rows);
}

void TMain::AdvStringGrid3ButtonClick(int, int row) {
  if ((rights & kRightScan) == 0) {
    form_.Label14.setText(text(kTextNoRight));
    Say(text(kTextNoRight));
    return;
  }
  // A cell that is empty or not a number reads as 0, which only reloads the view.
  const int cnt = StrToIntDef(form_.AdvStringGrid3.cell(0, row), 0);
  if (cnt == 0) {
    showView(-1);
    return;
  }
  const std::u16string refusal = checkerTooLong("CheckoutLocation", "CheckoutName");
  if (!refusal.empty()) {
    form_.Label14.setText(refusal);
    Say(refusal);
    return;
  }
  if (pendingCheckout_) {
    form_.Label14.setText(text(kTextUnknown));
    Say(text(kTextUnknown));
    return;
  }
  manualCheckout(checkoutImage(), cnt);
}

void TMain::manualCheckout(vyr4tbhcontent image, std::int64_t cnt, bool redo) {
  CheckoutStep step = stepOf(image, CheckoutStep::Kind::kManual);
  step.cnt = cnt;
  TSQL::NoteChange note = noteCheckoutStep(step);
  SQL.ManualCheckout(
      image, cnt,
      awaitAnswer<int>([this, step, redo](int n) {
        if (n == TSQL::kUnknown || redoStillOpen(redo, n)) {
          holdCheckoutStep(step, n == TSQL::kUnknown);
          form_.Label14.setText(text(kTextUnknown));
        } else if (redo) {
          // Names the settled line by the carrier of the last data-view row with the step's cnt,
          // or -1 when none matches.
          std::int32_t carrier = -1;
          for (const ContentRow& row : SQL.dataView()) {
            if (row.cnt == step.cnt) carrier = row.content.CID_int;
          }
          form_.Label14.setText(settledLine(n != TSQL::kFailed, carrier));
        } else if (n == TSQL::kFailed) {
          form_.Label14.setText(kCheckoutFailedText);
        }
        keepHeldCheckout();
        // A failed or unknown answer redraws all rows of the data view.
        ShowData(n < 0 ? static_cast<int>(SQL.dataView().size()) : n);
      }),
      std::move(note));
}

std::int32_t TMain::selectionCarrier() const {
  const auto& selection = SQL.checkoutSelection();
  // With no rows read, the last scanned carrier is used.
  return selection.empty() ? checkoutCarrier : selection.front().content.CID_int;
}

std::u16string TMain::settledLine(bool saved, std::int32_t carrier) {
  // Carrier -1 shows as "---". The line is logged and spoken as well as returned.
  const std::u16string shown =
      carrier >= 0 ? hexDigits(static_cast<std::uint32_t>(carrier), 4) : std::u16string(u"---");
  const std::u16string line =
      text(saved ? kTextCheckoutSaved : kTextCheckoutNotSaved) + u" " + shown;
  basic_.logfile(u"Vyr4ScanApp", u"Check-out step of carrier " + shown +
                                     (saved ? u" saved" : u" not saved") + u" after all");
  Say(line);
  return line;
}

void TMain::setCheckoutStatus(const std::u16string& line) {
  // While a settled line is kept, it leads every status line, joined by the separator.
  form_.Label13.setText(checkoutSettled_.empty() ? line
                                                : checkoutSettled_ + kSettledSeparator + line);
}

void TMain::showTableNotice(const TableNotice& notice) {
  // Any kind other than the first two shows the no-transactions text. The line goes to both
  // labels.
  const int number = notice.kind == TableNotice::Kind::kMissingColumn ? kTextMissingColumn
                     : notice.kind == TableNotice::Kind::kNeedsValue  ? kTextNeedsValue
                                                                      : kTextNoTransactions;
  const std::u16string line = text(number) + u" " + utf2uni(notice.name);
  form_.Label12.setText(line);
  form_.Label13.setText(line);
}

void TMain::showView(int view) {
  SQL.SelectView(view, awaitAnswer<int>([this](int n) { ShowData(n); }));
}

}  // namespace vyr4
