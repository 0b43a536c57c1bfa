/*
 * Implements the day-count date-time. Calendar fields become day numbers through era-based civil
 * arithmetic shifted to the 1899-12-30 epoch, and decoding runs back after rounding to whole
 * milliseconds. Local conversions take the zone offset from localtime_r and share
 * dateTimeFromLocalMs; the reverse uses mktime. Before the epoch the fraction stays a forward time
 * of day, so encoding subtracts it and decoding takes the remainder's magnitude.
 */
#include "lib/time/datetime.h"

#include <cmath>
#include <ctime>

namespace vyr4 {
namespace {

// Day number of 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kEpochOffsetDays = -25569;
constexpr std::int64_t kMsPerDayInt = 86400000;
// 1e8 days is 8.64e15 ms, below 2^53, so t * kMsPerDay is exact to the millisecond and fits int64.
constexpr double kDecodeLimitDays = 100000000.0;

// Rounds toward negative infinity: floorDiv(-1, 1000) is -1, where plain division gives 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int daysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 (after H. Hinnant's civil calendar algorithms).
std::int64_t daysFromCivil(int year, int month, int day) {
  // Counts years from March so that February, with any leap day, ends the year; mp is 0 for March
  // and 11 for February.
  std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = floorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  // Day of the March-based year: (153 * mp + 2) / 5 gives the days before month mp, e.g. 306 for
  // January (mp = 10).
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Subtracting 719468 makes 1970-01-01 day 0: there era is 4 and doe is 135080, and 4 * 146097 +
  // 135080 is 719468.
  return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
  // Inverse of daysFromCivil: shifts back to the March-based count, then splits it into 400-year
  // eras, year of era and day of year.
  const std::int64_t z = days + 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

std::optional<double> encodeDate(int year, int month, int day) {
  // daysInMonth returns 0 for a month outside 1..12, so the day check also rejects bad months.
  if (year < 1 || year > 9999 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  return static_cast<double>(daysFromCivil(year, month, day) - kEpochOffsetDays);
}

std::optional<double> encodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    return std::nullopt;
  }
  const double ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
  return ms / kMsPerDay;
}

std::optional<double> encodeDateTime(const DateTimeParts& p) {
  const auto date = encodeDate(p.year, p.month, p.day);
  const auto time = encodeTime(p.hour, p.minute, p.second, p.millisecond);
  if (!date || !time) return std::nullopt;
  // Before the epoch the time is subtracted so it still counts forward: day -1 at 06:00 gives
  // -1.25.
  return *date >= 0 ? *date + *time : *date - *time;
}

bool isPlausibleDateTime(double t) { return t >= -kPlausibleDays && t <= kPlausibleDays; }

std::optional<DateTimeParts> decodeDateTime(double t) {
  // Written negated so that NaN, which fails every comparison, is also rejected.
  if (!(t >= -kDecodeLimitDays && t <= kDecodeLimitDays)) return std::nullopt;
  const auto ms = static_cast<std::int64_t>(std::nearbyint(t * kMsPerDay));
  const std::int64_t wholeDays = ms / kMsPerDayInt;  // toward zero: the date part
  std::int64_t timeMs = ms % kMsPerDayInt;
  if (timeMs < 0) timeMs = -timeMs;  // the fraction counts forward from midnight
  DateTimeParts p;
  civilFromDays(wholeDays + kEpochOffsetDays, p.year, p.month, p.day);
  p.hour = static_cast<int>(timeMs / 3600000);
  p.minute = static_cast<int>(timeMs / 60000 % 60);
  p.second = static_cast<int>(timeMs / 1000 % 60);
  p.millisecond = static_cast<int>(timeMs % 1000);
  return p;
}

int dayOfWeek(double t) {
  if (!(t >= -kDecodeLimitDays && t <= kDecodeLimitDays)) return 0;
  const auto ms = static_cast<std::int64_t>(std::nearbyint(t * kMsPerDay));
  // 1899-12-30 was a Saturday (7).
  const std::int64_t days = ms / kMsPerDayInt;
  // Day 0 maps to (0 + 13) % 7 + 1 = 7, Saturday; day -1 gives 6, Friday. Truncating division
  // matches the date part that decodeDateTime uses.
  return static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
}

std::optional<std::int64_t> localSecondsOffset(std::int64_t unixSeconds) {
  const auto tt = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  if (localtime_r(&tt, &tm) == nullptr) return std::nullopt;
  const std::int64_t days = daysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  // Treats the local fields as if they were UTC; one hour east, Unix second 0 reads 01:00:00, so
  // the offset is 3600.
  const std::int64_t local = days * 86400 + (tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec;
  return local - unixSeconds;
}

double dateTimeFromLocalMs(std::int64_t localMs) {
  const std::int64_t days = floorDiv(localMs, kMsPerDayInt);
  // floorDiv keeps msOfDay in 0..86399999 also for moments before 1970.
  const std::int64_t msOfDay = localMs - days * kMsPerDayInt;
  const double date = static_cast<double>(days - kEpochOffsetDays);
  const double time = static_cast<double>(msOfDay / 1000) * 1000.0 / kMsPerDay +
                      static_cast<double>(msOfDay % 1000) / kMsPerDay;
  return date >= 0 ? date + time : date - time;
}

double dateTimeFromUnixMs(std::int64_t unixMs) {
  const auto offset = localSecondsOffset(floorDiv(unixMs, 1000));
  // Without an offset only the UTC date is returned, with no time of day.
  if (!offset) return static_cast<double>(floorDiv(unixMs, kMsPerDayInt) - kEpochOffsetDays);
  return dateTimeFromLocalMs(unixMs + *offset * 1000);
}

std::optional<std::int64_t> unixMsFromDateTime(double t) {
  const auto p = decodeDateTime(t);
  if (!p) return std::nullopt;
  std::tm tm{};
  tm.tm_year = p->year - 1900;
  tm.tm_mon = p->month - 1;
  tm.tm_mday = p->day;
  tm.tm_hour = p->hour;
  tm.tm_min = p->minute;
  tm.tm_sec = p->second;
  // -1 lets mktime decide whether daylight saving applies to that local time.
  tm.tm_isdst = -1;
  const std::time_t secs = std::mktime(&tm);
  return static_cast<std::int64_t>(secs) * 1000 + p->millisecond;
}

}  // namespace vyr4
