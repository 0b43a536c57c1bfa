/*
 * Tests the splitting of semicolon-separated parameter text into numbered fields, and of a field
 * into key and value at its first "=", in both byte and UTF-16 forms. Every table case goes
 * through both decodeparraw and decodepar, so the two must agree on each field. walk chains the
 * two steps the way a receiver reads a whole record.
 */
#include "lib/text/params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyr4 {
namespace {

struct FieldCase {
  std::string text;
  int n;
  std::string expected;
};

// Fields count from 0. Past the first, a field comes back only when a ";" closes it: "a;b" #1 is
// empty while "a;b;" #1 is "b". Empty fields between semicolons come back empty, and n = -1 gives
// field 0.
const FieldCase kFieldCases[] = {
    {"cmd=group;groupnr=3;", 0, "cmd=group"},
    {"cmd=group;groupnr=3;", 1, "groupnr=3"},
    {"cmd=group;groupnr=3;", 2, ""},
    {"sendok", 0, "sendok"},
    {"a;b", 1, ""},
    {"a;b;", 1, "b"},
    {"abc", 1, ""},
    {"", 0, ""},
    {";x;", 0, ""},
    {";x;", 1, "x"},
    {"a;b;", -1, "a"},
    {"a;;c;", 1, ""},
    {"a;;c;", 2, "c"},
    {"name=a;b;", 0, "name=a"},
    {"name=a;b;", 1, "b"},
};

TEST(Params, DecodeparPicksFieldN) {
  for (const FieldCase& c : kFieldCases) {
    EXPECT_EQ(decodeparraw(c.text, c.n), c.expected) << c.text << " #" << c.n;
    // Widening byte by byte is enough here because every table text is ASCII.
    const std::u16string wide(c.text.begin(), c.text.end());
    const std::u16string expected(c.expected.begin(), c.expected.end());
    EXPECT_EQ(decodepar(wide, c.n), expected) << c.text << " #" << c.n;
  }
}

TEST(Params, DecodevalSplitsAtFirstEquals) {
  struct Case {
    std::string field;
    std::string key;
    std::string value;
  };
  const Case cases[] = {
      {"a=b=c", "a", "b=c"}, {"a=", "a", ""},
      {"=x", "", "x"},       {"sendok", "sendok", ""},
      {"", "", ""},          {"Name=\xC3\xA4\xE2\x82\xAC", "Name", "\xC3\xA4\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    // decodevalraw leaves the key in its argument and returns the value, so it works on a copy of
    // the const field.
    std::string raw = c.field;
    EXPECT_EQ(decodevalraw(raw), c.value) << c.field;
    EXPECT_EQ(raw, c.key) << c.field;
    std::u16string wide(c.field.begin(), c.field.end());
    EXPECT_EQ(decodeval(wide), std::u16string(c.value.begin(), c.value.end())) << c.field;
    EXPECT_EQ(wide, std::u16string(c.key.begin(), c.key.end())) << c.field;
  }
}

// A receiver that reads every field stops at the first empty key.
std::vector<std::pair<std::string, std::string>> walk(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (int n = 0;; ++n) {
    std::string key = decodeparraw(text, n);
    // The split comes before the emptiness check, so a field such as "=2" ends the walk: its key
    // is empty even though the field itself is not.
    std::string value = decodevalraw(key);
    if (key.empty()) break;
    fields.emplace_back(key, value);
  }
  return fields;
}

TEST(Params, WalkingStopsAtFirstEmptyKey) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(walk("cmd=group;groupnr=3;flags=0;"),
            (Fields{{"cmd", "group"}, {"groupnr", "3"}, {"flags", "0"}}));
  EXPECT_EQ(walk(";x;"), Fields{});
  EXPECT_EQ(walk("a=1;=2;b=3;"), (Fields{{"a", "1"}}));
  EXPECT_EQ(walk("a=1;b=2"), (Fields{{"a", "1"}}));  // last field lacks its ";"
}

}  // namespace
}  // namespace vyr4
