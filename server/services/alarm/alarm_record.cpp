/*
 * Shortens and cleans the texts a client sets, and finds where the run of named alarms ends. Wide
 * texts are cut by their UTF-8 size, counting each code unit on its own, and byte texts by their
 * length; both then have CR, LF and NUL blanked.
 */
#include "server/services/alarm/alarm_record.h"

namespace vyr4::alarm {
namespace {

bool isLineBreakOrNul(char16_t c) {
  return c == u'\r' || c == u'\n' || c == 0;
}

// Bytes of one code unit in the file's UTF-8 (every unit on its own, surrogates too).
std::size_t utf8Bytes(char16_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  return 3;
}

bool isHighSurrogate(char16_t c) {
  return c >= 0xD800 && c < 0xDC00;
}
bool isLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c < 0xE000;
}

// Example: with a limit of 4, "ab" followed by U+00E9 (2 bytes) fills exactly 4, and any further
// unit is cut. Each half of a surrogate pair counts 3 bytes, so a pair whose low half does not fit
// is dropped whole.
void limitWide(std::u16string& text, std::size_t maxBytes) {
  std::size_t bytes = 0;
  std::size_t i = 0;
  while (i < text.size() && bytes + utf8Bytes(text[i]) <= maxBytes) bytes += utf8Bytes(text[i++]);
  // Never keep half of a surrogate pair.
  if (i < text.size() && i > 0 && isLowSurrogate(text[i]) && isHighSurrogate(text[i - 1])) --i;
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

void LimitClientText(std::u16string_view key, std::u16string& text) {
  if (const std::size_t limit = ClientTextLimit(key); limit > 0) limitWide(text, limit);
}

void LimitClientText(std::u16string_view key, std::string& text) {
  if (const std::size_t limit = ClientTextLimit(key); limit > 0) limitBytes(text, limit);
}

int AlarmTable::FirstFree() const {
  for (int i = 0; i < kAlarmCount; ++i)
    if (alarms[static_cast<std::size_t>(i)].name.empty()) return i;
  return kAlarmCount;
}

}  // namespace vyr4::alarm
