/*
 * Tests the day-count form of date and time, where 0.0 is 1899-12-30 00:00 and the fraction is the
 * part of the day. It covers exact encoding and decoding, refusal of impossible fields, rounding
 * to whole milliseconds, weekdays, and conversion between Unix milliseconds and local time. The
 * LocalZone fixture fixes the time zone for its tests and restores the previous one afterwards,
 * and CachedLocalTime must answer exactly as the direct conversion does.
 */
#include "lib/time/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "lib/time/cached_local_time.h"
#include "lib/time/clock.h"

namespace vyr4 {
namespace {

DateTimeParts parts(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return DateTimeParts{y, mo, d, h, mi, s, ms};
}

TEST(DateTime, EncodesAndDecodesKnownInstants) {
  struct Case {
    DateTimeParts p;
    double value;
  };
  // 1900-01-01 is 2.0 because 1899-12-30 and 12-31 come before it. 18:00 is 0.75 of a day (18 /
  // 24), which gives 36585.75. For -1.25 the integer part names day -1, and the 0.25 counts as 6 h
  // of it.
  const Case cases[] = {
      {parts(1899, 12, 30), 0.0},
      {parts(1899, 12, 30, 12), 0.5},
      {parts(1899, 12, 29, 6), -1.25},  // the fraction counts forward from midnight
      {parts(1900, 1, 1), 2.0},
      {parts(2007, 1, 1), 39083.0},
      {parts(2022, 2, 17, 12), 44609.5},
      {parts(2000, 2, 29, 18), 36585.75},
      {parts(1, 1, 1), -693593.0},
      {parts(9999, 12, 31), 2958465.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto encoded = encodeDateTime(c.p);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_DOUBLE_EQ(*encoded, c.value);
    const auto decoded = decodeDateTime(c.value);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, c.p);
  }
}

TEST(DateTime, RefusesFieldsThatFormNoDateOrTime) {
  // Each entry breaks one rule: a day past its month's end, 29 February in 2023 or 1900 (1900 is
  // not divisible by 400), year 0 or 10000, month 0 or 13, day 0, hour 24, minute or second 60, or
  // millisecond 1000.
  const DateTimeParts bad[] = {
      parts(2024, 4, 31),     parts(2023, 2, 29), parts(1900, 2, 29),     parts(0, 1, 1),
      parts(10000, 1, 1),     parts(2024, 0, 1),  parts(2024, 13, 1),     parts(2024, 1, 0),
      parts(2024, 1, 1, 24),  parts(2024, 1, 1, 0, 60), parts(2024, 1, 1, 0, 0, 60),
      parts(2024, 1, 1, 0, 0, 0, 1000),
  };
  for (const auto& p : bad) {
    EXPECT_FALSE(encodeDateTime(p).has_value()) << p.year << "-" << p.month << "-" << p.day;
  }
  EXPECT_TRUE(encodeDate(2000, 2, 29).has_value());
}

TEST(DateTime, DecodeRoundsToTheNearestMillisecond) {
  const double base = *encodeDate(2024, 3, 5);
  // 12:00:59.999 keeps 59 s and 999 ms; 23:59:59.9996 rounds into the next day.
  auto p = decodeDateTime(base + (12 * 3600 + 59.999) / kSecondsPerDay);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, parts(2024, 3, 5, 12, 0, 59, 999));
  // 86399.9996 s is 0.4 ms before midnight, so rounding gives 86400000 ms and the date moves on to
  // 2024-03-06 00:00.
  p = decodeDateTime(base + 86399.9996 / kSecondsPerDay);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, parts(2024, 3, 6));
  // Every millisecond of a day survives encode then decode.
  for (int ms = 0; ms < 86400000; ms += 7919) {
    // The millisecond counter is split into hour, minute, second and millisecond; stepping by 7919
    // samples values across the whole day.
    const auto t = encodeDateTime(parts(2024, 3, 5, ms / 3600000, ms / 60000 % 60,
                                        ms / 1000 % 60, ms % 1000));
    ASSERT_TRUE(t);
    const auto back = decodeDateTime(*t);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->hour * 3600000 + back->minute * 60000 + back->second * 1000 +
                  back->millisecond,
              ms);
  }
}

TEST(DateTime, DecodeRefusesNonNumbersAndHugeValues) {
  EXPECT_FALSE(decodeDateTime(std::nan("")).has_value());
  EXPECT_FALSE(decodeDateTime(1e300).has_value());
  EXPECT_FALSE(decodeDateTime(-1e300).has_value());
  // Exactly ±kPlausibleDays still decodes while NaN and ±1e300 are refused; isPlausibleDateTime
  // draws its own line between 2000000 and 2000001.
  EXPECT_TRUE(decodeDateTime(kPlausibleDays).has_value());
  EXPECT_TRUE(decodeDateTime(-kPlausibleDays).has_value());
  EXPECT_TRUE(isPlausibleDateTime(2000000.0));
  EXPECT_FALSE(isPlausibleDateTime(2000001.0));
  EXPECT_FALSE(isPlausibleDateTime(std::nan("")));
}

TEST(DateTime, DayOfWeekStartsWithSunday) {
  // Days run from 1 for Sunday to 7 for Saturday, and neither negative days nor the time of day
  // disturbs this.
  EXPECT_EQ(dayOfWeek(0.0), 7);                          // 1899-12-30, Saturday
  EXPECT_EQ(dayOfWeek(-1.25), 6);                        // Friday
  EXPECT_EQ(dayOfWeek(*encodeDate(2024, 3, 3)), 1);      // Sunday
  EXPECT_EQ(dayOfWeek(*encodeDate(2024, 3, 5) + 0.9), 3);  // Tuesday
}

class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    if (hadTz_) oldTz_ = old;
    // POSIX rule: CET at UTC+1, and CEST in summer from the last Sunday in March to the last
    // Sunday in October at 03:00. tzset makes the C library read the new value.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(LocalZone, ConvertsUnixTimeToLocalDateTimeAndBack) {
  struct Case {
    std::int64_t unixMs;
    DateTimeParts local;
  };
  // Local time is UTC plus one hour, so Unix 0 is 01:00 local and -1000 ms is 00:59:59 on the same
  // day. Each case must also convert back to the exact millisecond.
  const Case cases[] = {
      {0, parts(1970, 1, 1, 1)},
      {1709622489045, parts(2024, 3, 5, 8, 8, 9, 45)},   // winter time, +1 h
      {1719792000500, parts(2024, 7, 1, 2, 0, 0, 500)},  // summer time, +2 h
      {-1000, parts(1970, 1, 1, 0, 59, 59)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unixMs);
    const double t = dateTimeFromUnixMs(c.unixMs);
    const auto p = decodeDateTime(t);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, c.local);
    EXPECT_EQ(unixMsFromDateTime(t), c.unixMs);
  }
}

// The clock asks the zone once per second; every moment must still convert as on its own,
// also across both daylight-saving changes and when a second comes back after another.
TEST_F(LocalZone, CachedLocalTimeConvertsAsTheZoneDoesMomentAfterMoment) {
  constexpr std::int64_t kSpring = 1711846800000;  // 2024-03-31 01:00 UTC: 02:00 -> 03:00
  constexpr std::int64_t kAutumn = 1729990800000;  // 2024-10-27 01:00 UTC: 03:00 -> 02:00
  // One cache through all groups, in this order.
  const std::vector<std::int64_t> groups[] = {
      {kSpring - 1001, kSpring - 1, kSpring, kSpring + 999, kSpring - 500, kSpring + 1000},
      {kAutumn - 1, kAutumn, kAutumn + 1, kAutumn - 2},  // the hour 02:00-03:00 twice
      {1719792000500, 1719792000999},                    // one second twice
      {0, -1, -86400001, 999, 1000, 253402300799999},    // the epoch, before it, year 9999
  };
  // One instance serves every group in turn, so whatever it keeps from earlier moments is still in
  // place when a later, earlier or repeated moment is asked.
  const CachedLocalTime cached;
  for (const auto& group : groups) {
    for (const std::int64_t ms : group) {
      SCOPED_TRACE(ms);
      EXPECT_EQ(cached.FromUnixMs(ms), dateTimeFromUnixMs(ms));
    }
  }
  // Spot checks of the wall clock on both sides of the changes.
  EXPECT_EQ(decodeDateTime(cached.FromUnixMs(kSpring - 1))->hour, 1);
  EXPECT_EQ(decodeDateTime(cached.FromUnixMs(kSpring))->hour, 3);
  // kAutumn - 1 is 00:59:59.999 UTC, still summer time at 02:59:59.999. kAutumn + 1 is winter time
  // at 02:00:00.001, so hour 2 is seen twice.
  EXPECT_EQ(decodeDateTime(cached.FromUnixMs(kAutumn - 1))->hour, 2);
  EXPECT_EQ(*decodeDateTime(cached.FromUnixMs(kAutumn + 1)), parts(2024, 10, 27, 2, 0, 0, 1));
}

TEST(Clock, ManualClockMovesDateAndWrappingTick) {
  // The tick starts 0x100 below the 32-bit limit, so advancing 0x200 (512) ms wraps it to 0x100
  // while the date gains 512 ms.
  ManualClock clock(*encodeDate(2024, 3, 5), 0xFFFFFF00u);
  clock.advanceMs(0x200);
  EXPECT_EQ(clock.tick(), 0x100u);
  const auto p = decodeDateTime(clock.now());
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, parts(2024, 3, 5, 0, 0, 0, 512));
}

TEST(Clock, SystemClockGivesThePresentLocalTime) {
  const double before = dateTimeFromUnixMs(static_cast<std::int64_t>(std::time(nullptr)) * 1000);
  const double now = systemClock().now();
  EXPECT_GE(now, before);
  EXPECT_LT(now - before, 1.0);  // within a day: only checks the scale and the epoch
}

}  // namespace
}  // namespace vyr4
