// AlarmEngine: the budget of the log lines that the controllers' frames and the clients'
// commands cause. A flapping input or a flooding client leaves a few lines a second per alarm
// (zone lines per zone), then one line with the count of those left out.
#include <string>

#include "lib/text/convert.h"
#include "server/services/alarm/alarm_engine.h"

namespace vyr4::alarm {
namespace {

const char* kindText(int kind) {
  static constexpr const char* kTexts[] = {"Thread=AlMa;Alarm", "Thread=AlMa;SetZoneAlarm",
                                           "Thread=AlMa;SetOutput", "Thread=AlMa;Popup-Screen",
                                           "AlMa_Server: setalarm refused"};
  return kTexts[kind];
}

}  // namespace

bool AlarmEngine::allowLine(LineKind kind, int peer) {
  const char* name = kind == LineKind::kZone ? "Zone=" : "AlarmNr=";
  return lines_.Allow(kind, name + std::to_string(peer), clock_.tick());
}

void AlarmEngine::WriteLeftOutLines() {
  for (const auto& l : lines_.TakeLeftOut(clock_.tick())) {
    const std::u16string line =
        utf2uni("Repeated lines left out: " + std::to_string(l.count) + " x \"" +
                kindText(static_cast<int>(l.kind)) + "\" from " + l.peer);
    if (l.kind == LineKind::kRefusedSet) {
      ports_.Log(line);
    } else {
      ports_.Activity(line);
    }
  }
}

}  // namespace vyr4::alarm
