// The controllers' reports, the trigger evaluation and the check machine of AlarmEngine.
#include <algorithm>

#include "server/services/alarm/alarm_engine.h"
#include "server/services/alarm/alarm_frames.h"

namespace vyr4::alarm {
namespace {

// CheckAlarms state 2 waits until more than 30000 ms have passed since state 1 started its
// stopwatch. Only then does the first poll pass begin.
constexpr std::uint32_t kStartDelayMs = 30000;
// After each poll pass, state 4 spends up to 300000 ms reapplying kRepeat to one alarm per call.
// Once that phase ends, the file is reloaded and a new pass starts.
constexpr std::uint32_t kRepeatPhaseMs = 300000;

// Bytes a frame must hold for each code (the last byte read, plus one).
constexpr std::uint16_t kInputFrameBytes = 29;
constexpr std::uint16_t kZoneStateFrameBytes = 28;
constexpr std::uint16_t kZoneAlarmFrameBytes = 32;

// These are the same three command codes the manager subscribes to on the hub, so no other CAN
// frame reaches HandleCanFrame.
constexpr std::uint8_t kCodeInputs = 8;
constexpr std::uint8_t kCodeZoneState = 71;
constexpr std::uint8_t kCodeZoneAlarm = 155;

// The first zone of `zones` at or above `from` (0..256); kZoneCount when none.
int nextZone(const ZoneSet& zones, int from) {
  // `_Find_next(p)` returns the first set bit after p, so passing `from - 1` finds the first zone
  // at or above `from`. Zone 0 cannot be reached that way, so it uses `_Find_first`. Example:
  // zones {10, 31} with from 11 gives `_Find_next(10)`, which is 31.
  if (from >= kZoneCount) return kZoneCount;
  if (from == 0) return static_cast<int>(zones._Find_first());
  return static_cast<int>(zones._Find_next(static_cast<std::size_t>(from - 1)));
}

}  // namespace

void AlarmEngine::HandleCanFrame(const canmsg40_stuct& frame) {
  // With the check machine idle, this arms it (0 → 1). In any other state it advances the machine
  // one step, which in state 5 may send a query.
  CheckAlarms(true);
  const std::uint16_t length = frame.length();
  switch (frame.command()) {
    case kCodeInputs: {
      if (length < kInputFrameBytes) return;
      std::uint32_t& input = reports_.input[frame.addr1()];
      // A repeated input byte changes nothing, so only a real change makes the input alarms
      // (trigger type 2) evaluate.
      if (input == frame.b[28]) return;
      input = frame.b[28];
      EvaluateTriggers(2);
      return;
    }
    case kCodeZoneState: {
      if (length < kZoneStateFrameBytes) return;
      // Bytes 26 and 27 are read low byte first: b[26]=0x05 and b[27]=0x01 give 0x105.
      const std::uint32_t value = frame.b[26] + 256u * frame.b[27];
      // The zone is the upper byte of addr1, the same place ZoneCommandFrame puts it (zone << 8).
      const std::size_t zone = frame.addr1() >> 8;
      if (reports_.zoneState[zone] == value) return;
      reports_.zoneState[zone] = value;
      // hitZoneState compares only the zones marked here, so a zone that has never reported cannot
      // match on its zero value.
      reports_.zoneStateReceived.set(zone);
      EvaluateTriggers(3);
      return;
    }
    case kCodeZoneAlarm:
      if (length < kZoneAlarmFrameBytes || frame.b[26] != 3) return;
      reports_.zoneAlarms.Report(frame.b[31], frame.b[27], frame.b[29], frame.b[28]);
      EvaluateTriggers(1);
      return;
    default:
      return;
  }
}

void AlarmEngine::startPass() {
  // -1 means "not looked up in this pass". linkDown fills these entries lazily, so each
  // controller's frame rates are read once per pass however many zones share it.
  passCc_.fill(-1);
  passDown_.fill(-1);
}

void AlarmEngine::EvaluateTriggers(int kind) {
  startPass();
  bool changed = false;
  for (int n = 0; n < kAlarmCount; ++n) {
    // `kind` is the trigger type that the frame can affect: 1 for zone alarms, 2 for inputs, 3 for
    // zone states.
    if (table_.alarms[static_cast<std::size_t>(n)].triggertyp == kind) changed |= evaluate(n);
  }
  // The popup list is rebuilt once per pass, and only when at least one alarm changed state.
  if (changed) BuildPopupList();
}

bool AlarmEngine::evaluate(int n) {
  const vyr4Alarm& alarm = table_.alarms[static_cast<std::size_t>(n)];
  if (alarm.name.empty() || !alarm.active) return false;
  bool hit = false;
  switch (alarm.triggertyp) {
    case 1:
      // Zone alarms: a hit when any zone reporting this trigger code and active state is also in
      // the alarm's zone list.
      hit = (reports_.zoneAlarms.ZonesReporting(static_cast<std::uint8_t>(alarm.trigger),
                                                alarm.activestate) &
             alarm.zonelist)
                .any();
      break;
    case 2: {
      const std::uint32_t input = reports_.input[alarm.indevnr];
      // A device that has not reported keeps its alarm as it is.
      if (input == kNotReported) return false;
      const bool masked = (input & alarm.trigger) != 0;
      // Example: trigger 0x04 and input 0x06 give masked = true. That is a hit when activestate is
      // nonzero, and no hit when it is 0.
      hit = alarm.activestate != 0 ? masked : !masked;
      break;
    }
    case 3:
      hit = hitZoneState(alarm);
      break;
    default:
      return false;
  }
  // The state is applied only when the hit differs from the current kOn bit. This return value is
  // what drives the popup rebuild.
  if (hit == ((alarm.almstate & almstate::kOn) != 0)) return false;
  ApplyAlarmState(n, hit ? kOn : kOff);
  return true;
}

bool AlarmEngine::hitZoneState(const vyr4Alarm& alarm) {
  const std::uint32_t trigger = alarm.trigger;
  // Trigger bit 0x100 both turns on the link test and takes part in the high-byte comparison
  // below.
  const bool linkTest = (trigger & 0x100) != 0;
  for (int z = nextZone(alarm.zonelist, 0); z < kZoneCount; z = nextZone(alarm.zonelist, z + 1)) {
    const auto zone = static_cast<std::uint8_t>(z);
    if (reports_.zoneStateReceived.test(zone)) {
      const std::uint32_t state = reports_.zoneState[zone];
      if ((state & 0xFF) == (trigger & 0xFF)) return true;
      if ((state & 0xFF00) != 0 && (trigger & 0xFF00) != 0) {
        // Each single state bit from 0x100 to 0x800 is compared with the trigger's whole high
        // byte. Example: trigger 0x200 with state 0x0A00 matches at bit 0x200; trigger 0x300
        // matches no single bit.
        for (std::uint32_t bit = 0x100; bit <= 0x800; bit <<= 1) {
          if ((state & bit) == (trigger & 0xFF00)) return true;
        }
      }
    }
    // The link test also runs for zones that have never reported a state.
    if (linkTest && linkDown(zone)) return true;
  }
  return false;
}

bool AlarmEngine::UsesLinkTest() const {
  // The active flag is not checked here, so an inactive named alarm still keeps the gateway reads
  // running.
  return std::any_of(table_.alarms.begin(), table_.alarms.end(), [](const vyr4Alarm& a) {
    return !a.name.empty() && a.triggertyp == 3 && (a.trigger & 0x100) != 0;
  });
}

// The zone's controller has neither line running; a zone without a controller never counts.
bool AlarmEngine::linkDown(std::uint8_t zone) {
  if (passCc_[zone] < 0) passCc_[zone] = ports_.CcOfZone(zone);
  const int cc = passCc_[zone];
  // Controller 0 stands for "no controller", which never counts as down.
  if (cc == 0) return false;
  if (passDown_[static_cast<std::size_t>(cc)] < 0) {
    const auto c = static_cast<std::uint8_t>(cc);
    passDown_[static_cast<std::size_t>(cc)] =
        ports_.FrameRate(c, 0) == -1 && ports_.FrameRate(c, 1) < 0 ? 1 : 0;
  }
  return passDown_[static_cast<std::size_t>(cc)] == 1;
}

bool AlarmEngine::SendInputQuery(std::uint16_t device) {
  return ports_.SendCan(InputQueryFrame(device));
}

bool AlarmEngine::SendZoneCommand(std::uint8_t zone, std::uint8_t type, std::uint8_t mode,
                                  std::uint8_t subCode) {
  return ports_.SendCan(ZoneCommandFrame(zone, type, mode, subCode));
}

bool AlarmEngine::CheckAlarms(bool start) {
  // `start` only moves the idle machine to state 1; it never restarts a machine that is already
  // running.
  if (start && checkState_ == 0) {
    checkState_ = 1;
    return false;
  }
  switch (checkState_) {
    case 0:
      checkAlarm_ = 0;
      return false;
    case 1:
    case 3:
      // States 1 and 3 stamp the stopwatch and move on, to the start delay (2) or the repeat phase
      // (4).
      stopwatch0_ = clock_.tick();
      ++checkState_;
      return false;
    case 2:
      if (elapsed0() <= kStartDelayMs) return false;
      break;
    case 4:
      if (elapsed0() <= kRepeatPhaseMs) {
        ApplyAlarmState(checkAlarm_, kRepeat);
        // This wraps to alarm 0 after the last alarm, so the repeat phase cycles through the whole
        // table for as long as it lasts.
        checkAlarm_ = (checkAlarm_ + 1) % kAlarmCount;
        return false;
      }
      loaded_ = false;  // the file is read again before the next pass
      break;
    case 5:
      return pollStep();
    default:
      checkState_ = 0;
      return false;
  }
  // The end of the start delay and the end of the repeat phase both arrive here. A new poll pass
  // starts at alarm 0 with every output marked pending.
  checkAlarm_ = 0;
  checkZone_ = 0;
  table_.outputPending.set();
  checkState_ = 5;
  return false;
}

// Asks the controllers for the trigger of the next alarm: at most one frame per step.
bool AlarmEngine::pollStep() {
  for (; checkAlarm_ < kAlarmCount; ++checkAlarm_, checkZone_ = 0) {
    const vyr4Alarm& alarm = table_.alarms[static_cast<std::size_t>(checkAlarm_)];
    if (alarm.name.empty()) continue;
    if (alarm.triggertyp == 1) {
      // Zone alarms send one state query per listed zone. `checkZone_` is where the next step
      // resumes within the same alarm.
      const int zone = nextZone(alarm.zonelist, checkZone_);
      if (zone >= kZoneCount) continue;
      checkZone_ = zone + 1;
      return SendZoneCommand(static_cast<std::uint8_t>(zone),
                             static_cast<std::uint8_t>(alarm.trigger), 0, kZoneStateQuery);
    }
    if (alarm.triggertyp == 2) {
      const std::uint16_t device = alarm.indevnr;
      // Moving past the input alarm before returning means the next step starts with the following
      // alarm.
      ++checkAlarm_;
      checkZone_ = 0;
      return SendInputQuery(device);
    }
    if (alarm.triggertyp == 3) {
      // Zone-state alarms need no frame; they are evaluated here from the stored reports and the
      // loop continues within the same step.
      startPass();
      if (evaluate(checkAlarm_)) BuildPopupList();
    }
  }
  checkAlarm_ = 0;
  checkZone_ = 0;
  // After the last alarm the machine goes to state 3, which starts the repeat phase.
  checkState_ = 3;
  return false;
}

}  // namespace vyr4::alarm
