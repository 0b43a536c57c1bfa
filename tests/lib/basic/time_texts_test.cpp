/*
 * Tests the conversion of date-time values in days, where 0 is 1899-12-30 00:00, into fixed texts:
 * log, standard, short, date, hours and seconds. It also tests reading the standard form back, and
 * checks TVyr4xBasic's plausibility test and stopwatch slots against a ManualClock. Values beyond
 * plus or minus 2000000 days give "Error".
 */
#include "lib/basic/time_texts.h"

#include <gtest/gtest.h>

#include "lib/basic/vyr4x_basic.h"
#include "lib/text/convert.h"
#include "lib/time/clock.h"
#include "lib/time/datetime.h"

namespace vyr4 {
namespace {

// The result of encodeDateTime is dereferenced unchecked, so callers pass only valid dates.
double at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return *encodeDateTime({y, mo, d, h, mi, s, ms});
}

TEST(TimeTexts, FormatsTheFixedForms) {
  const double t = at(2022, 2, 17, 8, 30, 5);
  const double late = at(2022, 2, 17, 12, 0, 59, 999);
  struct Case {
    std::u16string actual;
    std::u16string expected;
  };
  // The log form rounds to whole milliseconds before dropping them: 0.9996 s before midnight rolls
  // over into the next day, while 59.999 s stays at 59. For a negative value, the integer part
  // picks the day and the fraction's size picks the time, so -1.25 gives 1899-12-29 06:00. A zero
  // gives a placeholder in the standard form and the 2007-01-01 minimum in the date form, and the
  // date form ends with a blank.
  const Case cases[] = {
      {logTimeText(0), u"1899-12-30 00:00:00"},
      {logTimeText(t), u"2022-02-17 08:30:05"},
      {logTimeText(late), u"2022-02-17 12:00:59"},  // milliseconds dropped, not rounded up
      {logTimeText(at(2022, 2, 17, 23, 59, 59) + 0.9996 / 86400), u"2022-02-18 00:00:00"},
      {logTimeText(-1.25), u"1899-12-29 06:00:00"},
      {logTimeText(2000001), u"Error"},
      {standardTimeText(0), u"--:--:--"},
      {standardTimeText(t), u"17.02.2022 08:30:05"},
      {standardTimeText(2000001), u"Error"},
      {standardTimeText(-2000001), u"Error"},
      {shortTimeText(t), u"08:30"},
      {shortTimeText(1999999.5), u"12:00"},
      {dateText(0), u"01.01.2007"},
      {dateText(t), u"17.02.2022 "},
      {dateText(-2000000.5), u"Error"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
  // The far ends of the plausible range still decode.
  EXPECT_NE(logTimeText(2000000), u"Error");
  // Exactly plus or minus 2000000 days still decode, and one more day gives "Error".
  EXPECT_NE(logTimeText(-2000000), u"Error");
}

TEST(TimeTexts, DurationsInHoursAndSeconds) {
  struct Case {
    std::u16string actual;
    std::u16string expected;
  };
  // Hours are counted without folding into days, so 1.5 days gives 36 hours. secondsText takes
  // days and a count of decimals and drops trailing zeros: 90 s with 7 decimals gives "90". A
  // negative count acts as 0. Halves round to even, so both 1.5 s and 2.5 s give "2". At 1.5e10
  // days the text switches to exponent form.
  const Case cases[] = {
      {hoursText(0), u"00:00:00"},
      {hoursText(1.5), u"36:00:00"},
      {hoursText(at(2022, 2, 17, 12)), u"1070628:00:00"},
      {hoursText((3600 * 5 + 60 * 7 + 9) / 86400.0), u"05:07:09"},
      {hoursText(0.9999999999), u"24:00:00"},  // rounds up to the next whole day
      {hoursText(-1.5), u"-36:00:00"},
      {hoursText(2000001), u"Error"},
      {secondsText(1.5 / 86400, 0), u"2"},  // halves to even
      {secondsText(2.5 / 86400, 0), u"2"},
      {secondsText(90.0 / 86400, 7), u"90"},
      {secondsText(1.0, -1), u"86400"},
      {secondsText(0.0123 / 86400, 3), u"0.012"},
      {secondsText(1.5e9, 0), u"129600000000000"},
      {secondsText(1.5e10, 0), u"1.296E15"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(TimeTexts, ReadsTheStandardFormBack) {
  struct Case {
    const char16_t* text;
    double expected;
  };
  // An unreadable field reads as 0, and the whole result is 0 only when that makes the date
  // invalid. A 0 in the hour is still valid, while day 0 is not. A missing or unreadable year
  // falls back to year 1.
  const Case cases[] = {
      {u"17.02.2022 08:30:05", at(2022, 2, 17, 8, 30, 5)},
      {u"17/02/2022 08-30-05", at(2022, 2, 17, 8, 30, 5)},  // separators are not checked
      {u"05.03.", at(1, 3, 5)},                             // no year: year 1
      {u"--:--:--", 0},
      {u"", 0},
      {u"31.02.2022 10:00:00", 0},
      {u"17.02.2022 24:00:00", 0},
      // Fields are decimal digits only: hex, signs and blanks are unreadable, so 0.
      {u"$A.02.2022 08:30:00", 0},
      {u" 7.02.2022 08:30:00", 0},
      {u"17.02.2022 -8:30:00", at(2022, 2, 17, 0, 30)},
      {u"17.02.$7E6 08:30:00", at(1, 2, 17, 8, 30)},
  };
  for (const auto& c : cases) EXPECT_EQ(timeTextToDateTime(c.text), c.expected) << uni2utf(c.text);
  // A standard text read back gives the same value it was made from.
  EXPECT_EQ(timeTextToDateTime(standardTimeText(at(2024, 12, 31, 23, 59, 58))),
            at(2024, 12, 31, 23, 59, 58));
}

// Accepts values from the minimum date, 2007-01-01 by default, up to exactly two days past the
// clock's now; one minute more fails. Setting the minimum to 0 restores the default.
TEST(TimeTexts, TimecheckBetweenMinimumDateAndTwoDaysAhead) {
  const double now = at(2024, 3, 5, 12);
  ManualClock clock(now);
  TVyr4xBasic basic;
  basic.setClock(clock);
  EXPECT_EQ(basic.minzeit(), at(2007, 1, 1));
  EXPECT_TRUE(basic.timecheck(now + 2.0));
  EXPECT_FALSE(basic.timecheck(now + 2.0 + 1.0 / 1440));
  EXPECT_TRUE(basic.timecheck(at(2007, 1, 1)));
  EXPECT_FALSE(basic.timecheck(at(2006, 12, 31)));
  basic.setminzeit(at(2010, 5, 1));
  EXPECT_FALSE(basic.timecheck(at(2009, 1, 1)));
  basic.setminzeit(0);
  EXPECT_EQ(basic.minzeit(), at(2007, 1, 1));
  basic.setminzeit(-3000000);
  EXPECT_FALSE(basic.timecheck(-2000001));  // outside the plausible range whatever the minimum
}

TEST(Stopwatches, MeasureWrappingMillisecondsPerSlot) {
  // The tick starts 300 ms before the 32-bit wrap, so advancing by 450 ms crosses the wrap. The
  // stopwatch still reports 450, because the unsigned difference wraps with the tick.
  ManualClock clock(0, 0xFFFFFFFFu - 299);  // 300 ms before the tick wraps
  TVyr4xBasic basic;
  basic.setClock(clock);
  EXPECT_EQ(basic.zeit(true, 7), 0u);
  EXPECT_EQ(basic.zeit(true, 99), 0u);
  clock.advanceMs(450);
  EXPECT_EQ(basic.zeit(false, 7), 450u);
  EXPECT_EQ(basic.zeit(false, 8), clock.tick());  // never started: the tick itself
  // Slot 99 is accepted and slot 100 is not: an out-of-range slot gives 0 whether starting or
  // reading.
  EXPECT_EQ(basic.zeit(true, 100), 0u);           // no slot 100
  EXPECT_EQ(basic.zeit(false, 100), 0u);
  clock.advanceMs(50);
  EXPECT_EQ(basic.zeit(false, 99), 500u);
  // A fresh object has not started slot 7, so reading it returns the raw tick.
  TVyr4xBasic other;  // slots belong to one object
  other.setClock(clock);
  EXPECT_EQ(other.zeit(false, 7), clock.tick());
}

}  // namespace
}  // namespace vyr4
