/*
 * These tests check the local-settings functions on files in a temporary folder. localsettings
 * reads or writes the [Local] values and retries a failed write against the injected clock's tick.
 * LocalSettingsSession keeps one ini engine open between an opening call and a closing call for
 * free keys in [rwLocal]. The remembered-login functions read and update Kelvo4.ini, and
 * vgllocprop compares two property sets.
 */
#include "lib/localsettings/local_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/localsettings/remembered_login.h"
#include "lib/text/convert.h"

namespace vyr4 {
namespace {

// A clock whose tick moves on by 7 ms at every reading, so retries reach their deadline.
class RunningTickClock final : public Clock {
 public:
  double now() const override { return 0.0; }
  std::uint32_t tick() const override {
    ++readings_;
    // Each reading adds 7 ms, and the start value wraps past zero after about 37 readings, so the
    // retry deadline is tested across the wrap.
    return tick_ += 7;
  }
  int readings() const { return readings_; }

 private:
  mutable std::uint32_t tick_ = 0xFFFFFF00u;  // wraps during the retries
  mutable int readings_ = 0;
};

class LocalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vyr4loc-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::u16string file(const char* name) const { return utf2uni((dir_ / name).string()); }
  void write(const char* name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string read(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir_;
  RunningTickClock clock_;
};

// Reading fills in the defaults and takes the client id from the argument. Reading leaves an
// existing file byte for byte as it was, but a missing file is created.
TEST_F(LocalFiles, ReadDefaultsKeepsOtherSectionsAndCreatesMissingFile) {
  write("prog.ini", "[Window]\r\nLeft=5\r\n");
  LocProperties p;
  p.hostaddress = std::u16string(1, u'x');
  ASSERT_TRUE(localsettings(file("prog.ini"), p, false, 0x1234, clock_));
  EXPECT_EQ(p.hostaddress, u"none");
  EXPECT_EQ(p.vyr4port, 6162);
  EXPECT_EQ(p.lang1, 0);
  EXPECT_EQ(p.lang2, 0);
  EXPECT_EQ(p.histagealert, 15);
  EXPECT_EQ(p.clientid, 0x1234u);
  EXPECT_EQ(read("prog.ini"), "[Window]\r\nLeft=5\r\n");

  ASSERT_TRUE(localsettings(file("new.ini"), p, false, 1, clock_));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "new.ini"));
}

TEST_F(LocalFiles, WriteThenReadBack) {
  LocProperties p{u"10.0.0.7", 7000, 3, 4, 99, 30};
  // The client id is not written to the file, and it is taken from the argument again on reading.
  ASSERT_TRUE(localsettings(file("prog.ini"), p, true, 5, clock_));
  EXPECT_EQ(read("prog.ini"),
            "[Local]\r\nhostaddress=10.0.0.7\r\nvyr4port=7000\r\nlang1=3\r\nlang2=4\r\n"
            "histagealert=30\r\n");
  LocProperties back;
  ASSERT_TRUE(localsettings(file("prog.ini"), back, false, 5, clock_));
  EXPECT_EQ(back.hostaddress, u"10.0.0.7");
  EXPECT_EQ(back.vyr4port, 7000);
  EXPECT_EQ(back.lang1, 3);
  EXPECT_EQ(back.lang2, 4);
  EXPECT_EQ(back.histagealert, 30);
  EXPECT_EQ(back.clientid, 5u);

  // The section name is matched in any case, and each language keeps only its low 8 bits, so 300
  // gives 44 and -1 gives 255.
  write("prog.ini", "[local]\r\nlang1=300\r\nlang2=-1\r\n");
  ASSERT_TRUE(localsettings(file("prog.ini"), back, false, 5, clock_));
  EXPECT_EQ(back.lang1, 44);  // low 8 bits
  EXPECT_EQ(back.lang2, 255);
}

TEST_F(LocalFiles, UnwritableFileGivesFalseAfterRetrying) {
  // A folder with the file's name makes every write attempt fail.
  std::filesystem::create_directory(dir_ / "prog.ini");  // can be neither read nor replaced
  LocProperties p;
  EXPECT_FALSE(localsettings(file("prog.ini"), p, true, 0, clock_));
  // More than 71 readings of 7 ms each means the retries went on past 500 ms.
  EXPECT_GT(clock_.readings(), 500 / 7);  // retried until the tick passed 500 ms
  LocalSettingsSession session;
  std::u16string value;
  ASSERT_TRUE(session.rwlocalsettings(file("prog.ini"), u"", value, 0, clock_));
  // Opening works, but closing fails because the file cannot be written.
  EXPECT_FALSE(session.rwlocalsettings(file("prog.ini"), u"", value, 3, clock_));
}

// Host (case-sensitive), port and client id decide equality, and the other fields are ignored.
TEST(LocProperties, CompareHostPortAndWorkstation) {
  const LocProperties a{u"host", 6162, 1, 2, 77, 15};
  const struct {
    LocProperties b;
    bool equal;
  } cases[] = {
      {{u"host", 6162, 9, 9, 77, 99}, true},
      {{u"Host", 6162, 1, 2, 77, 15}, false},
      {{u"host", 6163, 1, 2, 77, 15}, false},
      {{u"host", 6162, 1, 2, 78, 15}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(vgllocprop(a, c.b), c.equal);
}

// Before an open with operation 0, operations 1 to 3 fail, leave the value unchanged and create no
// file.
TEST_F(LocalFiles, FreeKeysOnOneHeldEngine) {
  LocalSettingsSession session;
  std::u16string value = u"untouched";
  EXPECT_FALSE(session.rwlocalsettings(file("prog.ini"), u"k", value, 1, clock_));
  EXPECT_FALSE(session.rwlocalsettings(file("prog.ini"), u"k", value, 2, clock_));
  EXPECT_FALSE(session.rwlocalsettings(file("prog.ini"), u"k", value, 3, clock_));
  EXPECT_EQ(value, u"untouched");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "prog.ini"));

  ASSERT_TRUE(session.rwlocalsettings(file("prog.ini"), u"", value, 0, clock_));
  std::u16string v = u"Gr\u00fc\u00dfe";
  ASSERT_TRUE(session.rwlocalsettings(file("prog.ini"), u"greeting", v, 1, clock_));
  std::u16string readBack = u"default";
  ASSERT_TRUE(session.rwlocalsettings(file("prog.ini"), u"greeting", readBack, 2, clock_));
  EXPECT_EQ(readBack, v);
  std::u16string missing = u"default";
  // A key that is not present leaves the caller's default in place and still returns true.
  ASSERT_TRUE(session.rwlocalsettings(file("prog.ini"), u"other", missing, 2, clock_));
  EXPECT_EQ(missing, u"default");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "prog.ini"));  // nothing before close
  // Operation 99 closes the session and writes the values as UTF-8. After that, reads fail until
  // the next open.
  ASSERT_TRUE(session.rwlocalsettings(file("prog.ini"), u"", value, 99, clock_));
  EXPECT_EQ(read("prog.ini"),
            "[rwLocal]\r\ngreeting=Gr\xC3\xBC\xC3\x9F"
            "e\r\n");
  EXPECT_FALSE(session.rwlocalsettings(file("prog.ini"), u"k", value, 2, clock_));
}

// A missing file gives the name "-----" and digest 0 without creating the file. The login may be
// stored as uni2hex text or as plain UTF-8. The digest is parsed as hex and becomes 0 when it does
// not fit in 32 bits or is not hex.
TEST_F(LocalFiles, RememberedLoginDefaultsAndForms) {
  std::u16string name;
  std::uint32_t digest = 7;
  ASSERT_TRUE(getaktlogin(file("Kelvo4.ini"), name, digest));
  EXPECT_EQ(name, u"-----");
  EXPECT_EQ(digest, 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Kelvo4.ini"));

  const struct {
    std::string login, pwd;
    std::u16string name;
    std::uint32_t digest;
  } cases[] = {
      {uni2hex(u"Anna"), "FF", u"Anna", 255},
      {"Anna", "xyz", u"Anna", 0},
      {"J\xC3\xBCrgen", "FFFFFFFF", u"J\u00fcrgen", 0xFFFFFFFFu},  // plain UTF-8 kept whole
      {uni2hex(u"J\u00fcrgen"), "0000abcd", u"J\u00fcrgen", 0xABCD},
      {"x", "1FFFFFFFF", u"x", 0},  // more than 32 bits
      {"x", "-1", u"x", 0},
      {"x", "", u"x", 0},
  };
  for (const auto& c : cases) {
    write("Kelvo4.ini",
          "[Other]\r\na=1\r\n[rwlocal]\r\naktlogin=" + c.login + "\r\naktpwd=" + c.pwd + "\r\n");
    ASSERT_TRUE(getaktlogin(file("Kelvo4.ini"), name, digest));
    EXPECT_EQ(name, c.name) << c.login;
    EXPECT_EQ(digest, c.digest) << c.pwd;
  }
}

// A missing file is created with a [rwLocal] section. An existing section, in any case, has only
// its logintime value replaced, and other keys and sections keep their order.
TEST_F(LocalFiles, LoginTimeKeepsEverythingElse) {
  ASSERT_TRUE(setlogintime(file("Kelvo4.ini"), u"400000:01:02"));
  EXPECT_EQ(read("Kelvo4.ini"), "[rwLocal]\r\nlogintime=400000:01:02\r\n");

  write("Kelvo4.ini", "[rwlocal]\r\naktlogin=Anna\r\nlogintime=1\r\n[Other]\r\nb=2\r\n");
  ASSERT_TRUE(setlogintime(file("Kelvo4.ini"), u"5:00:00"));
  EXPECT_EQ(read("Kelvo4.ini"),
            "[rwlocal]\r\naktlogin=Anna\r\nlogintime=5:00:00\r\n[Other]\r\nb=2\r\n");
}

// A file over kMaxFileSize makes both functions return false, leave the outputs alone and leave
// the file at its size.
TEST_F(LocalFiles, UnreadableLoginFileIsLeftAlone) {
  // A file the engine cannot hold (over its size limit) is neither read nor rewritten.
  const std::string big(TVyr4xIni::kMaxFileSize + 1, 'a');
  write("Kelvo4.ini", big);
  std::u16string name = u"kept";
  std::uint32_t digest = 9;
  EXPECT_FALSE(getaktlogin(file("Kelvo4.ini"), name, digest));
  EXPECT_EQ(name, u"kept");
  EXPECT_EQ(digest, 9u);
  EXPECT_FALSE(setlogintime(file("Kelvo4.ini"), u"1:00:00"));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "Kelvo4.ini"), big.size());
}

}  // namespace
}  // namespace vyr4
