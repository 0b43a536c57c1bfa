/*
 * Checks the text forms of values: generalFloatText prints up to fifteen significant digits and
 * switches to exponent form for very small or large magnitudes, and dateTimeText prints a day
 * count as a fixed-width date and time, or nothing when out of range.
 */
#include "lib/ini/ini_values.h"

#include <gtest/gtest.h>

#include <limits>

namespace vyr4 {
namespace {

TEST(IniValues, GeneralFloatTextUsesFifteenDigitsAndSwitchesToExponents) {
  struct Case {
    double value;
    const char* text;
  };
  // 0.0001 stays plain while 0.00001 becomes 1E-5; 123456789012345 stays plain while 1E15 does
  // not.
  const Case cases[] = {
      {0, "0"},
      {1.5, "1.5"},
      {-1234.5678, "-1234.5678"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {100, "100"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.5e-7, "1.5E-7"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {-2.5e20, "-2.5E20"},
      {std::numeric_limits<double>::infinity(), "INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(generalFloatText(c.value), c.text) << c.text;
  EXPECT_EQ(generalFloatText(-1.25, ','), "-1,25");
}

TEST(IniValues, DateTimeTextIsFixedWidth) {
  EXPECT_EQ(dateTimeText(0.0), "30.12.1899 00:00:00,000");
  // The whole part counts days and the fraction is the time on that day: -1.25 is day -1 at 6
  // hours.
  EXPECT_EQ(dateTimeText(-1.25), "29.12.1899 06:00:00,000");
  EXPECT_FALSE(dateTimeText(1e9).has_value());
  EXPECT_FALSE(dateTimeText(-700000).has_value());  // before the year 1
}

}  // namespace
}  // namespace vyr4
