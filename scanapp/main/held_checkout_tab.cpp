// TMain: the check-out steps held over an unknown outcome and the check-out scans not applied,
// kept on file while they are held (held_checkout.h), taken back at start and tried again
// once the table is open.
#include <algorithm>
#include <mutex>
#include <utility>

#include "lib/text/convert.h"
#include "scanapp/main/scan_main.h"

namespace vyr4 {

namespace {
constexpr char16_t kLog[] = u"Vyr4ScanApp";

// `held` with the scans typed and not yet handled after its scans not applied (each once).
HeldCheckout withTyped(HeldCheckout held, const std::deque<std::u16string>& typed) {
  for (const std::u16string& scan : typed) {
    if (std::find(held.unapplied.begin(), held.unapplied.end(), scan) == held.unapplied.end())
      held.unapplied.push_back(scan);
  }
  return held;
}
}  // namespace

void TMain::typeCheckoutScan(const std::u16string& scan) {
  {
    const std::lock_guard<std::mutex> hold(typed_->lock);
    typed_->scans.push_back(scan);
  }
  keepHeldCheckout();  // on file before it waits its turn
  whenDatabaseFree([this, scan] {
    {
      const std::lock_guard<std::mutex> hold(typed_->lock);
      const auto at = std::find(typed_->scans.begin(), typed_->scans.end(), scan);
      if (at != typed_->scans.end()) typed_->scans.erase(at);
    }
    ProcessCheckoutScan(scan);
  });
}

void TMain::holdCheckoutStep(CheckoutStep step, bool unanswered) {
  step.rows.clear();
  for (const ContentRow& row : SQL.checkoutSelection()) step.rows.push_back(row.cnt);
  step.view = SQL.lastView();
  step.fromFile = false;
  if (const std::optional<DbSession> session = SQL.uncertainSession(); unanswered && session)
    checkoutSession_ = *session;
  pendingCheckout_ = std::move(step);
}

bool TMain::redoStillOpen(bool redo, int result) const {
  return redo && result == TSQL::kFailed &&
         (!SQL.IsConnected() || SQL.uncertainSession().has_value());
}

void TMain::redoCheckout(const CheckoutStep& step) {
  if (step.fromFile) {
    // The selection (or the view) of the run that held it, read again first.
    CheckoutStep again = step;
    again.fromFile = false;
    const auto redoOrHold = [this, step, again](bool read) {
      if (read) {
        redoCheckout(again);
        return;
      }
      pendingCheckout_ = step;
      keepHeldCheckout();
    };
    if (step.kind == CheckoutStep::Kind::kManual) {
      SQL.SelectView(step.view,
                     awaitAnswer<int>([this, redoOrHold](int) { redoOrHold(SQL.IsConnected()); }));
    } else {
      SQL.SelectRows(step.rows, awaitAnswer<bool>(redoOrHold));
    }
    return;
  }
  vyr4tbhcontent image = checkoutImage();
  image.ContentID = step.content;
  image.CheckoutLocation = step.location;
  image.CheckoutName = step.name;
  switch (step.kind) {
    case CheckoutStep::Kind::kMark:
      markContents(std::move(image), step.confirm, step.all, true);
      break;
    case CheckoutStep::Kind::kComplete:
      completeCheckout(step.dealt, step.carrier, step.latestCheckout, true);
      break;
    case CheckoutStep::Kind::kManual:
      manualCheckout(std::move(image), step.cnt, true);
      break;
  }
}

std::u16string TMain::heldCheckoutPath() {
  return heldCheckoutFile(basic_.inidir());
}

TSQL::NoteChange TMain::noteCheckoutStep(CheckoutStep step) {
  stepNoting_ = true;
  HeldCheckout held;
  held.step = std::move(step);
  held.step->fromFile = false;
  held.unapplied.assign(unapplied_.begin(), unapplied_.end());
  return [file = heldCheckoutPath(), held, typed = typed_](const DbSession& session,
                                                           const ContentTable& table) mutable {
    held.session = session;
    held.step->rows.clear();
    for (const ContentRow& row : table.checkoutSelection()) held.step->rows.push_back(row.cnt);
    held.step->view = table.lastView();
    // A note the data folder cannot take never keeps the change back: the answer's note says so.
    const std::lock_guard<std::mutex> hold(typed->lock);
    typed->noted = held;
    HeldCheckout noted = withTyped(held, typed->scans);
    if (WriteHeldCheckout(file, noted)) typed->written = std::move(noted);
    return true;
  };
}

void TMain::keepHeldCheckout() {
  if (stepNoting_) {
    // The step under way is on file as its job noted it (or as before it, until the job has):
    // the scans typed meanwhile join it. The step's answer writes the file anew.
    const std::lock_guard<std::mutex> hold(typed_->lock);
    const std::optional<HeldCheckout> base = typed_->noted ? typed_->noted : heldOnFile_;
    if (!base || typed_->scans.empty()) return;
    HeldCheckout noted = withTyped(*base, typed_->scans);
    if (noted == typed_->written) return;
    std::string reason;
    const std::u16string file = heldCheckoutPath();
    const bool written = WriteHeldCheckout(file, noted, &reason);
    if (written) typed_->written = std::move(noted);
    noteWritten(file, written, reason, !written);
    return;
  }
  HeldCheckout held;
  held.step = pendingCheckout_;
  if (held.step) {
    held.step->fromFile = false;
    held.session = checkoutSession_;
  } else {
    checkoutSession_ = {};
  }
  held.unapplied.assign(unapplied_.begin(), unapplied_.end());
  {
    const std::lock_guard<std::mutex> hold(typed_->lock);
    held = withTyped(std::move(held), typed_->scans);
  }
  if (heldOnFile_ && held == *heldOnFile_) return;
  const std::u16string file = heldCheckoutPath();
  std::string reason;
  const bool removal = held.empty();
  const bool written =
      removal ? RemoveHeldCheckout(file, &reason) : WriteHeldCheckout(file, held, &reason);
  if (written) {
    heldOnFile_ = std::move(held);
  } else {
    heldOnFile_.reset();  // written again at the next change or second
  }
  noteWritten(file, written && !removal, reason, !written);
}

bool TMain::applyUnkeptBeforeClose() {
  if (!notesTaken_ || unapplied_.empty() || checkoutDoneAtClose_) return false;
  keepNotes();
  if (heldOnFile_) return false;
  while (!pendingCheckout_ && SQL.IsConnected()) {
    const auto next = std::find_if(unapplied_.begin(), unapplied_.end(), [&](const auto& scan) {
      return std::find(triedAtClose_.begin(), triedAtClose_.end(), scan) == triedAtClose_.end();
    });
    if (next == unapplied_.end()) break;
    const std::u16string scan = *next;
    unapplied_.erase(next);
    triedAtClose_.push_back(scan);
    checkoutScan(scan, true);
    if (dbWaiting_) return true;
  }
  keepNotes();
  checkoutDoneAtClose_ = true;  // said once, also when the check-in waits for an answer after it
  if (heldOnFile_ || unapplied_.empty()) return false;
  std::u16string line = u"Closing: the data folder " + basic_.inidir() +
                        u" does not keep the check-out scans not applied:";
  for (const std::u16string& scan : unapplied_) line += u" " + scan;
  basic_.logfile(kLog, line);
  Say(line);
  return false;
}

void TMain::restoreHeldCheckout() {
  NoteState state = NoteState::kNone;
  std::optional<HeldCheckout> held = ReadHeldCheckout(heldCheckoutPath(), &state);
  if (state == NoteState::kDamaged) noteDamaged(heldCheckoutPath());
  if (!held) return;
  heldOnFile_ = *held;
  if (held->empty()) return;  // removed with the next note
  unapplied_.assign(held->unapplied.begin(), held->unapplied.end());
  if (held->step) {
    pendingCheckout_ = held->step;
    pendingCheckout_->fromFile = true;
    checkoutSession_ = held->session;
    if (held->session.id != 0) SQL.SetUncertainSession(held->session);
    form_.Label13.setText(text(kTextUnknown));
    Say(text(kTextUnknown));
  }
  showUnapplied();
  basic_.logfile(kLog, u"Check-out from the last run: " +
                           std::u16string(held->step ? u"a step not known to be saved, " : u"") +
                           utf2uni(std::to_string(unapplied_.size())) + u" scans not applied");
}

}  // namespace vyr4
