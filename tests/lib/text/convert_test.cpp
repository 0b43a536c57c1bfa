/*
 * Tests the conversion helpers between text, numbers and encodings: strict integer parsing in
 * decimal or in $ or 0x hex, packed BCD, bare hex, zero-padded decimal output, StrToDouble with
 * either separator, backslash escapes, a per-unit UTF-8 form next to standard UTF-8, and the
 * __hex__ form. Most cases run through both the narrow and the UTF-16 overloads, which must agree.
 */
#include "lib/text/convert.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vyr4 {
namespace {

TEST(IntegerText, ReadsDecimalAndHexWithinRangeElseDefault) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> expected;
  };
  // Leading spaces are skipped, but tabs and trailing spaces are not. "$" and lowercase "0x" mark
  // hex, read as a 32-bit pattern so $FFFFFFFF is -1; leading zeros are allowed, but a ninth
  // significant digit is refused. Anything out of int32 range or not read in full gives nullopt.
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"  -17", -17},
      {"+8", 8},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$1A", 26},
      {"0x1a", 26},
      {"-0x10", -16},
      {" $FFFFFFFF", -1},
      {"0x000000001", 1},
      {"$100000000", std::nullopt},
      {"0X1A", std::nullopt},
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"12 ", std::nullopt},
      {"1 2", std::nullopt},
      {"- 5", std::nullopt},
      {"\t5", std::nullopt},
      {"12a", std::nullopt},
      {"0x0x1", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_int(std::string_view(c.text)), c.expected) << c.text;
    const std::string s(c.text);
    EXPECT_EQ(parse_int(std::u16string(s.begin(), s.end())), c.expected) << c.text;
    // StrToIntDef returns the default, -99 here, wherever parse_int has no value.
    EXPECT_EQ(StrToIntDef(std::string_view(c.text), -99), c.expected.value_or(-99)) << c.text;
  }
  // A unit outside ASCII that looks like a digit after truncation to 8 bits is no digit.
  EXPECT_EQ(parse_int(std::u16string{u'1', char16_t(0x0132)}), std::nullopt);
}

TEST(Bcd, PackedDigits) {
  bool error = true;
  EXPECT_EQ(BCDtoInt(0x00123456, error), 123456);
  EXPECT_FALSE(error);
  EXPECT_EQ(BCDtoInt(0x99999999, error), 99999999);
  EXPECT_FALSE(error);
  // Nibble A counts as 10, so 1*10 + 10 = 20, with the error flag set.
  EXPECT_EQ(BCDtoInt(0x0000001A, error), 20);
  EXPECT_TRUE(error);
  // Every nibble is 15, so the result is 15 * 11111111 = 166666665.
  EXPECT_EQ(BCDtoInt(0xFFFFFFFF, error), 166666665);
  EXPECT_TRUE(error);

  EXPECT_EQ(DezToBCD(59), 0x59);
  EXPECT_EQ(DezToBCD(0), 0x00);
  EXPECT_EQ(DezToBCD(255), 0x95);  // 25 * 16 + 5 = 405, kept to 8 bits

  EXPECT_EQ(IntToBCD(12345678), 0x12345678u);
  EXPECT_EQ(IntToBCD(99999999), 0x99999999u);
  EXPECT_EQ(IntToBCD(7), 0x7u);
  // Nine digits don't fit in eight nibbles, so the result is 0.
  EXPECT_EQ(IntToBCD(100000000), 0u);
}

TEST(HexText, HextointReadsBareDigitsOnly) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  // Only bare hex digits of either case are read, at most eight; any prefix, sign, space, bad
  // digit or ninth digit gives 0, and FFFFFFFF is read as the bit pattern -1.
  const Case cases[] = {{"1a", 26},
                        {"1A", 26},
                        {"FFFFFFFF", -1},
                        {"0x1A", 0},
                        {"", 0},
                        {"$1A", 0},
                        {"-1", 0},
                        {" 1", 0},
                        {"1G", 0},
                        {"100000000", 0},
                        {"7fffffff", 0x7FFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(hextoint(std::string_view(c.text)), c.expected) << c.text;
  EXPECT_EQ(hextoint(std::u16string_view(u"ff")), 255);
}

TEST(HexText, Hextoint64ReadsUpTo16DigitsElseDefault) {
  // A nonzero default tells refused input apart from a valid 0.
  constexpr std::uint64_t d = 0xDEAD;
  struct Case {
    const char* text;
    std::uint64_t expected;
  };
  // Up to 16 digits with an optional lowercase 0x prefix; empty input, a bare prefix, "0X", a 17th
  // digit, a bad digit, a sign or a space gives the default.
  const Case cases[] = {
      {"0x0000000000000000", 0},
      {"0123456789ABCDEF", 0x0123456789ABCDEFull},
      {"0123456789abcdef", 0x0123456789ABCDEFull},
      {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull},
      {"1A", 26},
      {"0x1A", 26},
      {"", d},
      {"0x", d},
      {"0X1A", d},
      {"12345678901234567", d},
      {"0x12345678901234567", d},
      {"0123456789ABCDEG", d},
      {"7fffffff", d},
      {"7FFFFFFF", 0x7FFFFFFF},
      {"000000017fffffff", d},
      {"000000017FFFFFFF", 0x17FFFFFFFull},
      {"7fffffff00000000", d},
      {"-1", d},
      {" 1", d},
      {"$1", d},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hextoint64_def(std::string_view(c.text), d), c.expected) << c.text;
    const std::string s(c.text);
    EXPECT_EQ(hextoint64_def(std::u16string(s.begin(), s.end()), d), c.expected) << c.text;
  }
}

TEST(DecimalText, PaddedOnTheLeftNeverCut) {
  // Zeros go on the left up to the width, before any sign, so -5 at width 3 is "0-5"; longer
  // numbers are never cut, and a width of 0 or below adds nothing.
  EXPECT_EQ(inttostr_def(7, 2), u"07");
  EXPECT_EQ(inttostr_def(123, 2), u"123");
  EXPECT_EQ(inttostr_def(-5, 3), u"0-5");
  EXPECT_EQ(inttostr_def(0, 0), u"0");
  EXPECT_EQ(inttostr_def(5, -3), u"5");
  EXPECT_EQ(padded_decimal(INT32_MIN, 0), "-2147483648");
  EXPECT_EQ(padded_decimal(2026, 6), "002026");
}

TEST(DecimalText, StrToDoubleTakesEitherSeparator) {
  struct Case {
    const char* text;
    double expected;
  };
  // Either '.' or ',' is the decimal point, and surrounding spaces are allowed; text not read in
  // full, a second separator, overflow such as 1e999, inf, nan and hex all give 0.
  const Case cases[] = {{"1.5", 1.5}, {"1,5", 1.5},  {"-2,25", -2.25}, {" 3 ", 3.0},
                        {".5", 0.5},  {"1e3", 1000}, {"1,5E-1", 0.15}, {"abc", 0},
                        {"", 0},      {"1.2.3", 0},  {"1,2.3", 0},     {"1e", 0},
                        {"1e999", 0}, {"inf", 0},    {"nan", 0},       {"0x10", 0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(StrToDouble(std::string_view(c.text)), c.expected) << c.text;
  }
  EXPECT_DOUBLE_EQ(StrToDouble(std::u16string_view(u"1,5")), 1.5);
  // U+00B7 is no separator, so the text is not a number.
  EXPECT_DOUBLE_EQ(StrToDouble(std::u16string_view(u"1\u00B75")), 0);
}

TEST(Escapes, DecodeESC) {
  struct Case {
    std::u16string text;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"a\\nb", u"a\nb"}, {u"\\r\\t", u"\r\t"},        {u"\\\\", u"\\"}, {u"\\x", u"x"},
      {u"ab\\", u"ab"},    {u"\\\u00E4n", u"\u00E4\n"},  // a unit of 128+ passes and leaves the
                                                         // escape pending
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeESC(c.text), c.expected);
}

std::string bytes(std::initializer_list<unsigned> values) {
  std::string s;
  for (unsigned v : values) s += static_cast<char>(v);
  return s;
}

TEST(Utf, EncodesEachUnitOnItsOwn) {
  EXPECT_EQ(uni2utf(u"A\u00E4"), bytes({0x41, 0xC3, 0xA4}));
  EXPECT_EQ(uni2utf(u"\u20AC"), bytes({0xE2, 0x82, 0xAC}));
  // A surrogate pair encodes as two 3-byte sequences, one per unit, rather than one 4-byte
  // sequence, and utf2uni reads it back as the same two units.
  const std::u16string pair = {char16_t(0xD83D), char16_t(0xDE00)};
  const std::string pair_bytes = bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80});
  EXPECT_EQ(uni2utf(pair), pair_bytes);
  EXPECT_EQ(utf2uni(pair_bytes), pair);
}

TEST(Utf, DecodesOneUnitPerLeadByte) {
  struct Case {
    std::string in;
    std::u16string expected;
  };
  // Each lead byte yields one unit: 0xC3 0x41 gives (0x03 << 6) | (0x41 & 0x3F) = 0xC1. A stray or
  // invalid lead gives 0, and a sequence cut short at the end is dropped.
  const Case cases[] = {
      {bytes({0xF0, 0x9F, 0x98, 0x80}), {char16_t(0xF600)}},
      {bytes({0x80}), {char16_t(0)}},
      {bytes({0xFF, 0x41}), {char16_t(0), u'A'}},
      {bytes({0xC3, 0x41}), {char16_t(0xC1)}},  // follow byte taken unchecked
      {bytes({0x41, 0xE2, 0x82}), u"A"},        // cut short: dropped
      {bytes({0xC3}), u""},
      {"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(utf2uni(c.in), c.expected);
}

TEST(Utf, EveryUnitRoundTrips) {
  std::u16string all;
  for (unsigned u = 0; u <= 0xFFFF; ++u) all += static_cast<char16_t>(u);
  // All 65536 units, lone surrogates included, survive the per-unit encoding.
  EXPECT_EQ(utf2uni(uni2utf(all)), all);
}

TEST(StandardUtf8, PairsJoinLoneSurrogatesAndMalformedBytesBecomeReplacement) {
  const char16_t hi = 0xD83D;
  const char16_t lo = 0xDE00;
  const std::string grin = bytes({0xF0, 0x9F, 0x98, 0x80});
  const std::string replacement = bytes({0xEF, 0xBF, 0xBD});
  struct Case {
    std::u16string text;
    std::string utf8;
  };
  // A valid pair joins into one 4-byte sequence, and a lone or reversed surrogate becomes U+FFFD
  // (EF BF BD); DBFF DFFF, the highest pair, gives U+10FFFF.
  const Case encode[] = {
      {{u'A', hi, lo, u'B'}, "A" + grin + "B"},
      {{hi}, replacement},
      {{lo, hi}, replacement + replacement},
      {{hi, u'x'}, replacement + "x"},
      {u"ä€", bytes({0xC3, 0xA4, 0xE2, 0x82, 0xAC})},
      {{char16_t(0xDBFF), char16_t(0xDFFF)}, bytes({0xF4, 0x8F, 0xBF, 0xBF})},
  };
  for (const Case& c : encode) EXPECT_EQ(uni2utf8(c.text), c.utf8);

  // Decoding turns an encoded surrogate, an overlong form, a cut-short sequence, stray bytes and
  // anything above U+10FFFF into U+FFFD, as many times as each case lists.
  const Case decode[] = {
      {{u'A', hi, lo}, "A" + grin},
      {{0xFFFD}, bytes({0xED, 0xA0, 0xBD})},                // an encoded surrogate
      {{0xFFFD, 0xFFFD, u'A'}, bytes({0xC0, 0x81, 0x41})},  // overlong
      {{0xFFFD}, bytes({0xF0, 0x9F, 0x98})},                // cut short
      {{0xFFFD, 0xFFFD}, bytes({0x80, 0xFF})},              // stray bytes
      {{0xFFFD}, bytes({0xF4, 0x90, 0x80, 0x80})},          // above U+10FFFF
      {u"ä", bytes({0xC3, 0xA4})},
  };
  for (const Case& c : decode) EXPECT_EQ(utf8to16(c.utf8), c.text);

  std::u16string all;
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    if (u < 0xD800 || u > 0xDFFF) all += static_cast<char16_t>(u);
  }
  // A valid pair and the lowest pair, D800 DC00, are added after lone surrogates were left out,
  // since a lone surrogate encodes as U+FFFD.
  all += {hi, lo, char16_t(0xD800), char16_t(0xDC00)};
  EXPECT_EQ(utf8to16(uni2utf8(all)), all);
}

TEST(HexForm, RoundTripAndFallbacks) {
  // The __hex__ prefix is followed by four hex digits per unit.
  EXPECT_EQ(uni2hex(u"A\u00E4"), "__hex__004100E4");
  EXPECT_EQ(uni2hex(u""), "__hex__");
  EXPECT_EQ(hex2uni("__hex__004100E4"), u"A\u00E4");
  EXPECT_EQ(hex2uni("__hex__"), u"");
  // An invalid digit turns its group into '?'.
  EXPECT_EQ(hex2uni("__hex__00G1"), u"?");
  EXPECT_EQ(hex2uni("__hex__00410"),
            (std::u16string{u'A', char16_t(0)}));  // short last group read as it stands
  // Text without the lowercase prefix is not hex; it is read as UTF-8, so C3 A4 becomes ä.
  EXPECT_EQ(hex2uni("C:\\Daten"), u"C:\\Daten");
  EXPECT_EQ(hex2uni("__HEX__0041"), u"__HEX__0041");
  EXPECT_EQ(hex2uni(bytes({0xC3, 0xA4})), u"\u00E4");
  const std::u16string any = {char16_t(0), char16_t(0xD800), u';', u'=', char16_t(0xFFFF)};
  // Any unit survives the hex form: NUL, a lone surrogate, the separators ';' and '=', and U+FFFF.
  EXPECT_EQ(hex2uni(uni2hex(any)), any);
}

}  // namespace
}  // namespace vyr4
