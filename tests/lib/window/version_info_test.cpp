/*
 * Checks that VersionInfo builds its version line from the file-version text, that keys outside
 * the ten texts fall back to that text, and that the constructor taking a program name fills the
 * internal name and a non-empty file version.
 */
#include "lib/window/version_info.h"

#include <gtest/gtest.h>

namespace vyr4::window {
namespace {

TEST(VersionInfo, VersionTextAndOutOfRangeKeys) {
  std::array<std::u16string, 10> texts;
  texts[VersionInfo::kFileVersion] = u"4.1.0.12";
  texts[VersionInfo::kCompanyName] = u"Kelvo";
  const VersionInfo info(texts);
  EXPECT_EQ(info.version(), u"V 4.1.0.12 Rel12/2/17/417");
  // Keys 10 and -1 both lie outside the ten-entry array, and each returns the file-version text
  // instead of failing.
  EXPECT_EQ(info.text(10), u"4.1.0.12");
  EXPECT_EQ(info.text(-1), u"4.1.0.12");
  EXPECT_EQ(info.text(0), u"Kelvo");

  // With every text empty, the version line keeps the spaces on both sides of the missing file
  // version.
  EXPECT_EQ(VersionInfo(std::array<std::u16string, 10>{}).version(), u"V  Rel12/2/17/417");
}

TEST(VersionInfo, BuildTextsNameTheProgram) {
  const VersionInfo info(u"Vyr4Ovano");
  EXPECT_EQ(info.text(VersionInfo::kInternalName), u"Vyr4Ovano");
  EXPECT_FALSE(info.text(VersionInfo::kFileVersion).empty());
  EXPECT_EQ(info.version().rfind(u"V ", 0), 0u);
}

}  // namespace
}  // namespace vyr4::window
