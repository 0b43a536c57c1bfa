/*
 * These tests check how loadLanguageFiles builds a table from the main file in the home folder and
 * from the common and user override files in the ini folder. The fixture writes byte images into
 * two fresh temporary folders, and load(primary, fallback) reads all of them again on each call.
 * Text comes first from the primary language, then the fallback, then language 0. Only
 * language-253 records of the override files apply on top, and the user file beats the common
 * file. The tests also pin the result codes, the record limits and the language names.
 */
#include "lib/lang/language_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "language_test_files.h"

namespace vyr4 {
namespace {

using test::LanguageFileBytes;
using Source = LanguageTable::Source;

// Each test gets its own pair of empty folders, which are removed when the fixture is destroyed.
class LanguageFiles : public ::testing::Test {
 protected:
  LanguageDirs dirs() const { return {home_.path(), ini_.path()}; }
  void writeMain(const LanguageFileBytes& f) const { f.writeTo(home_.path() / kMainLanguageFile); }
  void writeCommon(const LanguageFileBytes& f) const {
    f.writeTo(ini_.path() / kCommonOverrideFile);
  }
  void writeUser(const LanguageFileBytes& f) const { f.writeTo(ini_.path() / kUserOverrideFile); }
  // Nothing is cached here, so files written or removed between two calls are seen by the second
  // call.
  LanguageLoad load(std::uint8_t primary, std::uint8_t fallback) const {
    return loadLanguageFiles(dirs(), primary, fallback);
  }

  test::TempDir home_;
  test::TempDir ini_;
};

struct Rec {
  std::uint16_t number;
  std::uint8_t language;
  std::u16string text;
};

LanguageFileBytes fileOf(const std::vector<Rec>& records) {
  LanguageFileBytes f;
  for (const Rec& r : records) f.add(r.number, r.language, r.text);
  return f;
}

// Calls check(file) for the records in every order.
template <typename Check>
void forEveryOrder(std::vector<Rec> records, Check check) {
  // The comparator looks only at the language, so records of the same language count as equal and
  // their relative order is not varied. Sorting first is needed because next_permutation stops
  // once the order wraps back to sorted; three distinct languages give six orders.
  const auto byLanguage = [](const Rec& a, const Rec& b) { return a.language < b.language; };
  std::sort(records.begin(), records.end(), byLanguage);
  do {
    check(fileOf(records));
  } while (std::next_permutation(records.begin(), records.end(), byLanguage));
}

// Primary 1 beats fallback 2, and true always asks for language 0, whatever the record order.
TEST_F(LanguageFiles, ChosenTextFollowsLevelsWhateverTheRecordOrder) {
  forEveryOrder({{5, 0, u"Start"}, {5, 1, u"Anfang"}, {5, 2, u"Begin"}},
                [&](const LanguageFileBytes& file) {
                  writeMain(file);
                  const LanguageLoad l = load(1, 2);
                  EXPECT_EQ(l.table->gettext(5, false), u"Anfang");
                  EXPECT_EQ(l.table->gettext(5, true), u"Start");
                  EXPECT_EQ(l.table->source(5), Source::Primary);
                });
  // With no language-1 record the fallback language 2 is used, and language 3 plays no part.
  forEveryOrder({{5, 0, u"Start"}, {5, 2, u"Begin"}, {5, 3, u"Debut"}},
                [&](const LanguageFileBytes& file) {
                  writeMain(file);
                  const LanguageLoad l = load(1, 2);
                  EXPECT_EQ(l.table->gettext(5, false), u"Begin");
                  EXPECT_EQ(l.table->source(5), Source::Fallback);
                });
}

TEST_F(LanguageFiles, LevelRulesPerRecord) {
  // Last record of one level wins; another language changes nothing; primary 0 lifts the
  // language-0 text to the primary level so the fallback cannot replace it.
  writeMain(fileOf({{5, 1, u"one"},
                    {5, 1, u"two"},
                    {6, 3, u"drei"},
                    {7, 0, u"x"},
                    {7, 0, u"y"},
                    {8, 0, u"Start"},
                    {8, 2, u"Begin"}}));
  const LanguageLoad l = load(1, 2);
  EXPECT_EQ(l.table->gettext(5, false), u"two");
  // Number 6 has only language 3, which is neither chosen nor base, so both lookups are empty.
  EXPECT_EQ(l.table->gettext(6, false), u"");
  EXPECT_EQ(l.table->gettext(6, true), u"");
  EXPECT_EQ(l.table->gettext(7, false), u"y");
  // Language 0 answers the chosen lookup too when nothing higher exists for that number.
  EXPECT_EQ(l.table->gettext(7, true), u"y");
  EXPECT_EQ(l.table->gettext(8, false), u"Begin");

  const LanguageLoad zero = load(0, 2);
  EXPECT_EQ(zero.table->gettext(8, false), u"Start");
  EXPECT_EQ(zero.table->source(8), Source::Primary);
}

// The common file begins with a four-byte version header. Record 2047 is outside the numbers kept,
// and a language-1 record in an override file is ignored.
TEST_F(LanguageFiles, OverrideFilesTakeOnlyLanguage253AndUserFileWins) {
  writeMain(fileOf({{5, 0, u"Start"}, {5, 1, u"Anfang"}, {6, 0, u"Six"}, {7, 253, u"main253"}}));
  writeCommon(LanguageFileBytes()
                  .header(0x01020304)
                  .add(5, 253, u"common")
                  .add(6, 253, u"c6")
                  .add(6, 1, u"not253")
                  .add(2047, 253, u"never"));
  EXPECT_EQ(load(1, 1).result, LoadLangResult::WithOverrides);
  EXPECT_EQ(load(1, 1).table->gettext(5, false), u"common");
  EXPECT_EQ(load(1, 1).table->version(), 0x01020304u);

  writeUser(fileOf({{5, 253, u"user"}, {7, 4, u"not253"}}));
  const LanguageLoad both = load(1, 1);
  EXPECT_EQ(both.result, LoadLangResult::WithOverrides);
  EXPECT_EQ(both.table->gettext(5, false), u"user");
  // The base-language lookup still reads the main file, underneath the override.
  EXPECT_EQ(both.table->gettext(5, true), u"Start");
  EXPECT_EQ(both.table->gettext(6, false), u"c6");
  EXPECT_EQ(both.table->gettext(6, true), u"Six");
  EXPECT_EQ(both.table->gettext(7, false), u"");  // main-file 253 is just another language
  EXPECT_EQ(both.table->source(5), Source::Override);
  EXPECT_EQ(both.table->gettext(2047, false), u"");

  // With only the user file left, overrides still apply but the table has no version, because the
  // version comes from the common file header.
  std::filesystem::remove(ini_.path() / kCommonOverrideFile);
  const LanguageLoad userOnly = load(1, 1);
  EXPECT_EQ(userOnly.result, LoadLangResult::WithOverrides);
  EXPECT_FALSE(userOnly.table->version().has_value());
}

// Backslash sequences become control characters in main-file records of every language, but
// override text is kept as written.
TEST_F(LanguageFiles, ControlCodesReplacedInMainFileOnly) {
  writeMain(fileOf({{5, 0, u"a\\nb"}, {6, 1, u"\\nr"}, {7, 0, u"a\\nb"}}));
  writeUser(fileOf({{7, 253, u"c\\nd"}}));
  const LanguageLoad l = load(1, 1);
  EXPECT_EQ(l.table->gettext(5, false), u"a\nb");
  EXPECT_EQ(l.table->gettext(5, true), u"a\nb");
  EXPECT_EQ(l.table->gettext(6, false), u"\nr");
  EXPECT_EQ(l.table->gettext(7, false), u"c\\nd");
  EXPECT_EQ(l.table->gettext(7, true), u"a\nb");
}

// A missing main file ends the load before the overrides are read, so the user text never appears.
TEST_F(LanguageFiles, MissingFilesAndResults) {
  writeUser(fileOf({{5, 253, u"user"}}));
  const LanguageLoad none = load(0, 0);
  EXPECT_EQ(none.result, LoadLangResult::MainFileMissing);
  EXPECT_EQ(none.table->gettext(5, false), u"");  // overrides are not read either

  std::filesystem::remove(ini_.path() / kUserOverrideFile);
  writeMain(fileOf({{5, 0, u"Start"}}));
  EXPECT_EQ(load(0, 0).result, LoadLangResult::WithoutOverrides);

  // An override "file" that cannot be read still counts as found and ends nothing.
  std::filesystem::create_directory(ini_.path() / kUserOverrideFile);
  // A folder in place of the user file cannot be read, yet the result still reports overrides and
  // the main text stays.
  const LanguageLoad dir = load(0, 0);
  EXPECT_EQ(dir.result, LoadLangResult::WithOverrides);
  EXPECT_EQ(dir.table->gettext(5, false), u"Start");
}

// The records are 128 bytes each. Numbers 2047 and above are dropped rather than folded into
// range, and the 44 trailing bytes are too few to form a record.
TEST_F(LanguageFiles, SkipsHighNumbersAndTrailingPartialRecord) {
  LanguageFileBytes f =
      fileOf({{5, 0, u"five"}, {2047, 0, u"x"}, {4000, 0, u"y"}, {9, 0, u"nine"}});
  const auto partial = encodeLanguageRecord(10, 0, u"partial");
  f.raw({partial.begin(), partial.begin() + 44});
  // Four whole records of 128 bytes plus the 44-byte fragment.
  ASSERT_EQ(f.bytes().size(), 4 * 128 + 44u);
  writeMain(f);
  const LanguageLoad l = load(0, 0);
  EXPECT_EQ(l.table->gettext(5, false), u"five");
  EXPECT_EQ(l.table->gettext(9, true), u"nine");
  EXPECT_EQ(l.table->gettext(10, true), u"");
  EXPECT_EQ(l.table->gettext(2047, true), u"");
  // Lookups below zero or far above the range return an empty text.
  EXPECT_EQ(l.table->gettext(-1, false), u"");
  EXPECT_EQ(l.table->gettext(5000, true), u"");
  EXPECT_EQ(l.table->gettext(4000 - 2048, true), u"");  // no wrap-around of 16-bit numbers
}

// Record number 1 holds the language names, and for each language the last record wins. The count
// is 5: it counts name records rather than languages, so both English records are included.
TEST_F(LanguageFiles, LanguageNamesAndCount) {
  writeMain(fileOf({{1, 0, u"Deutsch"},
                    {1, 1, u"English"},
                    {1, 1, u"English UK"},
                    {1, 2, u""},
                    {1, 252, u"Last"},
                    {1, 253, u"Custom"},
                    {1, 254, u"Never"},
                    {1, 255, u"No"}}));
  const LanguageLoad l = load(1, 0);
  EXPECT_EQ(l.table->getlanganz(), 5);  // every non-empty name record of languages 0..253
  EXPECT_EQ(l.table->getlangname(0), u"Deutsch");
  EXPECT_EQ(l.table->getlangname(1), u"English UK");
  EXPECT_EQ(l.table->getlangname(2), u"");
  EXPECT_EQ(l.table->getlangname(252), u"Last");
  // Name lookups above 252 return the name of language 252, even though a language-253 record
  // exists.
  EXPECT_EQ(l.table->getlangname(253), u"Last");
  EXPECT_EQ(l.table->getlangname(255), u"Last");
}

// There are 3 × 2047 records, one round per language. Numbers on either side of 512 check that
// reading a large file in pieces keeps every record.
TEST_F(LanguageFiles, LargeFileReadAcrossChunks) {
  LanguageFileBytes f;
  for (int round = 0; round < 3; ++round) {
    for (std::uint16_t n = 0; n < 2047; ++n) {
      f.add(n, static_cast<std::uint8_t>(round), u"r" + std::u16string(1, u'0' + round));
    }
  }
  writeMain(f);
  const LanguageLoad l = load(2, 1);
  for (int n : {0, 511, 512, 1000, 2046}) {
    EXPECT_EQ(l.table->gettext(n, false), u"r2") << n;
    EXPECT_EQ(l.table->gettext(n, true), u"r0") << n;
  }
}

}  // namespace
}  // namespace vyr4
