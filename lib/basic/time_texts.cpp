/*
 * Turns date-time day counts into fixed day, month, year and clock texts, and reads one such text
 * back into a day count. Each date formatter first goes through plausibleParts. That range check
 * and decode run once, and a failure gives kError before any format is built. The special results
 * for exactly 0 are checked only after the range check has passed. hoursText and secondsText treat
 * the value as a duration and do their own arithmetic on it instead of decoding it.
 */
#include "lib/basic/time_texts.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "lib/ini/ini_values.h"
#include "lib/text/convert.h"
#include "lib/time/datetime.h"

namespace vyr4 {
namespace {

const std::u16string kError = u"Error";

// Decodes only after the range check, so a caller tests the optional once and never formats an
// implausible value.
std::optional<DateTimeParts> plausibleParts(double t) {
  if (!isPlausibleDateTime(t)) return std::nullopt;
  return decodeDateTime(t);
}

std::u16string two(int v) {
  return inttostr_def(v, 2);
}

// The year goes through inttostr_def with width 4, the other fields with width 2.
std::u16string dayMonthYear(const DateTimeParts& p) {
  return two(p.day) + u"." + two(p.month) + u"." + inttostr_def(p.year, 4);
}

std::u16string hourMinuteSecond(const DateTimeParts& p) {
  return two(p.hour) + u":" + two(p.minute) + u":" + two(p.second);
}

std::u16string ascii(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// The decimal number at `position` (counted from 1); 0 when missing or when the field holds
// anything but digits (no sign, blank or hex prefix).
int fieldAt(std::u16string_view text, std::size_t position, std::size_t length) {
  // A position of 0 wraps to the largest size_t and reads as missing. substr stops at the end of
  // the text, so a cut-off field reads the digits that are there: "12.05.20" at position 7, length
  // 4, gives 20.
  if (position - 1 >= text.size()) return 0;
  int value = 0;
  for (const char16_t c : text.substr(position - 1, length)) {
    if (c < u'0' || c > u'9') return 0;
    // The fields are at most four digits long, so the value cannot overflow an int.
    value = value * 10 + (c - u'0');
  }
  return value;
}

}  // namespace

std::u16string logTimeText(double t) {
  const auto p = plausibleParts(t);
  if (!p) return kError;
  return inttostr_def(p->year, 4) + u"-" + two(p->month) + u"-" + two(p->day) + u" " +
         hourMinuteSecond(*p);
}

std::u16string standardTimeText(double t) {
  const auto p = plausibleParts(t);
  if (!p) return kError;
  // 0 lies inside the plausible range, so this check only runs after the decode has succeeded.
  if (t == 0.0) return u"--:--:--";
  return dayMonthYear(*p) + u" " + hourMinuteSecond(*p);
}

std::u16string shortTimeText(double t) {
  const auto p = plausibleParts(t);
  if (!p) return kError;
  return two(p->hour) + u":" + two(p->minute);
}

std::u16string dateText(double t) {
  const auto p = plausibleParts(t);
  if (!p) return kError;
  if (t == 0.0) return u"01.01.2007";
  return dayMonthYear(*p) + u" ";
}

std::u16string hoursText(double days) {
  if (!isPlausibleDateTime(days)) return kError;
  // The value is rounded to whole milliseconds before it is split. For -1.5 days, ms is
  // -129,600,000 and total is 129,600,000, so hours is 36 and the text is "-36:00:00".
  const auto ms = static_cast<std::int64_t>(std::nearbyint(days * kMsPerDay));
  const std::int64_t total = std::llabs(ms);
  // The range check keeps hours within 2,000,000 × 24 = 48,000,000, which fits in int32.
  const auto hours = static_cast<std::int32_t>(total / 3600000);
  std::u16string text = ms < 0 ? u"-" : u"";
  text += inttostr_def(hours, 2);
  text += u":" + two(static_cast<int>(total / 60000 % 60));
  text += u":" + two(static_cast<int>(total / 1000 % 60));
  return text;
}

std::u16string secondsText(double days, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 3) decimals = 3;
  const double scale = std::pow(10.0, decimals);
  // Rounds at the chosen scale. For a day count worth 123.456 seconds with decimals 2, 12345.6
  // rounds to 12346, giving 123.46. No range check is done here.
  const double seconds = std::nearbyint(days * kSecondsPerDay * scale) / scale;
  return ascii(generalFloatText(seconds));
}

double timeTextToDateTime(std::u16string_view text) {
  // Fields are read at fixed 1-based positions: day 1, month 4, year 7, hour 12, minute 15, second
  // 18.
  int year = fieldAt(text, 7, 4);
  if (year == 0) year = 1;
  const DateTimeParts p{year,
                        fieldAt(text, 4, 2),
                        fieldAt(text, 1, 2),
                        fieldAt(text, 12, 2),
                        fieldAt(text, 15, 2),
                        fieldAt(text, 18, 2),
                        0};
  // The seventh part is always 0. When encodeDateTime gives no value, the result is 0.0.
  return encodeDateTime(p).value_or(0.0);
}

}  // namespace vyr4
