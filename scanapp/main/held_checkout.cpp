#include "scanapp/main/held_checkout.h"

#include "lib/ini/ini_file.h"
#include "scanapp/main/station_file_values.h"

namespace vyr4 {

namespace {

constexpr char16_t kSection[] = u"Checkout";
// More rows or scans than a station deals with at once mean a damaged file.
constexpr int kMaxEntries = 10000;

bool writeStep(TVyr4xIni& ini, const CheckoutStep& step) {
  bool written = ini.WriteInteger(kSection, u"Step", static_cast<int>(step.kind)) &&
                 ini.WriteRawString(kSection, u"Content", hexOfText(step.content)) &&
                 ini.WriteRawString(kSection, u"Location", hexOfText(step.location)) &&
                 ini.WriteRawString(kSection, u"Name", hexOfText(step.name)) &&
                 ini.WriteBool(kSection, u"Confirm", step.confirm) &&
                 ini.WriteBool(kSection, u"All", step.all) &&
                 ini.WriteInteger(kSection, u"Dealt", step.dealt) &&
                 ini.WriteInteger(kSection, u"Carrier", step.carrier) &&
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
  const int kind = ini.ReadInteger(kSection, u"Step", 0);
  if (kind < static_cast<int>(CheckoutStep::Kind::kMark) ||
      kind > static_cast<int>(CheckoutStep::Kind::kManual))
    return std::nullopt;
  step.kind = static_cast<CheckoutStep::Kind>(kind);
  const auto content = textOfHex(ini.ReadRawString(kSection, u"Content", "-"));
  const auto location = textOfHex(ini.ReadRawString(kSection, u"Location", "-"));
  const auto name = textOfHex(ini.ReadRawString(kSection, u"Name", "-"));
  const auto cnt = wholeNumberOf(ini.ReadRawString(kSection, u"Cnt", ""));
  const int rows = ini.ReadInteger(kSection, u"Rows", -1);
  if (!content || !location || !name || !cnt || rows < 0 || rows > kMaxEntries) return std::nullopt;
  step.content = *content;
  step.location = *location;
  step.name = *name;
  step.confirm = ini.ReadBool(kSection, u"Confirm", false);
  step.all = ini.ReadBool(kSection, u"All", false);
  step.dealt = ini.ReadInteger(kSection, u"Dealt", 0);
  step.carrier = ini.ReadInteger(kSection, u"Carrier", -1);
  step.latestCheckout = ini.ReadFloat(kSection, u"Latest", 0);
  step.cnt = *cnt;
  step.view = ini.ReadInteger(kSection, u"View", 0);
  for (int i = 0; i < rows; ++i) {
    const auto row = wholeNumberOf(
        ini.ReadRawString(kSection, numberedKey(u"Row", static_cast<std::size_t>(i)), ""));
    if (!row) return std::nullopt;
    step.rows.push_back(*row);
  }
  return step;
}

}  // namespace

std::u16string heldCheckoutFile(const std::u16string& iniDir) {
  return iniDir + u"Vyr4ScanApp_checkout.ini";
}

bool WriteHeldCheckout(const std::u16string& file, const HeldCheckout& held) {
  TVyr4xIni ini;
  startStationFile(ini, file);
  bool written = (!held.step || writeStep(ini, *held.step)) &&
                 writeSession(ini, kSection, held.session) &&
                 ini.WriteInteger(kSection, u"Unapplied", static_cast<int>(held.unapplied.size()));
  for (std::size_t i = 0; written && i < held.unapplied.size(); ++i)
    written = ini.WriteRawString(kSection, numberedKey(u"Scan", i), hexOfText(held.unapplied[i]));
  return written && ini.UpdateFile();
}

std::optional<HeldCheckout> ReadHeldCheckout(const std::u16string& file) {
  TVyr4xIni ini;
  if (!ini.loadini(file)) return std::nullopt;
  HeldCheckout held;
  if (ini.ReadInteger(kSection, u"Step", 0) != 0) {
    held.step = readStep(ini);
    if (!held.step) return std::nullopt;
  }
  const std::optional<DbSession> session = readSession(ini, kSection);
  const int count = ini.ReadInteger(kSection, u"Unapplied", -1);
  if (!session || count < 0 || count > kMaxEntries) return std::nullopt;
  held.session = *session;
  for (int i = 0; i < count; ++i) {
    const auto scan = textOfHex(
        ini.ReadRawString(kSection, numberedKey(u"Scan", static_cast<std::size_t>(i)), "-"));
    if (!scan || scan->empty()) return std::nullopt;
    held.unapplied.push_back(*scan);
  }
  if (held.empty()) return std::nullopt;
  return held;
}

bool RemoveHeldCheckout(const std::u16string& file) {
  return removeStationFile(file);
}

}  // namespace vyr4
