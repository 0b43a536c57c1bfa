// Fixed date and time texts of date-time values (days since 1899-12-30, lib/time) and their
// inverse. Values outside -2,000,000 .. 2,000,000 days give "Error" (all but secondsText).
// Hours, minutes and seconds come from the value taken to the nearest millisecond.
// Free functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vyr4 {

// "YYYY-MM-DD HH:MM:SS" (0 gives "1899-12-30 00:00:00").
std::u16string logTimeText(double t);
// "DD.MM.YYYY HH:MM:SS"; exactly 0 gives "--:--:--".
std::u16string standardTimeText(double t);
// "HH:MM".
std::u16string shortTimeText(double t);
// "DD.MM.YYYY " with one blank; exactly 0 gives "01.01.2007" (no blank).
std::u16string dateText(double t);
// A duration in days as "HH:MM:SS", hours not wrapped at 24 (1.5 gives "36:00:00");
// a negative duration gets a leading "-".
std::u16string hoursText(double days);
// A duration in days as seconds with 0 to 3 decimals (halves to even), shortest form.
std::u16string secondsText(double days, int decimals);
// The date-time of a "DD.MM.YYYY HH:MM:SS" text read by position (separators not checked;
// a missing or unreadable field is 0, a year 0 is year 1); 0 when the fields form no valid
// date and time.
double timeTextToDateTime(std::u16string_view text);

}  // namespace vyr4
