// The system's date-time value: a double counting days since 1899-12-30 00:00 local time,
// the fraction being the time of day (0.5 is 12:00). For negative values the fraction still
// counts forward from midnight of the whole day (-1.25 is 1899-12-29 06:00). Calendar fields
// follow the proleptic Gregorian calendar.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace vyr4 {

// Calendar fields of one date-time. Month and day count from 1.
struct DateTimeParts {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  bool operator==(const DateTimeParts&) const = default;
};

inline constexpr double kMsPerDay = 86400000.0;
inline constexpr double kSecondsPerDay = 86400.0;
// Time texts and plausibility checks accept -2,000,000 to 2,000,000 days inclusive.
inline constexpr double kPlausibleDays = 2000000.0;

bool isLeapYear(int year);
// 0 for a month outside 1..12.
int daysInMonth(int year, int month);

// Day numbers of dates and the reverse; valid for any year (proleptic, year 0 = 1 BC).
std::int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(std::int64_t days, int& year, int& month, int& day);

// Date of year 1..9999; nullopt for no calendar date.
std::optional<double> encodeDate(int year, int month, int day);
// Time of day; nullopt unless hour < 24, minute < 60, second < 60, millisecond < 1000.
std::optional<double> encodeTime(int hour, int minute, int second, int millisecond);
// Date plus time, with the time counting forward from midnight also before 1899-12-30.
std::optional<double> encodeDateTime(const DateTimeParts& parts);
// Whether the value lies within -2,000,000 .. 2,000,000 days (and is a number at all).
bool isPlausibleDateTime(double t);
// 2007-01-01: a clock or a time stamp before it is not taken as a real date (a real-time clock
// whose battery ran down).
inline constexpr double kEarliestPlausibleDate = 39083.0;

// Fields of a value, first taken to the nearest millisecond (23:59:59.9996 is the next day).
// nullopt for NaN, infinities and values beyond +-100,000,000 days.
std::optional<DateTimeParts> decodeDateTime(double t);

// 1 = Sunday .. 7 = Saturday, from the rounded value; 0 when it cannot be decoded.
int dayOfWeek(double t);

// Local date-time of a moment given as milliseconds since 1970-01-01 UTC (the local time
// zone of the process, daylight saving included).
double dateTimeFromUnixMs(std::int64_t unixMs);
// What dateTimeFromUnixMs does in two steps, for callers that keep the first one per second:
// the seconds to add to a moment's Unix seconds to count the local calendar's seconds since
// 1970-01-01 00:00 (zone offset, daylight saving and any leap seconds of the zone's rules),
// nullopt when the local time cannot be worked out; and the date-time of milliseconds since
// 1970-01-01 00:00 local time.
std::optional<std::int64_t> localSecondsOffset(std::int64_t unixSeconds);
double dateTimeFromLocalMs(std::int64_t localMs);
// Milliseconds since 1970-01-01 UTC of a local date-time; nullopt when it cannot be decoded.
std::optional<std::int64_t> unixMsFromDateTime(double t);

}  // namespace vyr4
