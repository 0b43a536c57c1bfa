/*
 * These tests check that the code-to-text functions look up the right text numbers in a language
 * table. numberedTable builds a table in which each number n reads "t<n>" in language 1 and "b<n>"
 * in language 0. An expected t(358) therefore proves that number 358 was looked up in the chosen
 * language, and a "b" result proves a base-language lookup when the last argument is true. Codes
 * without a text are checked against the literal fallback each function builds.
 */
#include "lib/lang/code_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/text/convert.h"

namespace vyr4 {
namespace {

// Every text number n reads "t<n>" in the chosen language and "b<n>" in the base language.
const LanguageTable& numberedTable() {
  // The function-local static is built once, on the first call, and all tests share it. The loop
  // stops below kEmptyNumber, so every number that can hold text has both a language-0 and a
  // language-1 record.
  static const std::shared_ptr<const LanguageTable> table = [] {
    LanguageTableBuilder builder(1, 1);
    for (int n = 0; n < LanguageTable::kEmptyNumber; ++n) {
      const auto number = static_cast<std::uint16_t>(n);
      builder.addMainRecord(
          LanguageRecordView(encodeLanguageRecord(number, 0, u"b" + inttostr_def(n, 0))));
      builder.addMainRecord(
          LanguageRecordView(encodeLanguageRecord(number, 1, u"t" + inttostr_def(n, 0))));
    }
    return builder.finish();
  }();
  return *table;
}

// Gives the expected chosen-language text, matching the "t" records that numberedTable stores
// under language 1.
std::u16string t(int n) {
  return u"t" + inttostr_def(n, 0);
}

struct CodeCase {
  int code;
  std::u16string text;
};

// Codes 65 to 90 mostly map to consecutive numbers, but 73 breaks the run with 387. Codes 79, 85
// and 88 give an empty text, and any other code gives "Error# <code>", for example 100 gives
// "Error# 100".
TEST(CodeTexts, ErrorText) {
  const CodeCase cases[] = {
      {65, t(358)},         {66, t(359)},       {67, t(360)},     {68, t(361)},
      {69, t(362)},         {70, t(363)},       {71, t(364)},     {72, t(365)},
      {73, t(387)},         {74, t(366)},       {75, t(367)},     {76, t(368)},
      {77, t(369)},         {78, t(370)},       {80, t(371)},     {81, t(372)},
      {82, t(373)},         {83, t(374)},       {84, t(375)},     {86, t(376)},
      {87, t(377)},         {89, t(378)},       {90, t(379)},     {-1, t(380)},
      {-2, t(386)},         {79, u""},          {85, u""},        {88, u""},
      {100, u"Error# 100"}, {-3, u"Error# -3"}, {0, u"Error# 0"}, {-32768, u"Error# -32768"},
  };
  for (const auto& c : cases) {
    // The cast to int16 matters for -32768, the smallest value, which must still be printed in
    // full.
    EXPECT_EQ(geterrortext(numberedTable(), static_cast<std::int16_t>(c.code), false), c.text)
        << c.code;
  }
  // With true, the same code reads the language-0 record, so 65 gives "b358" instead of "t358".
  EXPECT_EQ(geterrortext(numberedTable(), 65, true), u"b358");
}

// Every code not listed, here 3, 133 and 255, falls back to number 405 and not to an empty text.
TEST(CodeTexts, TripTypeText) {
  const CodeCase cases[] = {
      {0, t(392)},   {1, t(403)},  {2, t(404)},   {16, t(393)},  {17, t(394)},  {18, t(395)},
      {19, t(401)},  {20, t(402)}, {129, t(396)}, {130, t(397)}, {131, t(398)}, {132, t(399)},
      {134, t(400)}, {3, t(405)},  {133, t(405)}, {255, t(405)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getfahrttyptext(numberedTable(), static_cast<std::uint8_t>(c.code), false), c.text)
        << c.code;
  }
  EXPECT_EQ(getfahrttyptext(numberedTable(), 0, true), u"b392");
}

// Each single bit selects one text. Several bits are joined with " / " from the lowest bit up. The
// state list is not in numeric order: bit 2 gives 136, so 5 (bits 0 and 2) gives t(129) / t(136).
TEST(CodeTexts, BitLists) {
  const LanguageTable& table = numberedTable();
  const int state[] = {129, 130, 136, 131, 132, 133, 134, 135};
  const int substate[] = {137, 138, 139, 140, 141, 142, 143, 144};
  const int belt[] = {185, 186, 187, 188, 189};
  for (int bit = 0; bit < 8; ++bit) {
    const auto bits = static_cast<std::uint8_t>(1u << bit);
    EXPECT_EQ(state2string(table, bits, false), t(state[bit])) << bit;
    EXPECT_EQ(substate2string(table, bits, false), t(substate[bit])) << bit;
    EXPECT_EQ(belt2string(table, bits, false), bit < 5 ? t(belt[bit]) : u"") << bit;
  }
  // Zero bits give "OK" for state but an empty text for the other two.
  EXPECT_EQ(state2string(table, 0, false), u"OK");
  EXPECT_EQ(substate2string(table, 0, false), u"");
  EXPECT_EQ(belt2string(table, 0, false), u"");
  EXPECT_EQ(state2string(table, 5, false), t(129) + u" / " + t(136));
  EXPECT_EQ(substate2string(table, 0x81, true), u"b137 / b144");
  // 0xF0 sets bits 4 to 7, and belt texts exist only for bits 0 to 4, so only bit 4 shows and
  // gives t(189).
  EXPECT_EQ(belt2string(table, 0xF0, false), t(189));  // bits 5..7 ignored
}

TEST(CodeTexts, ScheduleText) {
  const CodeCase cases[] = {{-2, t(863)},   {-1, t(850)},  {0, u"#1"},
                            {511, u"#512"}, {512, u"???"}, {-3, u"???"}};
  for (const auto& c : cases) EXPECT_EQ(schedule2txt(numberedTable(), c.code, false), c.text);
}

// Weekdays 1 to 7 and months 1 to 12 map to runs of falling text numbers. Values outside those
// ranges give "---".
TEST(CodeTexts, WeekdayAndMonthText) {
  const CodeCase weekdays[] = {{1, t(717)}, {2, t(716)}, {3, t(715)}, {4, t(728)}, {5, t(727)},
                               {6, t(726)}, {7, t(725)}, {0, u"---"}, {8, u"---"}};
  for (const auto& c : weekdays) EXPECT_EQ(weekdaystr(numberedTable(), c.code, false), c.text);
  const CodeCase months[] = {{1, t(724)},  {2, t(723)},  {3, t(722)}, {4, t(739)}, {5, t(738)},
                             {6, t(737)},  {7, t(736)},  {8, t(735)}, {9, t(734)}, {10, t(733)},
                             {11, t(732)}, {12, t(731)}, {0, u"---"}, {13, u"---"}};
  for (const auto& c : months) EXPECT_EQ(monthstr(numberedTable(), c.code, false), c.text);
  EXPECT_EQ(monthstr(numberedTable(), 1, true), u"b724");
}

}  // namespace
}  // namespace vyr4
