// The language methods of TVyr4xBasic: files taken from the executable's folder and the data
// directory.
#include <gtest/gtest.h>

#include "language_test_files.h"
#include "lib/basic/vyr4x_basic.h"
#include "lib/text/convert.h"
#include "tests/lib/basic/basic_env.h"

namespace vyr4 {
namespace {

using test::LanguageFileBytes;

TEST(BasicLanguage, LoadsFromHomeAndDataDirectory) {
  test::TempDir dir;
  const auto home = dir.path() / "home";
  const auto data = dir.path() / "pub" / "Kelvo" / "Kelvo4x";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(data);
  testing::ScopedEnv pub("PUBLIC", (dir.path() / "pub").string());
  // The main file goes into the executable's folder, the override file into the data directory
  // Kelvo/Kelvo4x under the PUBLIC folder set above.
  LanguageFileBytes()
      .add(1, 0, u"Deutsch")
      .add(5, 0, u"Start")
      .add(5, 1, u"Begin")
      .add(6, 0, u"a\\nb")
      .writeTo(home / kMainLanguageFile);
  LanguageFileBytes().header(7).add(6, 253, u"custom").writeTo(data / kCommonOverrideFile);

  TVyr4xBasic basic;
  basic.setExecutablePath(utf2uni((home / "Vyr4ScanApp").string()));
  EXPECT_EQ(basic.loadlang(1, 0), 0);
  EXPECT_EQ(basic.gettext(5, false), u"Begin");
  EXPECT_EQ(basic.gettext(5, true), u"Start");
  // For text 6 the override entry supplies one form and the main file the other, whose "\\n"
  // escape becomes a real line break.
  EXPECT_EQ(basic.gettext(6, false), u"custom");
  EXPECT_EQ(basic.gettext(6, true), u"a\nb");
  EXPECT_EQ(basic.getlangname(0), u"Deutsch");
  EXPECT_EQ(basic.getlanganz(), 1);
  // The version comes from the override file's header.
  EXPECT_EQ(basic.getlangver(), 7);
  EXPECT_EQ(basic.state2string(0, false), u"OK");
  EXPECT_EQ(basic.shortdevstring(130, 255, false), u"W2");

  std::filesystem::remove(home / kMainLanguageFile);
  // With the main file gone the load reports 5 and texts come back empty.
  EXPECT_EQ(basic.loadlang(1, 0), 5);
  EXPECT_EQ(basic.gettext(5, true), u"");
}

}  // namespace
}  // namespace vyr4
