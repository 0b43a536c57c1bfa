/*
 * Tests TVyr4xIni, which loads an INI file by name into an IniStore, serves typed reads and writes
 * on it, and saves it back with UpdateFile. Each test works in its own temporary folder, made in
 * SetUp and removed in TearDown. Tests write raw bytes with put and check the bytes on disk with
 * get. The tests cover case-insensitive lookups, the text rules of the typed readers, refused
 * writes, the store and file size limits, and that a failed load or failed update never changes
 * the existing file or leaves a second file behind.
 */
#include "lib/ini/ini_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/ini/ini_format.h"
#include "lib/text/convert.h"
#include "lib/time/datetime.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

class IniFile : public ::testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX in the buffer in place, so the string must stay writable;
  // the ASSERT ends the test before dir_ is used if no folder could be made.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ini_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // TVyr4xIni takes UTF-16 names, so the full path inside the test folder is converted.
  std::u16string name(const std::string& file) const { return utf2uni((dir_ / file).string()); }
  // Binary mode keeps CR LF and a leading byte-order mark exactly as given.
  void put(const std::string& file, const std::string& bytes) const {
    std::ofstream(dir_ / file, std::ios::binary) << bytes;
  }
  // Reads the whole file as bytes; a missing file gives an empty string.
  std::string get(const std::string& file) const {
    std::ifstream in(dir_ / file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts every entry in the test folder, so a temporary file left by UpdateFile shows up as an
  // extra one.
  std::size_t filesInDir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
};

TEST_F(IniFile, ReadsFirstSectionAndRewritesWithoutByteOrderMark) {
  put("a.ini", "\xEF\xBB\xBF[A]\r\nx=1\r\n[a]\r\nx=2\r\n");
  TVyr4xIni ini(name("a.ini"));
  EXPECT_TRUE(ini.loaded());
  // The lookup "a" matches the first header "A" regardless of ASCII case, so the result is 1, not
  // 2; the key "X" likewise matches "x".
  EXPECT_EQ(ini.ReadInteger(u"a", u"X", 0), 1);
  EXPECT_TRUE(ini.UpdateFile());
  // Both same-named sections stay separate; only the leading byte-order mark is dropped.
  EXPECT_EQ(get("a.ini"), "[A]\r\nx=1\r\n[a]\r\nx=2\r\n");
}

TEST_F(IniFile, BlanksInNamesAreGoneAfterReading) {
  put("b.ini", "[my section]\r\nkey = value\r\n");
  TVyr4xIni ini(name("b.ini"));
  // Blanks are removed from section and key names on reading but kept in the value, so "my
  // section" is stored as "mysection" and a lookup spelled with the blank no longer matches.
  EXPECT_EQ(ini.ReadRawString(u"mysection", u"key", ""), " value");
  EXPECT_EQ(ini.ReadRawString(u"my section", u"key", "d"), "d");
  EXPECT_EQ(ini.ReadRawString(u"mysection", u"missing", "d"), "d");
}

TEST_F(IniFile, DeleteKeyRemovesEveryCopyAndKeepsTheRestInOrder) {
  put("d.ini", "[S]\r\na=1\r\nb=2\r\nA=3\r\nc=4\r\n[T]\r\na=5\r\n");
  TVyr4xIni ini(name("d.ini"));
  // Both "a" and "A" in S are removed while T's "a" stays; a second delete finds nothing and
  // returns false, as does an unknown section.
  EXPECT_TRUE(ini.DeleteKey(u"s", u"a"));
  EXPECT_FALSE(ini.DeleteKey(u"s", u"a"));
  EXPECT_FALSE(ini.DeleteKey(u"missing", u"b"));
  EXPECT_EQ(ini.ReadRawString(u"S", u"a", "gone"), "gone");
  EXPECT_EQ(ini.ReadInteger(u"S", u"c", 0), 4);  // lookups still right after the shift
  EXPECT_EQ(ini.ReadInteger(u"T", u"a", 0), 5);
  // A new key is appended after the last entry of its section, which is why "a=6" follows "c=4" in
  // the file.
  EXPECT_TRUE(ini.WriteInteger(u"S", u"a", 6));
  EXPECT_TRUE(ini.UpdateFile());
  EXPECT_EQ(get("d.ini"), "[S]\r\nb=2\r\nc=4\r\na=6\r\n[T]\r\na=5\r\n");
}

TEST_F(IniFile, TypedValuesSurviveWriteAndReload) {
  // The last field is milliseconds, written as ",045".
  const double when = *encodeDateTime({2024, 3, 5, 7, 8, 9, 45});
  {
    TVyr4xIni ini(name("round.ini"));  // missing file: empty store bound to the name
    EXPECT_FALSE(ini.loaded());
    EXPECT_TRUE(ini.WriteRawString(u"Raw", u"bytes", "\xC3\xA4 = [x]"));
    EXPECT_TRUE(ini.WriteUnicodeString(u"Text", u"Name", u"Grüße €"));
    EXPECT_TRUE(ini.WriteInteger(u"Num", u"neg", -42));
    // -1 is written as its 32-bit pattern 0xFFFFFFFF and reads back as -1.
    EXPECT_TRUE(ini.WriteHexInteger(u"Num", u"hex", -1));
    EXPECT_TRUE(ini.WriteBool(u"Num", u"flag", true));
    EXPECT_TRUE(ini.WriteFloat(u"Num", u"float", -1234.5678));
    EXPECT_TRUE(ini.WriteDateTime(u"Num", u"when", when));
    EXPECT_TRUE(ini.WriteInteger(u"num", u"NEG", 7));  // replaces, any case
    EXPECT_TRUE(ini.UpdateFile());
  }
  // Sections appear in order of creation and keys in order of writing; the replaced entry keeps
  // its place and first spelling "Num"/"neg", the raw value goes out unchanged despite "=" and
  // "[", and Unicode text is stored as UTF-8.
  EXPECT_EQ(get("round.ini"),
            "[Raw]\r\nbytes=\xC3\xA4 = [x]\r\n[Text]\r\nName=Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC\r\n[Num]\r\nneg=7\r\nhex=0xFFFFFFFF\r\nflag=1\r\n"
            "float=-1234.5678\r\nwhen=05.03.2024 07:08:09,045\r\n");
  TVyr4xIni ini(name("round.ini"));
  EXPECT_TRUE(ini.loaded());
  EXPECT_EQ(ini.ReadRawString(u"raw", u"BYTES", ""), "\xC3\xA4 = [x]");
  EXPECT_EQ(ini.ReadUnicodeString(u"Text", u"Name", u""), u"Grüße €");
  EXPECT_EQ(ini.ReadUnicodeString(u"Text", u"none", u"dflt ä"), u"dflt ä");
  EXPECT_EQ(ini.ReadInteger(u"Num", u"neg", 0), 7);
  EXPECT_EQ(ini.ReadInteger(u"Num", u"hex", 0), -1);
  EXPECT_TRUE(ini.ReadBool(u"Num", u"flag", false));
  EXPECT_DOUBLE_EQ(ini.ReadFloat(u"Num", u"float", 0), -1234.5678);
  EXPECT_EQ(ini.ReadDateTime(u"Num", u"when", 0), when);
}

TEST_F(IniFile, TypedReadsFollowTheTextRules) {
  put("t.ini",
      "[T]\r\nbTRUE=TRUE\r\nbmixed=tRUE\r\nbfalse=false\r\nbyes=yes\r\nb2=2\r\nbm1=-1\r\n"
      "empty=\r\nihex=0x1F\r\nidollar=$10\r\nibad=12a\r\niblank=  5\r\n"
      "fcomma=1,5\r\nfgroup=1.234,5\r\n"
      "d1=05.03.2024 07:08:09\r\nd2=05.03.2024 07:08:09.5\r\nd3=05.03.2024 07:08:09,05\r\n"
      "dyear=05.03.9999 07:08:09\r\ndapr=31.04.2024 10:00:00\r\ndday0=00.03.2024 10:00:00\r\n"
      "dhour=05.03.2024 24:00:00\r\ndnum=45356.25\r\ndfrac=05.03.2024 07:08:09,x\r\n");
  TVyr4xIni ini(name("t.ini"));
  struct BoolCase {
    const char16_t* key;
    bool def;
    bool expected;
  };
  // Only the exact text "TRUE" or a non-zero integer reads as true; "tRUE", "false" and "yes" read
  // as false whatever the default, and only an empty or missing value yields the default.
  const BoolCase bools[] = {{u"bTRUE", false, true},  {u"bmixed", true, false},
                            {u"bfalse", true, false}, {u"byes", true, false},
                            {u"b2", false, true},     {u"bm1", false, true},
                            {u"empty", true, true},   {u"missing", true, true}};
  for (const auto& c : bools) {
    EXPECT_EQ(ini.ReadBool(u"T", c.key, c.def), c.expected) << uni2utf(c.key);
  }
  struct IntCase {
    const char16_t* key;
    int expected;
  };
  // A "0x" or "$" prefix means hex (0x1F is 31, $10 is 16) and leading blanks are skipped;
  // trailing text such as "12a" or an empty value gives the default 99.
  const IntCase ints[] = {{u"ihex", 31},  {u"idollar", 16}, {u"ibad", 99},
                          {u"iblank", 5}, {u"empty", 99},   {u"missing", 99}};
  for (const auto& c : ints)
    EXPECT_EQ(ini.ReadInteger(u"T", c.key, 99), c.expected) << uni2utf(c.key);

  // A comma counts as decimal separator, but a value with both a point and a comma is refused and
  // yields the default 7.
  EXPECT_EQ(ini.ReadFloat(u"T", u"fcomma", 0), 1.5);
  EXPECT_EQ(ini.ReadFloat(u"T", u"fgroup", 7), 7);

  const double day = *encodeDate(2024, 3, 5);
  const double at = day + *encodeTime(7, 8, 9, 0);
  struct DateCase {
    const char16_t* key;
    double expected;
  };
  // Digits after "." or "," are a decimal fraction of a second, so ".5" is 500 ms and ",05" is 50
  // ms, and an unreadable fraction as in ",x" is ignored; out-of-range dates or times give the
  // default -1, and a plain number is taken as the value itself.
  const DateCase dates[] = {
      {u"d1", at},
      {u"d2", day + *encodeTime(7, 8, 9, 500)},
      {u"d3", day + *encodeTime(7, 8, 9, 50)},
      {u"dfrac", at},
      {u"dyear", -1},
      {u"dapr", -1},  // no calendar date: the default, not an error
      {u"dday0", -1},
      {u"dhour", -1},
      {u"dnum", 45356.25},
      {u"empty", -1},
  };
  for (const auto& c : dates) {
    EXPECT_EQ(ini.ReadDateTime(u"T", c.key, -1), c.expected) << uni2utf(c.key);
  }
}

TEST_F(IniFile, RefusesWritesThatWouldInjectLinesOrSections) {
  TVyr4xIni ini(name("inject.ini"));
  ASSERT_TRUE(ini.WriteRawString(u"S", u"k", "v"));
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char* value;
  };
  // Line breaks anywhere, "=" or a bracket in a key, and "=", "[" or a line break in a section
  // name would change how the saved file parses, so each such write returns false.
  const Case refused[] = {
      {u"S", u"k", "v\r\n[Evil]\r\nx=1"},
      {u"S", u"k", "a\nb"},
      {u"S", u"k", "a\rb"},
      {u"S", u"a=b", "v"},
      {u"S", u"[x", "v"},
      {u"S", u"x]", "v"},
      {u"S", u"a\nb", "v"},
      {u"S]\r\n[T", u"k", "v"},
      {u"a=b", u"k", "v"},
      {u"a[b", u"k", "v"},
      {u"a\rb", u"k", "v"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(ini.WriteRawString(c.section, c.key, c.value)) << uni2utf(c.key);
  }
  EXPECT_FALSE(ini.WriteUnicodeString(u"S", u"k", u"line\nbreak"));
  // Refused writes leave no partial section or entry behind.
  EXPECT_EQ(ini.store().sectionCount(), 1);
  EXPECT_EQ(ini.store().entryCount(), 1);
  EXPECT_EQ(ini.ReadRawString(u"S", u"k", ""), "v");
}

TEST_F(IniFile, WritesStopAtTheLimitsWithoutChangingTheStore) {
  TVyr4xIni ini(name("full.ini"));
  // Each section gets one entry, so the loop also uses kMaxSections entry slots.
  for (int i = 0; i < IniStore::kMaxSections; ++i) {
    ASSERT_TRUE(ini.WriteInteger(u"s" + utf2uni(std::to_string(i)), u"k", i));
  }
  EXPECT_FALSE(ini.WriteInteger(u"new", u"k", 1));  // 65,536 sections held
  // New keys in an existing section are still accepted until the entry limit.
  EXPECT_TRUE(ini.WriteInteger(u"s0", u"more", 1));
  // Starting from the current count makes the loop stop exactly at kMaxEntries.
  for (int i = ini.store().entryCount(); i < IniStore::kMaxEntries; ++i) {
    ASSERT_TRUE(ini.WriteInteger(u"s1", u"e" + utf2uni(std::to_string(i)), i));
  }
  EXPECT_FALSE(ini.WriteInteger(u"s1", u"onemore", 1));  // 256,000 entries held
  EXPECT_FALSE(ini.WriteInteger(u"s2", u"onemore", 1));
  // The key match ignores case, so "K" replaces the existing "k" and the count stays at the limit.
  EXPECT_TRUE(ini.WriteInteger(u"s2", u"K", 5));  // replacing still works
  EXPECT_EQ(ini.store().entryCount(), IniStore::kMaxEntries);
  EXPECT_EQ(ini.ReadInteger(u"s2", u"k", 0), 5);
  EXPECT_EQ(ini.ReadInteger(u"s2", u"onemore", -1), -1);
}

TEST_F(IniFile, LoadsUpToFourMebibytes) {
  std::string big = "[S]\r\nk=";
  // "[S]\r\nk=" takes 7 bytes and the line end 2, so the value is kMaxFileSize - 9 bytes and the
  // whole file exactly kMaxFileSize.
  big += std::string(TVyr4xIni::kMaxFileSize - big.size() - 2, 'x') + "\r\n";
  put("max.ini", big);
  TVyr4xIni ini(name("max.ini"));
  EXPECT_TRUE(ini.loaded());
  EXPECT_EQ(ini.ReadRawString(u"S", u"k", "").size(), TVyr4xIni::kMaxFileSize - 9);
  EXPECT_TRUE(ini.UpdateFile());
  EXPECT_EQ(get("max.ini"), big);

  // One byte more could never be loaded again: it is not written.
  ASSERT_TRUE(ini.WriteRawString(u"S", u"k", std::string(TVyr4xIni::kMaxFileSize - 8, 'y')));
  // FileBytes is the text UpdateFile would write: 7 + (kMaxFileSize - 8) + 2 = kMaxFileSize + 1
  // bytes; the refusal leaves the old file and no temporary.
  EXPECT_EQ(ini.FileBytes()->size(), TVyr4xIni::kMaxFileSize + 1);
  EXPECT_FALSE(ini.UpdateFile());
  EXPECT_EQ(get("max.ini"), big);
  EXPECT_EQ(filesInDir(), 1u);
}

// A load that could not take in an existing file must never let UpdateFile overwrite it.
TEST_F(IniFile, FailedLoadOfExistingDataProtectsTheFile) {
  // Cut to one byte past the limit, so the load fails on size alone.
  std::string tooBig = "[S]\r\nk=" + std::string(TVyr4xIni::kMaxFileSize, 'x') + "\r\n";
  tooBig.resize(TVyr4xIni::kMaxFileSize + 1);
  put("big.ini", tooBig);
  std::string overflow = "[S]\n";
  // kMaxEntries + 1 entries make the parser report overflow.
  for (int i = 0; i <= IniStore::kMaxEntries; ++i) overflow += "k" + std::to_string(i) + "=1\n";
  put("overflow.ini", overflow);
  // A folder can carry the file's name but cannot be read as a file.
  fs::create_directory(dir_ / "folder.ini");

  for (const char* file : {"big.ini", "overflow.ini", "folder.ini"}) {
    SCOPED_TRACE(file);
    TVyr4xIni ini(name(file));
    EXPECT_FALSE(ini.loaded());
    // Writes still work in memory; only saving to the name is refused, and Close does not end that
    // refusal.
    EXPECT_TRUE(ini.WriteInteger(u"S", u"k0", 2));
    EXPECT_FALSE(ini.UpdateFile());
    ini.Close();
    EXPECT_FALSE(ini.UpdateFile());
  }
  EXPECT_EQ(get("big.ini"), tooBig);
  EXPECT_EQ(get("overflow.ini"), overflow);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.ini"));

  // A later successful load lifts the protection.
  put("big.ini", "[S]\r\nk=1\r\n");
  TVyr4xIni ini(name("big.ini"));
  EXPECT_TRUE(ini.loaded());
  EXPECT_TRUE(ini.UpdateFile());
}

TEST_F(IniFile, EmptyOrMissingFilesLoadNothingButCanBeWritten) {
  put("empty.ini", "");
  for (const char* file : {"empty.ini", "missing.ini"}) {
    SCOPED_TRACE(file);
    TVyr4xIni ini(name(file));
    // loaded() is false here as well, yet UpdateFile succeeds, so the engine tells an empty or
    // missing file apart from a failed load.
    EXPECT_FALSE(ini.loaded());
    EXPECT_EQ(ini.store().entryCount(), 0);
    EXPECT_TRUE(ini.WriteBool(u"S", u"b", false));
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_EQ(get(file), "[S]\r\nb=0\r\n");
  }
}

TEST_F(IniFile, CloseKeepsTheBindingAndEmptiesTheFileOnUpdate) {
  put("c.ini", "[S]\r\nk=v\r\n");
  TVyr4xIni ini(name("c.ini"));
  ini.Close();
  // Close empties the store but keeps the file name, so the update writes a zero-byte file.
  EXPECT_EQ(ini.ReadRawString(u"S", u"k", "gone"), "gone");
  EXPECT_TRUE(ini.UpdateFile());
  EXPECT_EQ(get("c.ini"), "");
}

TEST_F(IniFile, UnboundEngineWritesNothing) {
  // Default-constructed, the engine has no file name to save to.
  TVyr4xIni ini;
  EXPECT_TRUE(ini.WriteInteger(u"S", u"k", 1));
  EXPECT_FALSE(ini.UpdateFile());
  EXPECT_FALSE(ini.loadini(u""));
  EXPECT_EQ(ini.ReadInteger(u"S", u"k", 0), 1);  // an empty name leaves the store as it was
  EXPECT_EQ(filesInDir(), 0u);
}

TEST_F(IniFile, FailedUpdateLeavesTheOldFileAndNoTemporary) {
  put("keep.ini", "[S]\r\nk=old\r\n");
  TVyr4xIni ini(name("keep.ini"));
  ASSERT_TRUE(ini.WriteRawString(u"S", u"k", std::string(1000, 'n')));

  // Writes beyond 100 bytes fail with EFBIG.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Exceeding the size limit raises SIGXFSZ, which ends the process by default; ignoring it makes
  // the write fail with EFBIG instead, and both limit and handler are restored right after the
  // call.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = ini.UpdateFile();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written);
  // The old file is untouched and no partly written temporary file remains beside it.
  EXPECT_EQ(get("keep.ini"), "[S]\r\nk=old\r\n");
  EXPECT_EQ(filesInDir(), 1u);

  // A file whose folder does not exist cannot be written.
  TVyr4xIni elsewhere(name("no-such-folder/x.ini"));
  EXPECT_TRUE(elsewhere.WriteInteger(u"S", u"k", 1));
  EXPECT_FALSE(elsewhere.UpdateFile());
}

TEST_F(IniFile, ToDoubleDefAcceptsCommaAndPoint) {
  TVyr4xIni ini;
  struct Case {
    const char16_t* text;
    double expected;
  };
  // Comma or point may be the decimal separator and an exponent is allowed; surrounding blanks are
  // trimmed, but an inner blank, both separators, "inf", trailing text or an empty string give the
  // default 7.
  const Case cases[] = {{u"1,5", 1.5},   {u"1.5", 1.5},   {u"1e3", 1000}, {u"-2,5E1", -25},
                        {u"1 5", 7},     {u"1.234,5", 7}, {u"", 7},       {u"abc", 7},
                        {u" 2.5 ", 2.5}, {u"inf", 7},     {u"12", 12},    {u"1,5x", 7}};
  for (const auto& c : cases) {
    EXPECT_EQ(ini.ToDoubleDef(c.text, 7), c.expected) << uni2utf(c.text);
  }
}

}  // namespace
}  // namespace vyr4
