// The shipped default alarm file reads back through the alarm manager's own loader: its
// example definition, and no active alarm.
#include "tools/defaultdata/site/alarm_defaults.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "lib/text/convert.h"
#include "server/services/alarm/alarm_file.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

TEST(AlarmDefaults, TheAlarmManagerLoadsTheExampleAndNoAlarmIsActive) {
  std::string pattern = (fs::temp_directory_path() / "alarm_defaults_XXXXXX").string();
  // `mkdtemp` replaces the X's in place, giving the test a folder of its own.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  std::string error;
  ASSERT_TRUE(demo::WriteAlarmDefaults(folder, error)) << error;
  // Writing again over the files of the first call must succeed as well.
  ASSERT_TRUE(demo::WriteAlarmDefaults(folder, error)) << "made anew over the last one";
  auto table = std::make_unique<alarm::AlarmTable>();
  ASSERT_EQ(alarm::LoadAlarmFile(utf2uni((folder / demo::kAlarmDefaultsFile).string()), *table),
            alarm::LoadResult::kLoaded);
  // A first free slot of 1 fits the example definition sitting in slot 0.
  EXPECT_EQ(table->FirstFree(), 1);
  const alarm::vyr4Alarm& example = table->alarms[0];
  EXPECT_EQ(example.name, u"Example: controller link lost");
  EXPECT_FALSE(example.active);
  EXPECT_EQ(example.triggertyp, 3);
  EXPECT_EQ(alarm::ZoneListText(example.zonelist), "010203");
  EXPECT_EQ(example.popup.popupsize, 1);
  // Checks every slot, not only the example, for an active alarm.
  for (const alarm::vyr4Alarm& a : table->alarms) EXPECT_FALSE(a.active);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vyr4
