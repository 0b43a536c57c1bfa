/*
 * Tests EventDisplay: which events a station shows, how CollectEvents picks and orders events from
 * the event file that TVyr4xFahrtDB writes, and when a subscribed connection's text goes out. A
 * ManualClock stays at kNow unless a call is given a later time. Texts are compared with the
 * events' toBytes forms.
 */
#include "server/services/vyrserver/event_display.h"

#include <gtest/gtest.h>

#include "lib/time/datetime.h"
#include "tests/server/services/vyrserver/temp_folder.h"

namespace vyr4::vyrsrv {
namespace {

const double kNow = 46000.5;
// Times are counted in days, so one minute is 1/1440 of a day.
const double kMinute = 1.0 / 1440;

vyr4xevent_struct Event(std::uint8_t zone, std::uint8_t device, std::uint8_t code, double t,
                        std::uint32_t value2 = 0) {
  vyr4xevent_struct e;
  // The zone goes in the high byte and the device in the low byte: zone 23, device 1 gives 0x1701.
  // The checksum is computed last, after every other field is set.
  e.address = static_cast<std::uint16_t>(zone << 8 | device);
  e.code = code;
  e.value2 = value2;
  e.time = t;
  e.checksum = calcchecksum(e);
  return e;
}

std::string Bytes(const vyr4xevent_struct& e) {
  const EventBytes b = toBytes(e);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

class EventDisplayTest : public ::testing::Test {
 protected:
  // Each call opens its own writer on the folder; every write and the flush must return 0.
  void Write(const std::vector<vyr4xevent_struct>& events) {
    TVyr4xFahrtDB writer(clock);
    writer.fahrtdbinit(folder.dir());
    for (const auto& e : events) ASSERT_EQ(writer.writeevent(e), 0);
    ASSERT_EQ(writer.flushevents(), 0);
  }
  ManualClock clock{kNow};
  test::TempFolder folder;
  EventDisplay display{clock};
};

TEST_F(EventDisplayTest, MatchingRules) {
  struct Case {
    vyr4xevent_struct event;
    bool shown;
  };
  // For station 23, zone 23 shows codes 3 and 31 but not code 2. Zone 20 shows only code 10, and
  // zone 24 shows nothing. Whether code 32 shows depends on value2.
  const Case cases[] = {
      {Event(23, 1, 3, 0), true},           {Event(20, 1, 10, 0), true},
      {Event(20, 1, 3, 0), false},          {Event(24, 1, 10, 0), false},
      {Event(23, 1, 2, 0), false},          {Event(23, 1, 31, 0), true},
      {Event(23, 1, 32, 0, 0x0200), true},  {Event(23, 1, 32, 0, 0x8000), true},
      {Event(23, 1, 32, 0, 0x0100), false}, {Event(23, 1, 32, 0, 0x4000), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EventDisplay::Matches(c.event, 23) && EventDisplay::IsDisplayedEvent(c.event),
              c.shown)
        << int(c.event.address >> 8) << " code " << int(c.event.code) << " v2 " << c.event.value2;
  }
  // Station 5: 5 / 10 is 0, so code 10 of zone 0 is not shown.
  EXPECT_FALSE(EventDisplay::Matches(Event(0, 1, 10, 0), 5));
}

TEST_F(EventDisplayTest, NewestFirstAtMost32WithinTheWindow) {
  std::vector<vyr4xevent_struct> events;
  events.push_back(Event(23, 9, 3, kNow - 0.05));  // before the window
  for (int i = 0; i < 40; ++i)
    events.push_back(Event(23, static_cast<std::uint8_t>(i), 4, kNow - 0.03 + i * kMinute / 10));
  events.push_back(Event(24, 1, 10, kNow));  // another zone
  Write(events);
  display.Init(folder.dir());
  const std::string text = display.CollectEvents(23, kNow);
  // Only 32 of the 40 events in the window are kept. Newest first: events[40] leads, and events[9]
  // ends the text, so events[1] to events[8] are cut.
  ASSERT_EQ(text.size(), 32 * kEventSize);
  EXPECT_EQ(text.substr(0, kEventSize), Bytes(events[40]));
  EXPECT_EQ(text.substr(31 * kEventSize), Bytes(events[9]));
}

TEST_F(EventDisplayTest, TheNewestEventIsShownEvenWhenOld) {
  const auto old1 = Event(23, 1, 3, kNow - 0.5);
  const auto old2 = Event(23, 2, 3, kNow - 0.1);
  // Both events are older than the window. Only the newer one, old2, is returned.
  Write({old1, old2});
  display.Init(folder.dir());
  EXPECT_EQ(display.CollectEvents(23, kNow), Bytes(old2));
}

TEST_F(EventDisplayTest, TextGoesWhenChangedOrAskedAgain) {
  display.Init(folder.dir());
  // Subscribe takes the connection, the station, a switch value and the time.
  display.Subscribe(4, 23, 1000, kNow);
  // No event file.
  EXPECT_EQ(display.NextDisplay(kNow),
            std::make_optional(std::make_pair(4, std::string("EvDisp=1;"))));
  EXPECT_FALSE(display.NextDisplay(kNow).has_value());  // round to 0
  EXPECT_FALSE(display.NextDisplay(kNow).has_value());  // unchanged
  const auto e = Event(23, 1, 3, kNow);
  Write({e});
  // The new event changes the text, so TakeDisplay hands it out once.
  EXPECT_EQ(display.TakeDisplay(4, kNow), "EvDisp=1;" + Bytes(e));
  EXPECT_FALSE(display.TakeDisplay(4, kNow).has_value());
  display.Subscribe(4, 23, 0, kNow);  // same station, switch 0: renews only
  EXPECT_FALSE(display.TakeDisplay(4, kNow).has_value());
  // A nonzero switch asks for the text again even though it has not changed.
  display.Subscribe(4, 23, 1, kNow);
  EXPECT_EQ(display.TakeDisplay(4, kNow), "EvDisp=1;" + Bytes(e));
  // The subscription ends 302.4 s after the last command, and with station 0.
  EXPECT_FALSE(display.TakeDisplay(4, kNow + EventDisplay::kSubscriptionDays).has_value());
  // Once the subscription has ended, even a switch of 0 starts a new one and sends the text.
  display.Subscribe(4, 23, 0, kNow);
  EXPECT_EQ(display.TakeDisplay(4, kNow), "EvDisp=1;" + Bytes(e));
  display.Subscribe(4, 0, 1, kNow);
  EXPECT_FALSE(display.NextDisplay(kNow).has_value());
}

}  // namespace
}  // namespace vyr4::vyrsrv
