#include "server/services/alarm/alarm_record.h"

namespace vyr4::alarm {
namespace {

bool isLineBreakOrNul(char16_t c) {
  return c == u'\r' || c == u'\n' || c == 0;
}

// UTF-8 bytes of the code unit at `i` (a surrogate pair counts 4 at its first unit).
std::size_t utf8Bytes(std::u16string_view text, std::size_t i) {
  const char16_t c = text[i];
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
      text[i + 1] < 0xE000) {
    return 4;
  }
  return 3;
}

void limitWide(std::u16string& text, std::size_t maxBytes) {
  std::size_t bytes = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = utf8Bytes(text, i);
    if (bytes + n > maxBytes) break;
    bytes += n;
    i += n == 4 ? 2 : 1;
  }
  text.resize(i);
  for (char16_t& c : text)
    if (isLineBreakOrNul(c)) c = u' ';
}

void limitBytes(std::string& text, std::size_t maxBytes) {
  if (text.size() > maxBytes) text.resize(maxBytes);
  for (char& c : text)
    if (isLineBreakOrNul(static_cast<unsigned char>(c))) c = ' ';
}

}  // namespace

void SanitiseTexts(vyr4Alarm& alarm) {
  limitWide(alarm.name, kNameBytes);
  limitWide(alarm.emailadr, kEmailAddressBytes);
  limitWide(alarm.emailbetr, kEmailSubjectBytes);
  limitWide(alarm.emailtxt, kEmailTextBytes);
  limitBytes(alarm.popup.popuptxt, kPopupTextBytes);
  limitBytes(alarm.popup.addresslist, kAddressListBytes);
}

int AlarmTable::FirstFree() const {
  for (int i = 0; i < kAlarmCount; ++i)
    if (alarms[static_cast<std::size_t>(i)].name.empty()) return i;
  return kAlarmCount;
}

}  // namespace vyr4::alarm
