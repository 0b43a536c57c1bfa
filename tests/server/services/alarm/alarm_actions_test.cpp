// The actions of a switch: activity lines, desired zone commands and their scan, outputs,
// mails and their results, popup marks, the reset.
#include <gtest/gtest.h>

#include "lib/text/convert.h"
#include "server/services/alarm/alarm_frames.h"
#include "tests/server/services/alarm/alarm_test_util.h"

namespace vyr4::test {
namespace {

using alarm::AlarmEngine;
namespace almstate = alarm::almstate;

class AlarmActionsTest : public ::testing::Test {
 protected:
  // A fresh engine starts with its output marks set, as the polarity test relies on; clearing them
  // and the state marks lets each test see only what its own calls set.
  AlarmActionsTest() {
    engine.table().outputPending.reset();
    engine.table().stateWanted.reset();
  }
  alarm::vyr4Alarm& At(int n) { return engine.table().alarms[static_cast<std::size_t>(n)]; }
  // 2026-12-14 12:00:00
  ManualClock clock{46370.5, 1000};
  FakeAlarmPorts ports;
  AlarmEngine engine{ports, clock};
};

TEST_F(AlarmActionsTest, SwitchingOnRecordsEveryActionOnceAndOffAgain) {
  At(3) = MakeAlarm(u"Nord", 2, 1, {4, 6});
  At(3).almtyp = 7;
  At(3).stopmode = 2;
  At(3).aksdevnr = 0x0A0B;
  At(3).aksnr = 12;
  At(3).emailadr = u"ops@example.org";
  At(3).emailbetr = u"Pumpe";
  At(3).emailtxt = u"Bitte pr\u00fcfen";
  At(3).popup.popupsize = 2;
  engine.ApplyAlarmState(3, AlarmEngine::kOn);
  engine.ApplyAlarmState(3, AlarmEngine::kOn);  // the done bits keep it from acting twice
  // One alarm line, one zone line per flagged zone with the type and stop mode, the output line
  // with the device as four hex digits, then the popup line; mails go through the mail port, not
  // this list.
  EXPECT_EQ(ports.activity, (std::vector<std::u16string>{
                                u"Thread=AlMa;Alarm=ON;AlarmNr=3;AlarmName=Nord;",
                                u"Thread=AlMa;SetZoneAlarm=ON;Zone=4;Alarm-Type=7;StopMode=2;",
                                u"Thread=AlMa;SetZoneAlarm=ON;Zone=6;Alarm-Type=7;StopMode=2;",
                                u"Thread=AlMa;SetOutput=ON;Device=0x0A0B;Output=12;",
                                u"Thread=AlMa;Popup-Screen=ON;"}));
  // 0x1F is the on bit plus the marks of the actions above, which the second call finds and skips.
  EXPECT_EQ(At(3).almstate, 0x1Fu);
  // Stop mode 2 becomes the desired mode of zone 4 under alarm type 7.
  EXPECT_EQ(engine.reports().zoneAlarms.Desired(4, 7), 2);
  EXPECT_TRUE(engine.table().outputPending.test(3));
  EXPECT_TRUE(engine.table().popupShown.test(3));
  EXPECT_TRUE(engine.table().stateWanted.test(3));
  ASSERT_EQ(ports.mails.size(), 1u);
  EXPECT_EQ(ports.mails[0].recipient, u"ops@example.org");
  // Two spaces separate the state word from the configured subject text.
  EXPECT_EQ(ports.mails[0].subject, u"Alarm - ON  Pumpe");
  EXPECT_EQ(ports.mails[0].body,
            u"Kelvo Alarm-Manager \n \nAlarm-Nr.: 3\r\nAlarm-Name: Nord\r\nAlarm-Trigger: "
            u"ON\r\nTime: 14.12.2026 12:00:00\r\n\nBitte pr\u00fcfen");

  ports.activity.clear();
  engine.ApplyAlarmState(3, AlarmEngine::kOff);
  // Switching off writes no zone line here; withdrawing zones needs a start mode, as a later test
  // shows.
  EXPECT_EQ(ports.activity,
            (std::vector<std::u16string>{u"Thread=AlMa;Alarm=OFF;AlarmNr=3;AlarmName=Nord;",
                                         u"Thread=AlMa;SetOutput=OFF;Device=0x0A0B;Output=12;",
                                         u"Thread=AlMa;Popup-Screen=OFF;"}));
  EXPECT_FALSE(engine.table().popupShown.test(3));
  ASSERT_EQ(ports.mails.size(), 2u);
  EXPECT_EQ(ports.mails[1].subject, u"Alarm - OFF  Pumpe");
}

TEST_F(AlarmActionsTest, TheMailTimeIsTheDateAloneAtMidnightExactly) {
  At(0) = MakeAlarm(u"m", 2, 1);
  At(0).emailadr = u"a@b.example";
  clock.setNow(46370.0);
  engine.ApplyAlarmState(0, AlarmEngine::kOn);
  ASSERT_EQ(ports.mails.size(), 1u);
  // On a whole day number the Time line holds the date alone, with no clock part.
  EXPECT_NE(ports.mails[0].body.find(u"\r\nTime: 14.12.2026\r\n"), std::u16string::npos);
  // Half a second after midnight is not midnight exactly.
  engine.ApplyAlarmState(0, AlarmEngine::kOff);
  clock.setNow(46370.0 + 0.5 / 86400.0);
  engine.ApplyAlarmState(0, AlarmEngine::kOn);
  ASSERT_EQ(ports.mails.size(), 3u);
  EXPECT_NE(ports.mails[2].body.find(u"\r\nTime: 14.12.2026 00:00:00\r\n"), std::u16string::npos)
      << vyr4::uni2utf(ports.mails[2].body);
}

TEST_F(AlarmActionsTest, AnInactiveAlarmNeverActs) {
  At(0) = MakeAlarm(u"off", 2, 1, {1});
  At(0).active = false;
  At(0).almtyp = 3;
  engine.ApplyAlarmState(0, AlarmEngine::kOn);
  EXPECT_EQ(At(0).almstate, 0u);
  EXPECT_TRUE(ports.activity.empty());
}

TEST_F(AlarmActionsTest, AnIntervalRepeatsMailOutputAndPopupMarkAfterItsMinutes) {
  for (std::uint32_t interval : {5u, 0u}) {
    FakeAlarmPorts p;
    AlarmEngine e(p, clock);
    alarm::vyr4Alarm& a = e.table().alarms[0];
    a = MakeAlarm(u"r", 2, 1);
    a.interval = interval;
    a.emailadr = u"a@b.example";
    a.aksdevnr = 0x0101;
    a.popup.popupsize = 1;
    e.ApplyAlarmState(0, AlarmEngine::kOn);
    // Reports the first mail as delivered; a failure would clear its sent mark instead.
    p.mailResults[0](true);
    // Clearing both marks makes the later checks show only what a repeat sets again.
    e.table().outputPending.reset();
    e.table().popupShown.reset();
    clock.advanceMs(5 * 60000);
    e.ApplyAlarmState(0, AlarmEngine::kRepeat);
    // At exactly five minutes the interval has not passed; one more second lets a repeat fire.
    EXPECT_EQ(p.mails.size(), 1u) << "not yet after exactly " << interval << " minutes";
    clock.advanceMs(1000);
    e.ApplyAlarmState(0, AlarmEngine::kRepeat);
    const bool repeats = interval != 0;
    EXPECT_EQ(p.mails.size(), repeats ? 2u : 1u) << interval;
    EXPECT_EQ(e.table().outputPending.test(0), repeats);
    EXPECT_EQ(e.table().popupShown.test(0), repeats);
    // The single output line is the switch-on's; a repeat sets the output mark again but writes no
    // line.
    EXPECT_EQ(p.ActivityCount(u"Thread=AlMa;SetOutput="), 1) << "repeats write no output line";
    clock.advanceMs(1000);
    e.ApplyAlarmState(0, AlarmEngine::kRepeat);
    // Only one second has passed since the repeat, so the interval now counts from the repeat and
    // nothing fires.
    EXPECT_EQ(p.mails.size(), repeats ? 2u : 1u) << "the repeat restarted the interval";
  }
}

TEST_F(AlarmActionsTest, AZoneActionSendsTheStateLineOnlyWhenItAsksAZoneForSomething) {
  struct Case {
    const char* what;
    std::initializer_list<int> zones;
    int transition;  // after the switch-on
    bool stateLine;
  };
  // The zone-alarm type is given while the alarm is on, so the next switch-on report runs the
  // zone action without a transition of its own.
  for (const Case& c : {Case{"no zone flagged", {}, AlarmEngine::kOn, false},
                        Case{"a zone flagged", {5}, AlarmEngine::kOn, true},
                        Case{"a repeat asks nothing", {5}, AlarmEngine::kRepeat, false}}) {
    SCOPED_TRACE(c.what);
    FakeAlarmPorts p;
    AlarmEngine e(p, clock);
    alarm::vyr4Alarm& a = e.table().alarms[0];
    a = MakeAlarm(u"z", 2, 1, c.zones);
    a.stopmode = 2;
    a.interval = 1;
    // In the repeat case type 3 is set from the start, so the switch-on already runs the zone
    // action and the repeat has nothing left to ask; the other cases switch on with type 0.
    a.almtyp = c.transition == AlarmEngine::kRepeat ? 3 : 0;
    e.ApplyAlarmState(0, AlarmEngine::kOn);
    e.table().stateWanted.reset();
    a.almtyp = 3;
    // 61 seconds passes the one-minute interval, so a repeat is due.
    clock.advanceMs(61000);
    e.ApplyAlarmState(0, c.transition);
    // Every case ends with only the on and zone-done bits set.
    EXPECT_EQ(a.almstate, almstate::kOn | almstate::kZoneDone);
    EXPECT_EQ(e.table().stateWanted.test(0), c.stateLine);
  }
}

TEST_F(AlarmActionsTest, SwitchingOffWithdrawsZoneAlarmsOnlyWithAStartMode) {
  for (std::uint8_t startmode : {0, 1}) {
    FakeAlarmPorts p;
    AlarmEngine e(p, clock);
    alarm::vyr4Alarm& a = e.table().alarms[0];
    a = MakeAlarm(u"s", 2, 1, {2, 9});
    a.almtyp = 4;
    a.stopmode = 0;
    a.startmode = startmode;
    e.ApplyAlarmState(0, AlarmEngine::kOn);
    e.ApplyAlarmState(0, AlarmEngine::kOff);
    // Each flagged zone gets an AutoOFF line only with a start mode; with stop mode 0 the
    // switch-on asks nothing, so the desired 1 in zone 9 comes from the switch-off alone.
    EXPECT_EQ(p.ActivityCount(u"Thread=AlMa;SetZoneAlarm=AutoOFF;Zone="), startmode ? 2 : 0);
    EXPECT_EQ(e.reports().zoneAlarms.Desired(9, 4), startmode ? 1 : 0);
  }
}

TEST_F(AlarmActionsTest, ADesiredZoneModeIsSentOnEveryPassUntilAZoneSlotReportsItsTarget) {
  engine.reports().zoneAlarms.SetDesired(5, 7, 2);
  // Sends zone commands until the engine reports none left for this pass, then returns that pass's
  // frames.
  auto pass = [&] {
    ports.can.clear();
    while (engine.SendNextZoneCommand()) {
    }
    return ports.can;
  };
  for (int round = 0; round < 2; ++round) {
    const auto sent = pass();
    ASSERT_EQ(sent.size(), 1u) << "round " << round;
    // Byte 26 holds the zone, 28 the sub-code, 30 the alarm type and 31 the mode byte, which is 1
    // for mode 2.
    EXPECT_EQ(sent[0].b[26], 5);
    EXPECT_EQ(sent[0].b[28], alarm::kZoneAlarmSet);
    EXPECT_EQ(sent[0].b[30], 7);
    EXPECT_EQ(sent[0].b[31], 1);
  }
  // Slot 40 reports type 7 at state 1, not the target 2, so the command is still sent.
  engine.HandleCanFrame(ZoneAlarmReport(5, 40, 7, 1));
  EXPECT_EQ(pass().size(), 1u) << "a slot of type 7 not in state 2 yet";
  engine.HandleCanFrame(ZoneAlarmReport(5, 41, 7, 2));
  EXPECT_TRUE(pass().empty());
  EXPECT_EQ(engine.reports().zoneAlarms.Desired(5, 7), 2) << "the wish stays";
}

TEST_F(AlarmActionsTest, EachModeSendsItsSubCodeAndModeByte) {
  struct Case {
    std::uint8_t mode;
    int subCode;  // -1: nothing sent
    int modeByte;
  };
  // Modes 2 to 4 send sub-code 16 with a mode byte one less than the mode; mode 5 sends 16 with
  // byte 0; mode 1 sends 17; mode 10 sends 18; modes 6 and 11 send nothing.
  const Case cases[] = {{1, 17, 0}, {2, 16, 1},  {3, 16, 2}, {4, 16, 3},
                        {5, 16, 0}, {10, 18, 0}, {6, -1, 0}, {11, -1, 0}};
  for (const Case& c : cases) {
    FakeAlarmPorts p;
    AlarmEngine e(p, clock);
    e.reports().zoneAlarms.SetDesired(1, 3, c.mode);
    while (e.SendNextZoneCommand()) {
    }
    if (c.subCode < 0) {
      EXPECT_TRUE(p.can.empty()) << int{c.mode};
      continue;
    }
    ASSERT_EQ(p.can.size(), 1u) << int{c.mode};
    EXPECT_EQ(p.can[0].b[28], c.subCode);
    EXPECT_EQ(p.can[0].b[31], c.modeByte);
  }
}

TEST_F(AlarmActionsTest, OutputNumbersTenTwentyThirtyAndFromFortyAreNeverSent) {
  struct Case {
    std::uint32_t aksnr;
    int sent;  // output byte, -1 none
  };
  // 256 sends output 0 and 266 is refused like 10, so only the low byte of the number is checked
  // and sent.
  const Case cases[] = {{10, -1}, {20, -1}, {30, -1}, {40, -1}, {41, -1},
                        {0, 0},   {9, 9},   {39, 39}, {256, 0}, {266, -1}};
  for (const Case& c : cases) {
    FakeAlarmPorts p;
    AlarmEngine e(p, clock);
    alarm::vyr4Alarm& a = e.table().alarms[0];
    a = MakeAlarm(u"o", 2, 1);
    a.aksdevnr = 0x0304;
    a.aksnr = c.aksnr;
    e.table().outputPending.reset();
    e.table().outputPending.set(0);
    const bool sent = e.SendNextOutputCommand();
    EXPECT_EQ(sent, c.sent >= 0) << c.aksnr;
    if (!sent) continue;
    ASSERT_EQ(p.can.size(), 1u);
    EXPECT_EQ(p.can[0].b[27], c.sent);
    EXPECT_FALSE(e.table().outputPending.test(0));
  }
}

TEST_F(AlarmActionsTest, TheOutputIsActiveByPolarityAndWaitsForTheLink) {
  struct Case {
    bool aksalmactive;
    bool on;
    int byte26;
  };
  for (const Case& c :
       {Case{true, true, 2}, Case{true, false, 3}, Case{false, true, 3}, Case{false, false, 2}}) {
    FakeAlarmPorts p;
    AlarmEngine e(p, clock);
    alarm::vyr4Alarm& a = e.table().alarms[0];
    a = MakeAlarm(u"o", 2, 1);
    a.aksdevnr = 0x0304;
    a.aksalmactive = c.aksalmactive;
    a.almstate = c.on ? almstate::kOn : 0;
    p.linkUp = false;
    // With the link down nothing is sent, and the mark a fresh engine starts with stays for a
    // later call.
    EXPECT_FALSE(e.SendNextOutputCommand());
    EXPECT_TRUE(e.table().outputPending.test(0)) << "kept for the link";
    p.linkUp = true;
    ASSERT_TRUE(e.SendNextOutputCommand());
    EXPECT_EQ(p.can.at(0).b[26], c.byte26);
  }
}

TEST_F(AlarmActionsTest, AFailedMailIsTriedAtTheNextTransitionAndOnlyASentMailIsLogged) {
  At(0) = MakeAlarm(u"m", 2, 1);
  At(0).emailadr = u"a@b.example";
  engine.ApplyAlarmState(0, AlarmEngine::kOn);
  EXPECT_NE(At(0).almstate & almstate::kMailSent, 0u) << "counted as sent while it is queued";
  engine.table().stateWanted.reset();
  // The failure callback clears the sent bit and asks the clients for the state again; no
  // SendAlarmEmail line is written for a failed mail.
  ports.mailResults[0](false);
  EXPECT_EQ(At(0).almstate & almstate::kMailSent, 0u);
  EXPECT_TRUE(engine.table().stateWanted.test(0)) << "the clients get the corrected state";
  EXPECT_EQ(ports.ActivityCount(u"Thread=AlMa;SendAlarmEmail="), 0);
  // The switch-off mails again; only when that mail reports success is the activity line written,
  // with subject, number and name.
  engine.ApplyAlarmState(0, AlarmEngine::kOff);
  ASSERT_EQ(ports.mails.size(), 2u);
  ports.mailResults[1](true);
  EXPECT_EQ(ports.activity.back(),
            u"Thread=AlMa;SendAlarmEmail=Alarm - OFF  AlarmNr=0;AlarmName=m;");

  // A failure that comes back after the next transition leaves that transition's mark alone.
  engine.ApplyAlarmState(0, AlarmEngine::kOn);
  engine.ApplyAlarmState(0, AlarmEngine::kOff);
  engine.table().stateWanted.reset();
  // Mail 2 belongs to the earlier switch-on; its late failure leaves the switch-off's sent bit and
  // state mark untouched.
  ports.mailResults[2](false);
  EXPECT_NE(At(0).almstate & almstate::kMailSent, 0u);
  EXPECT_FALSE(engine.table().stateWanted.test(0)) << "nothing changed";

  // Refused at once: not counted as sent.
  ports.refuseMail = true;
  engine.ApplyAlarmState(0, AlarmEngine::kOn);
  EXPECT_EQ(At(0).almstate & almstate::kMailSent, 0u);
}

TEST_F(AlarmActionsTest, ResetWithdrawsTheZoneAlarmsWithTheAlarmsOwnTypeUnlessItIsOnAndActive) {
  At(0) = MakeAlarm(u"r", 2, 0x0109, {3, 8});
  At(0).almtyp = 7;
  At(0).stopmode = 2;
  engine.ApplyAlarmState(0, AlarmEngine::kOn);
  // While the alarm is on and active, reset sends no frame and keeps the desired mode.
  engine.ResetAlarm(0);
  EXPECT_TRUE(ports.can.empty());
  EXPECT_EQ(engine.reports().zoneAlarms.Desired(3, 7), 2);

  At(0).active = false;
  engine.ResetAlarm(0);
  // Once the alarm is inactive, reset sends one zone-off command per flagged zone with alarm type
  // 7 rather than the trigger's low byte 9, and clears the desired mode in both zones.
  ASSERT_EQ(ports.can.size(), 2u);
  for (const auto& f : ports.can) {
    EXPECT_EQ(f.b[28], alarm::kZoneAlarmOff);
    EXPECT_EQ(f.b[30], 7) << "the type the alarm set, not its trigger";
  }
  EXPECT_EQ(ports.can[1].b[26], 8);
  EXPECT_EQ(engine.reports().zoneAlarms.Desired(3, 7), 0);
  EXPECT_EQ(engine.reports().zoneAlarms.Desired(8, 7), 0);
}

}  // namespace
}  // namespace vyr4::test
