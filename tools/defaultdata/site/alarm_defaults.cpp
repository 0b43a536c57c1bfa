/*
 * Builds the default alarm table in memory and saves it with the alarm service's file writer,
 * replacing any earlier file. Only the first definition is filled in, as an inactive example.
 */
#include "tools/defaultdata/site/alarm_defaults.h"

#include <memory>

#include "lib/text/convert.h"
#include "server/services/alarm/alarm_file.h"
#include "server/services/alarm/alarm_record.h"
#include "tools/defaultdata/site/demo_site.h"

namespace vyr4::demo {

bool WriteAlarmDefaults(const std::filesystem::path& folder, std::string& error) {
  const std::filesystem::path file = folder / kAlarmDefaultsFile;
  std::error_code ec;
  // The old file is removed first and its error ignored, so a failed save leaves no earlier
  // defaults in place.
  std::filesystem::remove(file, ec);
  auto table = std::make_unique<alarm::AlarmTable>();
  // The lost link of a demo controller: zone-state trigger with the link bit, a popup.
  alarm::vyr4Alarm& example = table->alarms[0];
  example.name = u"Example: controller link lost";
  example.active = false;
  example.triggertyp = 3;
  example.trigger = 0x01FF;
  // Zones 1 to kControllers, which are the zones of all the demo controllers.
  for (int zone = 1; zone <= kControllers; ++zone) example.zonelist.set(zone);
  example.popup.popuptxt = "Controller link lost";
  example.popup.popupcolor0 = 65535;
  example.popup.popupsize = 1;
  if (alarm::SaveAlarmFile(utf2uni(file.string()), *table) == alarm::SaveResult::kSaved) return true;
  error = "cannot write " + file.string();
  return false;
}

}  // namespace vyr4::demo
