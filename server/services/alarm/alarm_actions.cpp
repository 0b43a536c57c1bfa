// The actions of a switch of AlarmEngine: activity lines, desired zone commands, outputs,
// mails and popup marks; the scans that send zone and output commands; the reset.
#include <optional>

#include "lib/basic/time_texts.h"
#include "lib/text/convert.h"
#include "lib/time/datetime.h"
#include "server/services/alarm/alarm_engine.h"
#include "server/services/alarm/alarm_frames.h"

namespace vyr4::alarm {
namespace {

constexpr double kMinutesPerDay = 1440.0;
constexpr double kEarliestStateTime = kEarliestPlausibleDate;

std::u16string number(std::int64_t value) {
  return utf2uni(std::to_string(value));
}

std::u16string hex4(std::uint16_t value) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string text;
  for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(value >> shift) & 15];
  return text;
}

// "dd.mm.yyyy hh:nn:ss", the date alone at midnight exactly.
std::u16string mailTime(double now) {
  const std::u16string text = standardTimeText(now);
  const auto parts = decodeDateTime(now);
  if (parts && parts->hour == 0 && parts->minute == 0 && parts->second == 0 &&
      parts->millisecond == 0) {
    return text.substr(0, 10);
  }
  return text;
}

// What a desired mode asks of the zone: the command and the slot state that shows it done.
struct ModeCommand {
  std::uint8_t subCode;
  std::uint8_t modeByte;
  std::uint8_t target;
};

std::optional<ModeCommand> commandOf(std::uint8_t mode) {
  switch (mode) {
    case 1:
      return ModeCommand{kZoneAlarmOff, 0, 0};
    case 2:
      return ModeCommand{kZoneAlarmSet, 1, 2};
    case 3:
      return ModeCommand{kZoneAlarmSet, 2, 2};
    case 4:
      return ModeCommand{kZoneAlarmSet, 3, 2};
    case 5:
      return ModeCommand{kZoneAlarmSet, 0, 2};
    case 10:
      return ModeCommand{kZoneModeTen, 0, 4};
    default:
      return std::nullopt;
  }
}

bool outputSendable(std::uint32_t aksnr) {
  const std::uint32_t output = aksnr & 0xFF;
  return output < 40 && output != 10 && output != 20 && output != 30;
}

template <class Visit>
void forEachZone(const ZoneSet& zones, Visit&& visit) {
  for (std::size_t z = zones._Find_first(); z < zones.size(); z = zones._Find_next(z)) {
    visit(static_cast<std::uint8_t>(z));
  }
}

}  // namespace

void AlarmEngine::ApplyAlarmState(int n, int transition) {
  if (n < 0 || n >= kAlarmCount) return;
  vyr4Alarm& alarm = table_.alarms[static_cast<std::size_t>(n)];
  if (!alarm.active) return;
  if (!switchTransition(n, alarm, transition)) return;
  zoneAction(n, alarm, transition);
  outputAction(n, alarm, transition);
  mailAction(n, alarm);
  popupAction(n, alarm, transition);
}

// The state change of a transition; false when the actions are not to run.
bool AlarmEngine::switchTransition(int n, vyr4Alarm& alarm, int transition) {
  const double now = clock_.now();
  const bool on = (alarm.almstate & almstate::kOn) != 0;
  const auto who = [&] { return u"AlarmNr=" + number(n) + u";AlarmName=" + alarm.name + u";"; };
  switch (transition) {
    case kOff:
      if (on) {
        alarm.almstate = 0;
        alarm.transition = ++transitions_;
        table_.stateWanted.set(static_cast<std::size_t>(n));
        writeLine(LineKind::kSwitch, n, [&] { return u"Thread=AlMa;Alarm=OFF;" + who(); });
      }
      return true;
    case kOn:
      if (!on) {
        alarm.almstate = almstate::kOn;
        alarm.stateTime = now;
        alarm.transition = ++transitions_;
        table_.stateWanted.set(static_cast<std::size_t>(n));
        writeLine(LineKind::kSwitch, n, [&] { return u"Thread=AlMa;Alarm=ON;" + who(); });
      }
      return true;
    case kRepeat:
      if (alarm.interval == 0 || !on ||
          !(alarm.stateTime + alarm.interval / kMinutesPerDay < now) ||
          !isPlausibleDateTime(alarm.stateTime) || alarm.stateTime < kEarliestStateTime ||
          alarm.stateTime > now + 2.0) {
        return false;
      }
      alarm.almstate = almstate::kOn;
      alarm.stateTime = now;
      alarm.transition = ++transitions_;
      return true;
    default:
      return false;
  }
}

// The state line goes out when the action asked a zone for something; the done mark alone
// (no zone flagged, or a repeat, which asks nothing) rides on the next line that goes out.
void AlarmEngine::zoneAction(int n, vyr4Alarm& alarm, int transition) {
  if (alarm.almtyp == 0 || (alarm.almstate & almstate::kZoneDone) != 0) return;
  const std::u16string type = number(alarm.almtyp);
  bool asked = false;
  forEachZone(alarm.zonelist, [&](std::uint8_t zone) {
    if (transition == kOn) {
      reports_.zoneAlarms.SetDesired(zone, alarm.almtyp, alarm.stopmode);
      writeLine(LineKind::kZone, zone, [&] {
        return u"Thread=AlMa;SetZoneAlarm=ON;Zone=" + number(zone) + u";Alarm-Type=" + type +
               u";StopMode=" + number(alarm.stopmode) + u";";
      });
      asked = true;
    } else if (transition == kOff && alarm.startmode != 0) {
      reports_.zoneAlarms.SetDesired(zone, alarm.almtyp, 1);
      writeLine(LineKind::kZone, zone, [&] {
        return u"Thread=AlMa;SetZoneAlarm=AutoOFF;Zone=" + number(zone) + u";Alarm-Type=" + type +
               u";";
      });
      asked = true;
    }
  });
  if (asked) table_.stateWanted.set(static_cast<std::size_t>(n));
  alarm.almstate |= almstate::kZoneDone;
}

void AlarmEngine::outputAction(int n, vyr4Alarm& alarm, int transition) {
  if (alarm.aksdevnr == 0 || (alarm.almstate & almstate::kOutputDone) != 0) return;
  table_.outputPending.set(static_cast<std::size_t>(n));
  table_.stateWanted.set(static_cast<std::size_t>(n));
  if (transition != kRepeat) {
    writeLine(LineKind::kOutput, n, [&] {
      return u"Thread=AlMa;" +
             std::u16string(transition == kOn ? u"SetOutput=ON;" : u"SetOutput=OFF;") +
             u"Device=0x" + hex4(alarm.aksdevnr) + u";Output=" + number(alarm.aksnr) + u";";
    });
  }
  alarm.almstate |= almstate::kOutputDone;
}

// The mail is handed to the mail client and counted as sent; a failure that comes back while
// the alarm is still in the same transition clears the mark, so the next transition or
// repeat tries again. The activity line is written only once the server took the mail.
void AlarmEngine::mailAction(int n, vyr4Alarm& alarm) {
  if (alarm.emailadr.empty() || (alarm.almstate & almstate::kMailSent) != 0) return;
  const bool on = (alarm.almstate & almstate::kOn) != 0;
  const std::u16string subject = (on ? u"Alarm - ON  " : u"Alarm - OFF  ") + alarm.emailbetr;
  std::u16string body = u"Kelvo Alarm-Manager \n \nAlarm-Nr.: " + number(n) + u"\r\nAlarm-Name: " +
                        alarm.name + u"\r\nAlarm-Trigger: " + (on ? u"ON" : u"OFF") +
                        u"\r\nTime: " + mailTime(clock_.now()) + u"\r\n\n" + alarm.emailtxt;
  table_.stateWanted.set(static_cast<std::size_t>(n));
  const std::u16string line = u"Thread=AlMa;SendAlarmEmail=" + subject + u"AlarmNr=" + number(n) +
                              u";AlarmName=" + alarm.name + u";";
  const std::uint64_t transition = alarm.transition;
  const bool queued =
      ports_.QueueMail(QueuedMail{alarm.emailadr, subject, std::move(body)},
                       [this, transition, line](bool sent) { MailDone(transition, sent, line); });
  if (queued) alarm.almstate |= almstate::kMailSent;
}

// A failed mail clears the mark and sends the corrected state line, so the clients do not
// go on showing a mail as sent.
void AlarmEngine::MailDone(std::uint64_t transition, bool sent, const std::u16string& line) {
  if (sent) {
    ports_.Activity(line);
    return;
  }
  for (std::size_t i = 0; i < table_.alarms.size(); ++i) {
    vyr4Alarm& alarm = table_.alarms[i];
    if (alarm.transition == transition && !alarm.name.empty()) {
      if ((alarm.almstate & almstate::kMailSent) == 0) return;
      alarm.almstate &= ~almstate::kMailSent;
      table_.stateWanted.set(i);
      return;
    }
  }
}

void AlarmEngine::popupAction(int n, vyr4Alarm& alarm, int transition) {
  if (alarm.popup.popupsize == 0 || (alarm.almstate & almstate::kPopupRaised) != 0) return;
  table_.popupShown.set(static_cast<std::size_t>(n), (alarm.almstate & almstate::kOn) != 0);
  table_.stateWanted.set(static_cast<std::size_t>(n));
  if (transition == kOff) {
    writeLine(LineKind::kPopup, n, [] { return std::u16string(u"Thread=AlMa;Popup-Screen=OFF;"); });
  } else if (transition == kOn) {
    writeLine(LineKind::kPopup, n, [] { return std::u16string(u"Thread=AlMa;Popup-Screen=ON;"); });
    alarm.almstate |= almstate::kPopupRaised;
  }
}

bool AlarmEngine::SendNextZoneCommand() {
  if (reports_.zoneAlarms.DesiredCount() == 0) {  // a pass over an empty table
    zoneScan_ = 0;
    return false;
  }
  const std::vector<std::uint8_t>& desired = reports_.zoneAlarms.DesiredModes();
  for (;;) {
    int zone = zoneScan_ >> 8;
    int type = (zoneScan_ & 0xFF) + 1;
    if (type == 256) {
      type = 1;
      if (++zone == kZoneCount) {
        zoneScan_ = 0;
        return false;
      }
    }
    zoneScan_ = zone << 8 | type;
    const std::uint8_t mode = desired[static_cast<std::size_t>(zoneScan_)];
    if (mode == 0) continue;
    const std::optional<ModeCommand> command = commandOf(mode);
    if (!command) return false;
    const auto z = static_cast<std::uint8_t>(zone);
    const auto t = static_cast<std::uint8_t>(type);
    // A slot of the zone that reports the type in the target state: nothing to do.
    if (reports_.zoneAlarms.ZonesReporting(t, command->target).test(z)) return false;
    return SendZoneCommand(z, t, command->modeByte, command->subCode);
  }
}

bool AlarmEngine::SendNextOutputCommand() {
  for (; outputIndex_ < kAlarmCount; ++outputIndex_) {
    const auto i = static_cast<std::size_t>(outputIndex_);
    const vyr4Alarm& alarm = table_.alarms[i];
    if (!table_.outputPending.test(i) || alarm.aksdevnr == 0 || !outputSendable(alarm.aksnr)) {
      continue;
    }
    const bool on = (alarm.almstate & almstate::kOn) != 0;
    const canmsg40_stuct frame = OutputCommandFrame(
        alarm.aksdevnr, static_cast<std::uint8_t>(alarm.aksnr), alarm.aksalmactive == on);
    if (!ports_.SendCan(frame)) return false;
    table_.outputPending.reset(i);
    return true;
  }
  outputIndex_ = 0;
  return false;
}

// Withdraws the zone alarms an alarm asked for, with the zone-alarm type it set them with.
void AlarmEngine::ResetAlarm(int n) {
  if (n < 0 || n >= kAlarmCount) return;
  const vyr4Alarm& alarm = table_.alarms[static_cast<std::size_t>(n)];
  if (alarm.name.empty() || alarm.almtyp == 0) return;
  if (alarm.active && (alarm.almstate & almstate::kOn) != 0) return;
  forEachZone(alarm.zonelist, [&](std::uint8_t zone) {
    SendZoneCommand(zone, alarm.almtyp, 0, kZoneAlarmOff);
    reports_.zoneAlarms.SetDesired(zone, alarm.almtyp, 0);
  });
}

}  // namespace vyr4::alarm
