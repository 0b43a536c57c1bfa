/*
 * Tests the byte-level INI layer: parseIni fills an IniStore with section names and entries,
 * formatIni writes a store back with CR LF line ends, and the store's lookups find sections and
 * entries. Entries refer to their section by slot index, with -1 for lines before any header. The
 * dump helper turns a store into lines so results compare directly, including at the section and
 * entry limits.
 */
#include "lib/ini/ini_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyr4 {
namespace {

// The store as readable lines: "[name]" per section, "section#:key=value" per entry.
std::vector<std::string> dump(const IniStore& store) {
  std::vector<std::string> lines;
  for (const auto& name : store.sections()) lines.push_back("[" + name + "]");
  // All sections come before all entries, so an entry's place relative to headers shows only
  // through its index.
  for (const auto& e : store.entries()) {
    lines.push_back(std::to_string(e.section) + ":" + e.key + "=" + e.value);
  }
  return lines;
}

std::vector<std::string> parsed(std::string_view bytes) {
  IniStore store;
  parseIni(bytes, store);
  return dump(store);
}

using Lines = std::vector<std::string>;

TEST(IniFormat, ParsesBytesIntoSectionsAndEntries) {
  struct Case {
    const char* name;
    std::string bytes;
    Lines expected;
  };
  // Only text with "=" becomes an entry, keeping every byte before the first "=" as key, so ";a"
  // is a key and lines without "=" vanish; "=" or a missing "]" abandons a header, and text after
  // "]" is an entry of the new section.
  const Case cases[] = {
      {"byte-order mark skipped, nothing merged", "\xEF\xBB\xBF[A]\r\nx=1\r\n[a]\r\nx=2\r\n",
       {"[A]", "[a]", "0:x=1", "1:x=2"}},
      {"blanks vanish outside values", "[my section]\r\nmy key = value \r\n",
       {"[mysection]", "0:mykey= value "}},
      {"LF alone, CR alone, empty lines", "[S]\nA=1\rB=2\n\n\r\r\nC=3\r\n",
       {"[S]", "0:A=1", "0:B=2", "0:C=3"}},
      {"last line without line end still counts", "[S]\r\nk=v", {"[S]", "0:k=v"}},
      {"= [ ] inside a value", "[S]\r\nk=a]b=c[d\r\n", {"[S]", "0:k=a]b=c[d"}},
      {"entry before the first header", "x=1\r\n[S]\r\n", {"[S]", "-1:x=1"}},
      {"no comments, no keyless lines", ";a=b\r\njunk line\r\n#c\r\n", {"-1:;a=b"}},
      {"header followed by an entry on its line", "[S]k=v\r\n", {"[S]", "0:k=v"}},
      {"= abandons a header", "[a=b]\r\nk=v\r\n", {"-1:k=v"}},
      {"tab is an ordinary byte", "[S]\r\n\tk\t=\tv\r\n", {"[S]", "0:\tk\t=\tv"}},
      {"empty key and empty value", "[S]\r\n=v\r\nk=\r\n", {"[S]", "0:=v", "0:k="}},
      {"unclosed header leaves nothing", "[S\r\nk=v\r\n", {"-1:k=v"}},
      {"only a byte-order mark", "\xEF\xBB\xBF", {}},
      {"empty input", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsed(c.bytes), c.expected) << c.name;
  }
}

TEST(IniFormat, LookupsTakeTheFirstMatchIgnoringAsciiCase) {
  IniStore store;
  parseIni("[Main]\r\nKey=1\r\nkey=2\r\n[MAIN]\r\nother=3\r\n[Ä]\r\nx=4\r\n", store);
  // Slot 0 wins although "MAIN" also matches, so "other" in slot 1 is not found from it.
  EXPECT_EQ(store.findSection("main"), 0);
  EXPECT_EQ(store.findEntry(0, "KEY"), 0);
  EXPECT_EQ(store.findEntry(store.findSection("main"), "other"), -1);  // under the repeated header
  EXPECT_EQ(store.findSection("Ä"), 2);
  EXPECT_EQ(store.findSection("ä"), -1);  // only ASCII letters fold
  EXPECT_EQ(store.findEntry(-1, "x"), -1);
}

TEST(IniFormat, WritesSectionsWithTheirEntriesInSlotOrder) {
  IniStore store;
  const int s = store.addSection("S");
  store.addEntry(s, "a", "1");
  const int t = store.addSection("Empty");
  store.addEntry(-1, "lost", "x");  // before any header: not written
  store.addEntry(s, "b", "x y");    // added later to the first section
  store.addEntry(s, "", "no key");  // not written
  (void)t;
  // Entries are written under their section in slot order, so "b" lands under S; a section without
  // entries still gets its header.
  EXPECT_EQ(formatIni(store), "[S]\r\na=1\r\nb=x y\r\n[Empty]\r\n");
}

TEST(IniFormat, WriteThenReadGivesTheSameFile) {
  const std::string original =
      "\xEF\xBB\xBF[A]\nx=1\n[a]\nx=2\nk = a]b=c[d\n[A]\ny=3\nbefore=lost\n[Z]";
  IniStore first;
  parseIni(original, first);
  const std::string written = formatIni(first);
  // The blank before "=" leaves the key, the byte-order mark is dropped and both [A] headers stay
  // separate, so reparsing gives the same store.
  EXPECT_EQ(written, "[A]\r\nx=1\r\n[a]\r\nx=2\r\nk= a]b=c[d\r\n[A]\r\ny=3\r\nbefore=lost\r\n[Z]\r\n");
  IniStore second;
  parseIni(written, second);
  EXPECT_EQ(dump(second), dump(first));
}

TEST(IniFormat, ParserAtTheLimitsReusesTheLastSlots) {
  std::string bytes = "[S]\n";
  for (int i = 0; i <= IniStore::kMaxEntries; ++i) {
    bytes += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  }
  IniStore store;
  // When full, each further entry overwrites the last slot: k255999 held it until k256000 replaced
  // it.
  EXPECT_TRUE(parseIni(bytes, store).overflow);
  ASSERT_EQ(store.entryCount(), IniStore::kMaxEntries);
  EXPECT_EQ(store.entry(IniStore::kMaxEntries - 2).key, "k255998");
  EXPECT_EQ(store.entry(IniStore::kMaxEntries - 1).key, "k256000");
  EXPECT_EQ(store.findEntry(0, "k255999"), -1);  // overwritten, no longer found
  EXPECT_EQ(store.findEntry(0, "k256000"), IniStore::kMaxEntries - 1);

  bytes.clear();
  for (int i = 0; i <= IniStore::kMaxSections; ++i) bytes += "[s" + std::to_string(i) + "]\n";
  bytes += "after=1\n";
  store.clear();
  EXPECT_TRUE(parseIni(bytes, store).overflow);
  ASSERT_EQ(store.sectionCount(), IniStore::kMaxSections);
  // Sections behave the same, and "after" joins the section now in the last slot.
  EXPECT_EQ(store.section(IniStore::kMaxSections - 1), "s65536");
  EXPECT_EQ(store.findSection("s65535"), -1);
  EXPECT_EQ(store.findEntry(store.findSection("S65536"), "after"), 0);

  store.clear();
  EXPECT_FALSE(parseIni("[S]\nk=v\n", store).overflow);
}

}  // namespace
}  // namespace vyr4
