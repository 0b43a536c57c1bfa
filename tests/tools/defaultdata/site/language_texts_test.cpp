// The shipped language file against the programs' sources: every text number that the scan
// station, the scheduler host or the central server looks up has a non-empty English
// (language 0) and German (language 1) text in the file the build puts beside each program.
#include "tools/defaultdata/site/language_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "lib/lang/language_record.h"
#include "lib/text/convert.h"

namespace vyr4::demo {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lookups whose number is computed from a first number: how many numbers follow from it.
const std::map<std::string, int> kComputedLookups = {
    {"663 + sheet", 3},  // the three tabs
    {"705 + bit", 5},    // the five state bits of a content row
};

struct UsedNumbers {
  std::set<int> numbers;
  std::vector<std::string> unknownComputed;  // "file: expression"
};

void AddNumbers(const std::string& text, const std::regex& number, std::set<int>& into) {
  for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it) {
    const int n = std::stoi((*it)[1]);
    if (n != 0) into.insert(n);  // 0: a header column without a text ("#")
  }
}

// Every text number the three programs' sources look up: literal arguments of text() and
// gettext(), the named text constants, the grid header tables and the window titles.
UsedNumbers NumbersInSources() {
  static const std::regex lookup(R"re(\b(?:get)?text\((\d+)(\s*\+\s*\w+)?\s*[,)])re");
  static const std::regex constant(R"re(constexpr int kText\w+ = (\d+);)re");
  static const std::regex headers(R"re(std::array<int, \d+> k\w+Headers = \{([^}]*)\})re");
  static const std::regex title(R"re(const int title = ([^;]*);)re");
  static const std::regex anyNumber(R"re((\d+))re");
  static const std::regex choice(R"re([?:]\s*(\d+))re");
  UsedNumbers used;
  for (const char* program : {"scanapp", "scheduler", "server"}) {
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(VYR4_SOURCE_DIR) / program)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string source = ReadFile(entry.path());
      for (std::sregex_iterator it(source.begin(), source.end(), lookup), end; it != end; ++it) {
        const int first = std::stoi((*it)[1]);
        if (!(*it)[2].matched) {
          used.numbers.insert(first);
          continue;
        }
        std::string expression = (*it)[1].str() + " + " +
                                 std::regex_replace((*it)[2].str(), std::regex(R"re([\s+])re"), "");
        const auto known = kComputedLookups.find(expression);
        if (known == kComputedLookups.end()) {
          used.unknownComputed.push_back(entry.path().string() + ": " + expression);
          continue;
        }
        for (int n = first; n < first + known->second; ++n) used.numbers.insert(n);
      }
      for (std::sregex_iterator it(source.begin(), source.end(), constant), end; it != end; ++it) {
        used.numbers.insert(std::stoi((*it)[1]));
      }
      for (std::sregex_iterator it(source.begin(), source.end(), headers), end; it != end; ++it) {
        AddNumbers((*it)[1], anyNumber, used.numbers);
      }
      for (std::sregex_iterator it(source.begin(), source.end(), title), end; it != end; ++it) {
        AddNumbers((*it)[1], choice, used.numbers);
      }
    }
  }
  return used;
}

// Text number -> language -> text, from a language file's records.
std::map<int, std::map<int, std::u16string>> ReadLanguageFile(const fs::path& file) {
  const std::string bytes = ReadFile(file);
  std::map<int, std::map<int, std::u16string>> texts;
  forEachLanguageRecord(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
      [&](const LanguageRecordView& record) {
        texts[record.number()][record.language()] = record.text();
      });
  return texts;
}

TEST(ShippedLanguageFile, EveryTextNumberTheProgramsUseHasEnglishAndGerman) {
  const UsedNumbers used = NumbersInSources();
  EXPECT_TRUE(used.unknownComputed.empty())
      << "a computed text number: list its range in kComputedLookups: " << used.unknownComputed[0];
  // The walk finds the scan station's captions, headers, states and dialog texts.
  for (const int n : {13, 14, 15, 26, 630, 659, 681, 665, 673, 698, 703, 709, 710, 713}) {
    EXPECT_TRUE(used.numbers.contains(n)) << n;
  }
  for (const char* folder : {"server/app", "scanapp/app", "scheduler/app"}) {
    SCOPED_TRACE(folder);
    const fs::path file = fs::path(VYR4_BINARY_DIR) / folder / kLanguageFile;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(ReadFile(file), LanguageFileBytes());
    auto texts = ReadLanguageFile(file);
    EXPECT_EQ(texts[1][0], u"English");
    EXPECT_EQ(texts[1][1], u"Deutsch");
    for (const int n : used.numbers) {
      EXPECT_FALSE(texts[n][0].empty()) << "no English text " << n;
      EXPECT_FALSE(texts[n][1].empty()) << "no German text " << n;
    }
  }
}

// A record holds at most 60 units: a longer text would be cut without a word.
TEST(ShippedLanguageFile, EveryTextFitsItsRecordAndNumbersAreUnique) {
  std::set<int> seen;
  for (const ShippedText& text : ShippedTexts()) {
    EXPECT_TRUE(seen.insert(text.number).second) << text.number;
    for (const char16_t* s : {text.english, text.german}) {
      const std::u16string_view view(s);
      EXPECT_FALSE(view.empty()) << text.number;
      EXPECT_LE(view.size(), kLanguageTextUnits) << text.number;
    }
  }
}

}  // namespace
}  // namespace vyr4::demo
