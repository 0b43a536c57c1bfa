// TMain: the check-out steps held over an unknown outcome and the check-out scans not applied,
// kept on file while they are held (held_checkout.h), taken back at start and tried again
// once the table is open.
#include <utility>

#include "lib/text/convert.h"
#include "scanapp/main/scan_main.h"

namespace vyr4 {

namespace {
constexpr char16_t kLog[] = u"Vyr4ScanApp";
}  // namespace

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
  return [file = heldCheckoutPath(), held](const DbSession& session,
                                           const ContentTable& table) mutable {
    held.session = session;
    held.step->rows.clear();
    for (const ContentRow& row : table.checkoutSelection()) held.step->rows.push_back(row.cnt);
    held.step->view = table.lastView();
    // A note the data folder cannot take never keeps the change back: the answer's note says so.
    (void)WriteHeldCheckout(file, held);
    return true;
  };
}

void TMain::keepHeldCheckout() {
  if (stepNoting_) return;  // written once the step's answer is shown
  HeldCheckout held;
  held.step = pendingCheckout_;
  if (held.step) {
    held.step->fromFile = false;
    held.session = checkoutSession_;
  } else {
    checkoutSession_ = {};
  }
  held.unapplied.assign(unapplied_.begin(), unapplied_.end());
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
