// Trigger evaluation and the check machine of the alarm engine, with fake ports and a
// manual clock.
#include <gtest/gtest.h>

#include "server/services/alarm/alarm_frames.h"
#include "tests/server/services/alarm/alarm_test_util.h"

namespace vyr4::test {
namespace {

using alarm::AlarmEngine;
namespace almstate = alarm::almstate;

class AlarmEvaluationTest : public ::testing::Test {
 protected:
  alarm::vyr4Alarm& At(int n) { return engine.table().alarms[static_cast<std::size_t>(n)]; }
  bool On(int n) { return (At(n).almstate & almstate::kOn) != 0; }
  // Counts ON and OFF alarm lines, so a switch either way counts once.
  int Switches() {
    return ports.ActivityCount(u"Thread=AlMa;Alarm=ON;") +
           ports.ActivityCount(u"Thread=AlMa;Alarm=OFF;");
  }
  // Steps the check machine until it reaches `state`; the number of steps, -1 when it did not
  // within `limit`.
  int StepsUntil(int state, int limit = 5000) {
    for (int i = 1; i <= limit; ++i) {
      engine.CheckAlarms(false);
      if (engine.checkState() == state) return i;
    }
    return -1;
  }

  ManualClock clock{46000.5, 1000};
  FakeAlarmPorts ports;
  AlarmEngine engine{ports, clock};
};

TEST_F(AlarmEvaluationTest, ARepeatedInputValueEvaluatesNothing) {
  At(0) = MakeAlarm(u"in", 2, 0x01);
  At(0).indevnr = 0x0305;
  At(0).activestate = 1;
  engine.HandleCanFrame(InputReport(0x0305, 1));
  EXPECT_TRUE(On(0));
  At(0).almstate = 0;  // an evaluation would switch it on again
  // The same value 1 again runs no evaluation, so the bit cleared by hand stays cleared.
  engine.HandleCanFrame(InputReport(0x0305, 1));
  EXPECT_FALSE(On(0));
  // Value 3 differs from the last one, so evaluation runs and switches the alarm on.
  engine.HandleCanFrame(InputReport(0x0305, 3));
  EXPECT_TRUE(On(0));
}

TEST_F(AlarmEvaluationTest, AZoneAlarmReportOfSubTypeThreeAlwaysEvaluates) {
  At(0) = MakeAlarm(u"zone", 1, 0x0207, {5});
  At(0).activestate = 2;
  engine.HandleCanFrame(ZoneAlarmReport(5, 9, 7, 2));
  EXPECT_TRUE(On(0));
  At(0).almstate = 0;
  // Sub-type 4 evaluates nothing, while the reports built without a sub-type evaluate even when
  // they repeat.
  engine.HandleCanFrame(ZoneAlarmReport(5, 9, 7, 2, 4));
  EXPECT_FALSE(On(0)) << "another sub-type changes nothing";
  engine.HandleCanFrame(ZoneAlarmReport(5, 9, 7, 2));
  EXPECT_TRUE(On(0)) << "the same report evaluates again";
  // State 0 from the same slot ends the hit.
  engine.HandleCanFrame(ZoneAlarmReport(5, 9, 7, 0));
  EXPECT_FALSE(On(0));
  engine.HandleCanFrame(ZoneAlarmReport(6, 1, 7, 2));
  EXPECT_FALSE(On(0)) << "zone 6 is not the alarm's";
}

TEST_F(AlarmEvaluationTest, AZoneAlarmStaysHitWhileAnySlotOfItsZonesReportsThePair) {
  At(0) = MakeAlarm(u"zone", 1, 7, {5, 200});
  At(0).activestate = 2;
  // Each zone and slot keeps its own reported type and state; the alarm stays hit while any of
  // them holds type 7 with state 2.
  engine.HandleCanFrame(ZoneAlarmReport(5, 1, 7, 2));
  engine.HandleCanFrame(ZoneAlarmReport(200, 3, 7, 2));
  engine.HandleCanFrame(ZoneAlarmReport(5, 1, 7, 0));
  EXPECT_TRUE(On(0)) << "zone 200 still reports it";
  engine.HandleCanFrame(ZoneAlarmReport(200, 4, 7, 2));
  engine.HandleCanFrame(ZoneAlarmReport(200, 3, 0, 0));
  EXPECT_TRUE(On(0)) << "slot 4 of zone 200 still reports it";
  // The last slot holding the pair changes, so no zone reports it any more.
  engine.HandleCanFrame(ZoneAlarmReport(200, 4, 1, 1));
  EXPECT_FALSE(On(0));
}

TEST_F(AlarmEvaluationTest, ADeviceThatHasNotReportedKeepsItsInputAlarmsUntilItDoes) {
  for (int n : {0, 1}) {
    At(n) = MakeAlarm(u"in", 2, 0x01);
    At(n).indevnr = 0x0305;
    At(n).activestate = static_cast<std::uint8_t>(1 - n);
  }
  // A report from another device leaves device 0x0305 at its not-reported value, which hits
  // neither alarm, not even the one with active state 0.
  engine.HandleCanFrame(InputReport(0x0101, 1));
  EXPECT_FALSE(On(0));
  EXPECT_FALSE(On(1));
  EXPECT_EQ(Switches(), 0);
  engine.HandleCanFrame(InputReport(0x0305, 1));
  EXPECT_TRUE(On(0));
  EXPECT_FALSE(On(1));
  // Value 2 now hits the alarm with active state 0 and clears the one with 1.
  engine.HandleCanFrame(InputReport(0x0305, 2));
  EXPECT_FALSE(On(0));
  EXPECT_TRUE(On(1));
}

TEST_F(AlarmEvaluationTest, ZoneStateTriggersByLowByteStateBitOrLostControllerLink) {
  struct Case {
    std::uint32_t trigger;
    std::optional<std::uint16_t> state;  // none: the zone never reported
    std::pair<std::int32_t, std::int32_t> rates;
    bool hit;
  };
  // In these cases, trigger 0x0105 hits on a reported state whose low byte is 5 or that has bit
  // 0x0100, or when zone 9's controller gives a rate pair whose first value is -1 and second is
  // below zero. 0x0305 hits only on the low byte or that rate pair. 0x0205 misses even with the
  // pair.
  const Case cases[] = {
      {0x0105, 0x0005, {10, 10}, true},       {0x0105, 0x0100, {10, 10}, true},
      {0x0105, 0x0200, {10, 10}, false},      {0x0105, 0x0006, {-1, -2}, true},
      {0x0105, std::nullopt, {-1, -2}, true}, {0x0105, std::nullopt, {-1, -1}, true},
      {0x0105, 0x0006, {-1, 0}, false},       {0x0105, 0x0006, {-2, -2}, false},
      {0x0305, 0x0005, {10, 10}, true},       {0x0305, 0x0100, {10, 10}, false},
      {0x0305, 0x0200, {10, 10}, false},      {0x0305, 0x0300, {10, 10}, false},
      {0x0305, 0x0006, {-1, -2}, true},       {0x0205, std::nullopt, {-1, -2}, false},
  };
  for (const Case& c : cases) {
    FakeAlarmPorts p;
    AlarmEngine e(p, clock);
    e.table().alarms[0] = MakeAlarm(u"z", 3, c.trigger, {9});
    // Zone 9 belongs to controller 4, whose two rates come from the case.
    p.ccOfZone[9] = 4;
    p.rates[4] = c.rates;
    if (c.state) {
      e.HandleCanFrame(ZoneStateReport(9, *c.state));
    } else {
      // With no report, the evaluation for alarm type 3 is started directly, so only the rates can
      // give a hit.
      e.EvaluateTriggers(3);
    }
    EXPECT_EQ((e.table().alarms[0].almstate & almstate::kOn) != 0, c.hit)
        << std::hex << c.trigger << " state " << c.state.value_or(0xFFFF) << " rates " << std::dec
        << c.rates.first << "/" << c.rates.second;
  }
}

TEST_F(AlarmEvaluationTest, AZoneWithoutControllerIsOutOfTheLinkTestAndRatesAreReadOncePerPass) {
  for (int n = 0; n < 3; ++n) At(n) = MakeAlarm(u"z", 3, 0x0105, {1, 2});
  // Zone 1 maps to controller 0, which keeps it out of the link test even though controller 0's
  // rates would hit; controller 4's pair does not hit.
  ports.ccOfZone[1] = 0;
  ports.ccOfZone[2] = 4;
  ports.rates[0] = {-1, -2};
  ports.rates[4] = {-1, 5};
  engine.EvaluateTriggers(3);
  EXPECT_FALSE(On(0));
  // Three alarms share the zones, yet the reads are not repeated for each alarm.
  EXPECT_EQ(ports.gatewayReads, 2 + 2) << "two zones, one controller's two lines";
}

TEST_F(AlarmEvaluationTest, FramesShorterThanTheBytesReadAreIgnored) {
  At(0) = MakeAlarm(u"in", 2, 1);
  At(0).indevnr = 7;
  At(0).activestate = 1;
  At(1) = MakeAlarm(u"state", 3, 5, {3});
  At(2) = MakeAlarm(u"zone", 1, 7, {4});
  At(2).activestate = 2;
  // The last argument shortens the frame: 28, 27 and 31 bytes each fall short of what their
  // handler reads.
  engine.HandleCanFrame(InputReport(7, 1, 28));
  engine.HandleCanFrame(ZoneStateReport(3, 5, 27));
  engine.HandleCanFrame(ZoneAlarmReport(4, 0, 7, 2, 3, 31));
  EXPECT_EQ(Switches(), 0);
  // The short input frame does not even record its value.
  EXPECT_EQ(engine.reports().input[7], alarm::kNotReported);
  engine.HandleCanFrame(InputReport(7, 1));
  engine.HandleCanFrame(ZoneStateReport(3, 5));
  engine.HandleCanFrame(ZoneAlarmReport(4, 0, 7, 2));
  EXPECT_EQ(Switches(), 3);
}

TEST_F(AlarmEvaluationTest, TheFirstFrameStartsTheStartDelayAndPollingFollowsItsEnd) {
  At(0) = MakeAlarm(u"in", 2, 1);
  At(0).indevnr = 0x0305;
  // Before any frame has arrived, a step does nothing and returns false.
  EXPECT_FALSE(engine.CheckAlarms(false));
  EXPECT_EQ(engine.checkState(), 0) << "idle until a frame arrives";
  engine.HandleCanFrame(InputReport(0x0101, 0));
  EXPECT_EQ(engine.checkState(), 1);
  engine.CheckAlarms(false);
  // 30000 ms after the frame the start delay still runs; one more millisecond moves the machine
  // straight to polling in state 5.
  clock.advanceMs(30000);
  engine.CheckAlarms(false);
  EXPECT_EQ(engine.checkState(), 2);
  EXPECT_TRUE(ports.can.empty());
  clock.advanceMs(1);
  engine.CheckAlarms(false);
  EXPECT_EQ(engine.checkState(), 5);
  // The first polling step queries the alarm's input device with command 8 and returns true.
  EXPECT_TRUE(engine.CheckAlarms(false));
  ASSERT_EQ(ports.can.size(), 1u);
  EXPECT_EQ(ports.can[0].command(), 8);
  EXPECT_EQ(ports.can[0].addr2(), 0x0305);
}

TEST_F(AlarmEvaluationTest, APollingPassWithTheLinkDownSendsNothingAndEnds) {
  for (int n = 0; n < 3; ++n) At(n) = MakeAlarm(u"a", static_cast<std::uint8_t>(n + 1), 1, {1, 2});
  // With the link down the pass still runs through its queries and ends, but sends no frame.
  ports.linkUp = false;
  engine.HandleCanFrame(InputReport(1, 1));
  engine.CheckAlarms(false);
  clock.advanceMs(30001);
  ASSERT_GT(StepsUntil(5), 0);
  const int steps = StepsUntil(3);
  EXPECT_GT(steps, 0);
  EXPECT_LE(steps, 4) << "two zone queries, one input query, the end";
  EXPECT_TRUE(ports.can.empty());
}

TEST_F(AlarmEvaluationTest, PollingAsksEveryFlaggedZoneOnceZone255Included) {
  // Zone 255 is flagged like any other zone and is queried too.
  At(0) = MakeAlarm(u"z", 1, 0x0307, {3, 255});
  engine.HandleCanFrame(InputReport(1, 1));
  engine.CheckAlarms(false);
  clock.advanceMs(30001);
  StepsUntil(5);
  StepsUntil(3);
  ASSERT_EQ(ports.can.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(ports.can[i].command(), 90);
    EXPECT_EQ(ports.can[i].b[28], alarm::kZoneStateQuery);
    EXPECT_EQ(ports.can[i].b[30], 7) << "the trigger's low byte";
  }
  // Zones are asked in rising order.
  EXPECT_EQ(ports.can[0].b[26], 3);
  EXPECT_EQ(ports.can[1].b[26], 255);
}

TEST_F(AlarmEvaluationTest, TheRepeatPhaseEndsWithAReloadAndANewPollingPass) {
  engine.HandleCanFrame(InputReport(1, 1));
  engine.CheckAlarms(false);
  clock.advanceMs(30001);
  StepsUntil(3);
  // The step after the pass ends enters the repeat phase, state 4.
  engine.CheckAlarms(false);
  EXPECT_EQ(engine.checkState(), 4);
  engine.table().outputPending.reset();
  // 300000 ms in the phase is not enough; one more millisecond ends it.
  clock.advanceMs(300000);
  engine.CheckAlarms(false);
  EXPECT_EQ(engine.checkState(), 4);
  clock.advanceMs(1);
  engine.CheckAlarms(false);
  EXPECT_EQ(engine.checkState(), 5);
  EXPECT_FALSE(engine.loaded()) << "the file is read again";
  // The reload marks every output pending again.
  EXPECT_TRUE(engine.table().outputPending.all());
}

// The frame builders put their values at fixed bytes; byte 22 holds the command number, matching
// the 8 and 90 that command() gave for the input and zone queries.
TEST(AlarmFrames, QueriesAndCommandsCarryTheirBytes) {
  struct Case {
    canmsg40_stuct frame;
    std::vector<std::pair<int, int>> bytes;  // position, value
  };
  // The input query repeats the device's high byte 0x12 at bytes 19 and 21, with the low byte at
  // 20; the zone command repeats zone 9 at 19, 21 and 26 and carries sub-code 16, type 7 and mode
  // byte 1 at 28, 30 and 31.
  const Case cases[] = {
      {alarm::InputQueryFrame(0x1234),
       {{0, 26},
        {1, 0},
        {4, 1},
        {16, 3},
        {17, 0xFF},
        {18, 0xFC},
        {19, 0x12},
        {20, 0x34},
        {21, 0x12},
        {22, 8},
        {23, 5},
        {24, 0xFF},
        {25, 0xFF}}},
      {alarm::ZoneCommandFrame(9, 7, 1, 16),
       {{0, 32},
        {4, 1},
        {16, 3},
        {17, 0xFF},
        {18, 0xFC},
        {19, 9},
        {20, 0},
        {21, 9},
        {22, 90},
        {23, 5},
        {24, 0xFF},
        {25, 0xFF},
        {26, 9},
        {27, 0},
        {28, 16},
        {29, 0xFE},
        {30, 7},
        {31, 1}}},
      {alarm::OutputCommandFrame(0x0203, 5, false),
       {{0, 29}, {18, 0xFC}, {19, 2}, {20, 3}, {21, 2}, {22, 9}, {26, 3}, {27, 5}, {28, 0}}},
  };
  for (const Case& c : cases) {
    for (auto [at, value] : c.bytes) {
      EXPECT_EQ(c.frame.b[static_cast<std::size_t>(at)], value) << "byte " << at;
    }
    // Bytes no builder sets stay zero, and controller() and line() read zero.
    for (int at : {2, 3, 5, 6, 7, 8, 15}) EXPECT_EQ(c.frame.b[static_cast<std::size_t>(at)], 0);
    EXPECT_EQ(c.frame.controller(), 0);
    EXPECT_EQ(c.frame.line(), 0);
  }
}

}  // namespace
}  // namespace vyr4::test
