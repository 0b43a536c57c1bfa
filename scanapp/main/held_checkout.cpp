/*
 * Keeps a check-out step whose outcome is not yet known in the Checkout section of a station ini
 * file and reads it back, together with the database session it ran in and the scans not yet
 * applied. Text values are written as hex so any characters survive the file, and each count is
 * written before its numbered keys. Reading goes through readStationNote with readWhole, which
 * refuses the whole note when any value is missing, out of range or inconsistent, rather than
 * keeping part of it. A write that fails at any value stops at once and reports a reason.
 */
#include "scanapp/main/held_checkout.h"

#include <cmath>

#include "lib/ini/ini_file.h"

namespace vyr4 {

namespace {

constexpr char16_t kSection[] = u"Checkout";
// More rows or scans than a station deals with at once mean a damaged file.
constexpr int kMaxEntries = 10000;
// The day count of 31 December 9999: no later time is a check-out.
constexpr double kLastDay = 2958466;
// A carrier stored as this text reads back as -1, the value for no carrier; any other text must
// parse as a hex carrier.
constexpr char kNoCarrier[] = "FFFFFFFF";

// A flag as WriteBool writes it.
std::optional<bool> flagOf(const std::string& text) {
  // Anything else, the empty text or "true" included, is refused.
  if (text == "0" || text == "1") return text == "1";
  return std::nullopt;
}

bool writeStep(TVyr4xIni& ini, const CheckoutStep& step) {
  // The && chain stops at the first write that fails. Rows gives the count of the numbered Row
  // keys that follow.
  bool written = ini.WriteInteger(kSection, u"Step", static_cast<int>(step.kind)) &&
                 ini.WriteRawString(kSection, u"Content", hexOfText(step.content)) &&
                 ini.WriteRawString(kSection, u"Location", hexOfText(step.location)) &&
                 ini.WriteRawString(kSection, u"Name", hexOfText(step.name)) &&
                 ini.WriteBool(kSection, u"Confirm", step.confirm) &&
                 ini.WriteBool(kSection, u"All", step.all) &&
                 ini.WriteInteger(kSection, u"Dealt", step.dealt) &&
                 ini.WriteRawString(kSection, u"CID", carrierHex(step.carrier)) &&
                 ini.WriteFloat(kSection, u"Latest", step.latestCheckout) &&
                 ini.WriteRawString(kSection, u"Cnt", std::to_string(step.cnt)) &&
                 ini.WriteInteger(kSection, u"View", step.view) &&
                 ini.WriteInteger(kSection, u"Rows", static_cast<int>(step.rows.size()));
  for (std::size_t i = 0; written && i < step.rows.size(); ++i)
    written = ini.WriteRawString(kSection, numberedKey(u"Row", i), std::to_string(step.rows[i]));
  return written;
}

std::optional<CheckoutStep> readStep(const TVyr4xIni& ini) {
  CheckoutStep step;
  // Step is read raw, so a missing key or a non-number fails instead of becoming 0.
  const auto kind = wholeNumberOf(ini.ReadRawString(kSection, u"Step", ""));
  if (!kind || *kind < static_cast<int>(CheckoutStep::Kind::kMark) ||
      *kind > static_cast<int>(CheckoutStep::Kind::kManual))
    return std::nullopt;
  step.kind = static_cast<CheckoutStep::Kind>(*kind);
  const auto content = textOfHex(ini.ReadRawString(kSection, u"Content", "-"));
  const auto location = textOfHex(ini.ReadRawString(kSection, u"Location", "-"));
  const auto name = textOfHex(ini.ReadRawString(kSection, u"Name", "-"));
  const auto confirm = flagOf(ini.ReadRawString(kSection, u"Confirm", ""));
  const auto all = flagOf(ini.ReadRawString(kSection, u"All", ""));
  const auto dealt = wholeNumberOf(ini.ReadRawString(kSection, u"Dealt", ""));
  const std::string carrierText = ini.ReadRawString(kSection, u"CID", "");
  const auto carrier =
      carrierText == kNoCarrier ? std::optional<std::int32_t>(-1) : carrierOfHex(carrierText);
  const auto cnt = wholeNumberOf(ini.ReadRawString(kSection, u"Cnt", ""));
  const auto view = wholeNumberOf(ini.ReadRawString(kSection, u"View", ""));
  const auto rows = wholeNumberOf(ini.ReadRawString(kSection, u"Rows", ""));
  // A missing Latest reads as -1 and so fails the check below.
  step.latestCheckout = ini.ReadFloat(kSection, u"Latest", -1);
  // View may be -1 to 2. The dealt count and the row count each range from 0 to kMaxEntries.
  if (!content || !location || !name || !confirm || !all || !dealt || *dealt < 0 ||
      *dealt > kMaxEntries || !carrier || !cnt || *cnt < 0 || !view || *view < -1 || *view > 2 ||
      !rows || *rows < 0 || *rows > kMaxEntries || !std::isfinite(step.latestCheckout) ||
      step.latestCheckout < 0 || step.latestCheckout > kLastDay)
    return std::nullopt;
  // A check-out by hand names its row.
  if (step.kind == CheckoutStep::Kind::kManual && *cnt == 0) return std::nullopt;
  step.content = *content;
  step.location = *location;
  step.name = *name;
  step.confirm = *confirm;
  step.all = *all;
  step.dealt = static_cast<int>(*dealt);
  step.carrier = *carrier;
  step.cnt = *cnt;
  step.view = static_cast<int>(*view);
  for (std::int64_t i = 0; i < *rows; ++i) {
    const auto row = wholeNumberOf(
        ini.ReadRawString(kSection, numberedKey(u"Row", static_cast<std::size_t>(i)), ""));
    // Every listed row must be a positive number.
    if (!row || *row <= 0) return std::nullopt;
    step.rows.push_back(*row);
  }
  return step;
}

std::optional<HeldCheckout> readWhole(const TVyr4xIni& ini) {
  if (!stationFileWhole(ini, kSection)) return std::nullopt;
  HeldCheckout held;
  // A Step key with any text means a step, and a step that does not read fails the whole note.
  if (ini.ReadRawString(kSection, u"Step", "") != "") {
    held.step = readStep(ini);
    if (!held.step) return std::nullopt;
  }
  const std::optional<DbSession> session = readSession(ini, kSection);
  const auto count = wholeNumberOf(ini.ReadRawString(kSection, u"Unapplied", ""));
  if (!session || session->id < 0 || session->serverStart < 0 || !count || *count < 0 ||
      *count > kMaxEntries)
    return std::nullopt;
  // A session commits only a step.
  if (!held.step && session->id != 0) return std::nullopt;
  held.session = *session;
  for (std::int64_t i = 0; i < *count; ++i) {
    const auto scan = textOfHex(
        ini.ReadRawString(kSection, numberedKey(u"Scan", static_cast<std::size_t>(i)), "-"));
    // An empty scan fails the note.
    if (!scan || scan->empty()) return std::nullopt;
    held.unapplied.push_back(*scan);
  }
  return held;
}

}  // namespace

std::u16string heldCheckoutFile(const std::u16string& iniDir) {
  // The file name is appended directly, so iniDir must end with a separator.
  return iniDir + u"Vyr4ScanApp_checkout.ini";
}

bool WriteHeldCheckout(const std::u16string& file, const HeldCheckout& held, std::string* reason) {
  TVyr4xIni ini;
  startStationFile(ini, file);
  bool written = (!held.step || writeStep(ini, *held.step)) &&
                 writeSession(ini, kSection, held.session) &&
                 ini.WriteInteger(kSection, u"Unapplied", static_cast<int>(held.unapplied.size()));
  for (std::size_t i = 0; written && i < held.unapplied.size(); ++i)
    written = ini.WriteRawString(kSection, numberedKey(u"Scan", i), hexOfText(held.unapplied[i]));
  if (!written) {
    // The reason is set only when a place for it is given.
    if (reason != nullptr) *reason = "a value the note cannot hold";
    return false;
  }
  return writeStationFile(ini, kSection, reason);
}

std::optional<HeldCheckout> ReadHeldCheckout(const std::u16string& file, NoteState* state) {
  return readStationNote<HeldCheckout>(file, state, readWhole);
}

bool RemoveHeldCheckout(const std::u16string& file, std::string* reason) {
  return removeStationFile(file, reason);
}

}  // namespace vyr4
