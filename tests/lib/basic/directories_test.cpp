/*
 * Checks how TVyr4xBasic and directories.h find and make folders. The data directory is PUBLIC
 * plus Kelvo/Kelvo4x/, with ALLUSERSPROFILE used only when PUBLIC is unset or empty; it is created
 * on first use. The data root comes from dbdir in the system ini file, else Kelvo4x-Data below the
 * data directory, and customer folders are single plain names inside it. Each test points the
 * variables into a fresh temporary folder through ScopedEnv, which restores them at scope end.
 */
#include "lib/basic/directories.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "basic_env.h"
#include "lib/basic/vyr4x_basic.h"
#include "lib/text/convert.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

class Directories : public testing::TempFolderTest {
 protected:
  // TVyr4xBasic answers in UTF-16, so expected paths below the temporary folder are converted the
  // same way.
  std::u16string text(const std::string& relative) const { return utf2uni(path(relative)); }
};

TEST_F(Directories, DataDirectoryComesFromPublicAndIsMadeAndCached) {
  fs::create_directory(dir_ / "pub");
  ScopedEnv pub("PUBLIC", path("pub") + "/");
  ScopedEnv all("ALLUSERSPROFILE", path("all"));
  TVyr4xBasic basic;
  const std::u16string expected = text("pub/Kelvo/Kelvo4x/");
  EXPECT_EQ(basic.inidir(), expected);
  EXPECT_TRUE(fs::is_directory(dir_ / "pub/Kelvo/Kelvo4x"));
  fs::remove_all(dir_ / "pub/Kelvo");
  EXPECT_EQ(basic.inidir(), expected);  // cached: the file system is not asked again
  EXPECT_FALSE(fs::exists(dir_ / "pub/Kelvo"));
  EXPECT_EQ(basic.getvyr4ininame(), expected + u"Vyr4x.ini");
}

TEST_F(Directories, DataDirectoryFallsBackOnlyWhenPublicIsUnsetOrEmpty) {
  fs::create_directory(dir_ / "all");
  ScopedEnv all("ALLUSERSPROFILE", path("all"));
  {
    ScopedEnv pub("PUBLIC", std::nullopt);
    EXPECT_EQ(TVyr4xBasic().inidir(), text("all/Kelvo/Kelvo4x/"));
  }
  {
    ScopedEnv pub("PUBLIC", "");
    EXPECT_EQ(TVyr4xBasic().inidir(), text("all/Kelvo/Kelvo4x/"));
  }
  // Only the base folder must exist beforehand. The Kelvo/Kelvo4x levels below it are created on
  // demand, as the call after creating missing shows.
  ScopedEnv pub("PUBLIC", path("missing"));
  TVyr4xBasic basic;
  EXPECT_EQ(basic.inidir(), u"");  // no fallback to ALLUSERSPROFILE
  fs::create_directory(dir_ / "missing");
  EXPECT_EQ(basic.inidir(), text("missing/Kelvo/Kelvo4x/"));  // "" is computed again

  // A file in place of the base, or a file at the Kelvo level, makes creation fail with an empty
  // string rather than an exception.
  write(dir_ / "blocked", "a file where a folder should be");
  EXPECT_EQ(makeDataDirectory(text("blocked")), u"");
  fs::create_directory(dir_ / "level");
  write(dir_ / "level/Kelvo", "file");
  EXPECT_EQ(makeDataDirectory(text("level")), u"");
}

TEST_F(Directories, AProblemWithTheDataFolderNamesTheVariable) {
  fs::create_directory(dir_ / "pub");
  write(dir_ / "blocked", "a file where a folder should be");
  fs::create_directory(dir_ / "level");
  write(dir_ / "level/Kelvo", "file");
  // Each row gives PUBLIC and ALLUSERSPROFILE (nullopt unsets the variable) and a fragment the
  // message must contain. A row with an empty fragment must produce no message at all.
  const struct {
    std::optional<std::string> pub, all;
    const char* problem;  // a part of the message; "" for none
  } cases[] = {
      {path("pub"), std::nullopt, ""},
      {std::nullopt, path("pub"), ""},
      {std::nullopt, std::nullopt, "neither PUBLIC nor ALLUSERSPROFILE is set"},
      {"", "", "neither PUBLIC nor ALLUSERSPROFILE is set"},
      {path("missing"), path("pub"), "PUBLIC names \""},
      {std::nullopt, path("missing"), "ALLUSERSPROFILE names \""},
      {path("blocked"), std::nullopt, "not an existing folder"},
      {path("level"), std::nullopt, "cannot be created"},
  };
  for (const auto& c : cases) {
    ScopedEnv pub("PUBLIC", c.pub);
    ScopedEnv all("ALLUSERSPROFILE", c.all);
    const std::string problem = dataDirectoryProblem();
    SCOPED_TRACE(problem);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos);
    }
  }
  // Diagnosing a missing folder must not create it, unlike inidir, which makes the levels below an
  // existing base.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(Directories, RelativeBaseFoldersBecomeAbsoluteInTheEnvironment) {
  fs::create_directory(dir_ / "pub");
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  {
    ScopedEnv pub("PUBLIC", "pub/");
    ScopedEnv all("ALLUSERSPROFILE", "./x/../all");
    // Relative values are resolved against the current folder at call time. './x/../all' becomes
    // the absolute path of all although x was never made; absolute and empty values stay as given.
    makeDataDirectoryBaseAbsolute();
    EXPECT_EQ(std::string(std::getenv("PUBLIC")), path("pub") + "/");
    EXPECT_EQ(std::string(std::getenv("ALLUSERSPROFILE")), path("all"));
    // From another folder the data directory is still the one below dir_.
    fs::current_path("/");
    EXPECT_EQ(makeDataDirectory(dataDirectoryBase()), text("pub/Kelvo/Kelvo4x/"));
  }
  {
    ScopedEnv pub("PUBLIC", "/abs/pub");
    ScopedEnv all("ALLUSERSPROFILE", "");
    makeDataDirectoryBaseAbsolute();
    EXPECT_EQ(std::string(std::getenv("PUBLIC")), "/abs/pub");
    EXPECT_EQ(std::string(std::getenv("ALLUSERSPROFILE")), "");
  }
  fs::current_path(before);
}

TEST_F(Directories, HomeFolderAndProgramIniFileFollowTheExecutable) {
  fs::create_directory(dir_ / "pub");
  ScopedEnv pub("PUBLIC", path("pub"));
  TVyr4xBasic real;
  const std::u16string home = real.homedir();
  // homedir is the running executable's folder with a trailing slash. inifilename is the
  // executable's name with .ini in the data directory; setExecutablePath replaces both, and an
  // extension such as .bin becomes .ini.
  EXPECT_EQ(home, utf2uni(fs::read_symlink("/proc/self/exe").parent_path().string() + "/"));
  EXPECT_EQ(real.inifilename(), text("pub/Kelvo/Kelvo4x/basic_tests.ini"));

  TVyr4xBasic seam;
  seam.setExecutablePath(u"/opt/prog/Vyr4Ovano.bin");
  EXPECT_EQ(seam.homedir(), u"/opt/prog/");
  EXPECT_EQ(seam.inifilename(), text("pub/Kelvo/Kelvo4x/Vyr4Ovano.ini"));
}

TEST_F(Directories, DataRootFromTheSystemIniFileOrTheDefault) {
  fs::create_directory(dir_ / "pub");
  fs::create_directory(dir_ / "daten");
  ScopedEnv pub("PUBLIC", path("pub"));
  TVyr4xBasic basic;
  const std::u16string fallback = basic.inidir() + u"Kelvo4x-Data/";
  const fs::path ini = textPath(basic.getvyr4ininame());
  const std::u16string configured = text("daten/");
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::u16string expected;
  };
  // Without a usable dbdir (no file, none, empty, or a folder that does not exist) the root is the
  // fallback. An existing folder is accepted written plainly or in uni2hex form.
  const Case cases[] = {
      {"no file", std::nullopt, fallback},
      {"none", "[Ovano]\r\ndbdir=none\r\n", fallback},
      {"empty", "[Ovano]\r\ndbdir=\r\n", fallback},
      {"missing folder", "[Ovano]\r\ndbdir=" + path("nowhere/") + "\r\n", fallback},
      {"plain", "[Ovano]\r\ndbdir=" + path("daten/") + "\r\n", configured},
      {"hex form", "[Ovano]\r\ndbdir=" + uni2hex(configured) + "\r\n", configured},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same object is reused, so getdb4dir must read the ini file again on each call. Deleting
    // the file first keeps one case's file out of the next.
    fs::remove(ini);
    if (c.file) write(ini, *c.file);
    EXPECT_EQ(basic.getdb4dir(), c.expected);
  }
  EXPECT_TRUE(fs::is_directory(textPath(fallback)));
}

TEST_F(Directories, CustomerFolderIsOnePlainFolderInsideTheRoot) {
  fs::create_directory(dir_ / "pub");
  ScopedEnv pub("PUBLIC", path("pub"));
  TVyr4xBasic basic;
  const std::u16string root = basic.getdb4dir();
  EXPECT_EQ(basic.getcustomerdir(u""), root + u"default/");
  EXPECT_EQ(basic.getcustomerdir(u"Klinik Süd"), root + u"Klinik Süd/");
  EXPECT_TRUE(fs::is_directory(textPath(root + u"Klinik Süd")));
  // Rejected names: dot names, any leading dot, either slash, absolute paths and control
  // characters. Each gives the literal "fail".
  for (const char16_t* bad :
       {u"..", u".", u"../up", u"a/b", u"a\\b", u".hidden", u"tab\there", u"/abs", u"new\nline"}) {
    EXPECT_EQ(basic.getcustomerdir(bad), u"fail") << uni2utf(bad);
  }
  // Only default and Klinik Süd exist, so no rejected name created anything in the root.
  EXPECT_EQ(std::distance(fs::directory_iterator(textPath(root)), {}), 2);

  // A data root that cannot be made gives "fail", and so does every customer folder.
  fs::remove_all(textPath(root));
  // A file where Kelvo4x-Data should be makes the root "fail". The customer call must then not
  // join that word to its name and make a relative folder.
  write(textPath(basic.inidir() + u"Kelvo4x-Data"), "file in the way");
  EXPECT_EQ(basic.getdb4dir(), u"fail");
  EXPECT_EQ(basic.getcustomerdir(u"Klinik"), u"fail");
  EXPECT_FALSE(fs::exists("failKlinik"));
}

TEST_F(Directories, DefaultFilesAreCopiedOnlyWhenMissing) {
  fs::create_directory(dir_ / "pub");
  fs::create_directory(dir_ / "bin");
  ScopedEnv pub("PUBLIC", path("pub"));
  TVyr4xBasic basic;
  basic.setExecutablePath(text("bin/Vyr4Ovano"));
  write(dir_ / "bin/default.kvd", "defaults");
  EXPECT_TRUE(basic.copydflt2inidir(u"default.kvd", u"data.kvd"));
  EXPECT_EQ(read(textPath(basic.inidir() + u"data.kvd")), "defaults");
  write(dir_ / "bin/default.kvd", "changed");
  EXPECT_FALSE(basic.copydflt2inidir(u"default.kvd", u"data.kvd"));  // never overwrites
  EXPECT_EQ(read(textPath(basic.inidir() + u"data.kvd")), "defaults");
  // A missing source gives false and leaves no target file behind.
  EXPECT_FALSE(basic.copydflt2inidir(u"missing.kvd", u"other.kvd"));
  EXPECT_FALSE(fs::exists(textPath(basic.inidir() + u"other.kvd")));
}

TEST_F(Directories, FileSizeKeepsThePosition) {
  TVyr4xBasic basic;
  // A null file gives 0. For a real file the size is 100 while the read position stays at 40.
  EXPECT_EQ(basic.filesize(nullptr), 0u);
  std::FILE* file = std::fopen(path("f.bin").c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  std::fwrite(std::string(100, 'x').data(), 1, 100, file);
  std::fseek(file, 40, SEEK_SET);
  EXPECT_EQ(basic.filesize(file), 100u);
  EXPECT_EQ(std::ftell(file), 40);
  std::fclose(file);
}

}  // namespace
}  // namespace vyr4
