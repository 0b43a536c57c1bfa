/*
 * Tests the stored text form of an SMTP password and how it reads back. In the ASCII cases each
 * character becomes four upper-case hex digits: a filler byte from the given source, then the
 * character rotated left by a count that runs 1 to 7 and then starts over. Any UTF-16 text,
 * including non-ASCII letters, emoji and lone units, must come back unchanged. Reading never
 * fails: it skips a trailing partial group, accepts lower-case digits and turns an unreadable
 * group into a blank.
 */
#include "server/core/settings/smtp_password.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace vyr4 {
namespace {

// Cycles through the values without end, so a single value repeats forever; the index lives in a
// shared counter so every copy of the returned source moves the same position.
SmtpFillerSource Sequence(std::vector<unsigned> values) {
  auto index = std::make_shared<std::size_t>(0);
  return [values, index] { return values[(*index)++ % values.size()]; };
}

TEST(SmtpPassword, EncodesFillerThenRotatedByte) {
  // 'a' 0x61 rotated left by 1 is 0xC2, 'b' 0x62 by 2 is 0x89, 'c' 0x63 by 3 is 0x1B.
  EXPECT_EQ(EncodeSmtpPassword(u"abc", Sequence({0x00, 0x12, 0xFE})), "00C21289FE1B");
  EXPECT_EQ(EncodeSmtpPassword(u"", Sequence({1})), "");
}

TEST(SmtpPassword, RotationRestartsAfterSevenBytes) {
  // Counts 1..7, then 1 again for the eighth byte.
  EXPECT_EQ(EncodeSmtpPassword(u"aaaaaaaa", Sequence({0})), "001526292D9DD6E4172677CB637D6070");
}

TEST(SmtpPassword, FillerStaysBelowBoundAndChangesBetweenWrites) {
  const std::string a = EncodeSmtpPassword(u"abc", Sequence({255, 254}));
  // The source value 255 comes out as filler 00 while 254 stays FE, so the filler stays below 255.
  EXPECT_EQ(a.substr(0, 2), "00");
  EXPECT_EQ(a.substr(4, 2), "FE");
  SmtpFillerSource random = MakeSmtpFillerSource();
  const std::u16string long_password(64, u'x');
  // With 64 random fillers, two writes of the same text practically never match.
  EXPECT_NE(EncodeSmtpPassword(long_password, random), EncodeSmtpPassword(long_password, random));
}

TEST(SmtpPassword, RoundTripsAnyText) {
  std::mt19937 gen(12345);
  std::uniform_int_distribution<int> length(0, 40);
  // Units run from 1 to 0xFFFF, so lone surrogate halves are covered and a zero unit never
  // appears.
  std::uniform_int_distribution<int> unit(1, 0xFFFF);
  SmtpFillerSource filler = MakeSmtpFillerSource();
  const std::u16string fixed[] = {u"p", u"geheim", u"Grüße€", u"\U0001F600 emoji", u"a b;c=d"};
  for (const std::u16string& password : fixed) {
    const std::string stored = EncodeSmtpPassword(password, filler);
    EXPECT_EQ(DecodeSmtpPassword(stored), password);
  }
  for (int i = 0; i < 500; ++i) {
    std::u16string password;
    for (int n = length(gen); n > 0; --n) password.push_back(static_cast<char16_t>(unit(gen)));
    const std::string stored = EncodeSmtpPassword(password, filler);
    for (char c : stored) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << stored;
    ASSERT_EQ(DecodeSmtpPassword(stored), password);
  }
}

TEST(SmtpPassword, DecodeNeverFails) {
  const struct {
    std::string stored;
    std::u16string password;
  } cases[] = {
      {"", u""},           {"AB", u""},  // shorter than one group
      {"00C2", u"a"},                    //
      {"ffc2", u"a"},                    // lower-case digits read too
      {"00C2123", u"a"},                 // a trailing part group is ignored
      {"00ZZ", u" "},                    // unreadable digits give a blank
      {"00C2zz-+", u"a "},               //
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeSmtpPassword(c.stored), c.password) << c.stored;
}

}  // namespace
}  // namespace vyr4
