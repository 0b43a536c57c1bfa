// The popup texts of AlarmEngine that the operator-client service relays: the list of popups
// that are up and, per workstation, the index of the alarms whose popups it takes part in.
#include <cstdio>

#include "lib/protocol/hub_frame.h"
#include "server/services/alarm/alarm_engine.h"

namespace vyr4::alarm {
namespace {

constexpr std::size_t kListSoftLimit = 40000;
constexpr std::string_view kListHead = "popuplist1=";
// Room for the head, the count and the final ";" beside the entries.
constexpr std::size_t kListFrame = kHubMaxPayload - kListHead.size() - 4 - 1;

std::string hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

std::string popupEntry(int n, const vyr4Alarm& alarm) {
  const vyr4Popup_struct& p = alarm.popup;
  return ";popupnr=" + std::to_string(n) + ";popuptxt=" + p.popuptxt + ";popupcol0=0x" +
         hex8(p.popupcolor0) + ";popupcol1=0x" + hex8(p.popupcolor1) +
         ";popupsize=" + std::to_string(p.popupsize) +
         ";popupauto=" + (p.popupautoconfirm ? "1" : "0") +
         ";popupinterval=" + std::to_string(alarm.interval);
}

}  // namespace

void AlarmEngine::BuildPopupList() {
  std::string entries;
  int count = 0;
  for (int n = 0; n < kAlarmCount && entries.size() <= kListSoftLimit; ++n) {
    if (!table_.popupShown.test(static_cast<std::size_t>(n))) continue;
    const std::string entry = popupEntry(n, table_.alarms[static_cast<std::size_t>(n)]);
    if (entries.size() + entry.size() > kListFrame) break;  // the list must fit one frame
    entries += entry;
    ++count;
  }
  std::string text = std::string(kListHead) + std::to_string(count) + entries + ";";
  if (text == popupList_) return;
  popupList_ = std::move(text);
  popupListChanged_ = true;
}

bool AlarmEngine::TakePopupList(std::string& list) {
  list = popupList_;
  const bool changed = popupListChanged_;
  popupListChanged_ = false;
  return changed;
}

std::string AlarmEngine::GetPopupIndex(std::string_view clientId) const {
  std::string index;
  for (int n = 0; n < kAlarmCount; ++n) {
    const vyr4Popup_struct& popup = table_.alarms[static_cast<std::size_t>(n)].popup;
    if (popup.popupsize == 0) continue;
    const std::string_view list = popup.addresslist;
    for (std::size_t p = 0; p < list.size(); p += kAddressEntryBytes) {
      // The 16 characters behind the entry's "0x" (fewer at the end of a short list).
      const std::string_view id =
          p + 2 <= list.size() ? list.substr(p + 2, 16) : std::string_view{};
      if (id == clientId) index += "popupIDidx=" + std::to_string(n) + ";";
    }
  }
  return index.empty() ? "popupIDidx=-1;" : index;
}

bool AlarmEngine::TakePopupDefinitionsChanged() {
  const bool changed = definitionsChanged_;
  definitionsChanged_ = false;
  return changed;
}

}  // namespace vyr4::alarm
