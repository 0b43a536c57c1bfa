// The popup list and index the operator-client service relays.
#include <gtest/gtest.h>

#include "lib/text/params.h"
#include "tests/server/services/alarm/alarm_test_util.h"

namespace vyr4::test {
namespace {

using alarm::AlarmEngine;

// The engine member is declared after `ports` and `clock` because it is built from both, and
// members are constructed in declaration order.
class AlarmPopupsTest : public ::testing::Test {
 protected:
  // Returns a mutable reference into the engine's own table, so a test edits alarms in place;
  // every caller here passes an index below `alarm::kAlarmCount`.
  alarm::vyr4Alarm& At(int n) { return engine.table().alarms[static_cast<std::size_t>(n)]; }
  ManualClock clock{46370.5, 1000};
  FakeAlarmPorts ports;
  AlarmEngine engine{ports, clock};
};

// The header gives the count, then one block per shown alarm in ascending number. The colours come
// out as eight hex digits (65535 becomes 0x0000FFFF, 0x12AB becomes 0x000012AB), the auto-confirm
// flag as 0 or 1, and the interval from the alarm rather than from its popup.
TEST_F(AlarmPopupsTest, TheListNamesEveryShownPopupWithItsFields) {
  At(4).popup = {"Tor offen", 65535, 0, 2, false, ""};
  At(9).popup = {"Brand", 0xFF0000, 0x12AB, 1, true, ""};
  At(9).interval = 15;
  // Only alarms marked in `popupShown` are listed, whatever their popup fields hold.
  engine.table().popupShown.set(4).set(9);
  engine.BuildPopupList();
  std::string list;
  EXPECT_TRUE(engine.TakePopupList(list));
  EXPECT_EQ(list,
            "popuplist1=2"
            ";popupnr=4;popuptxt=Tor offen;popupcol0=0x0000FFFF;popupcol1=0x00000000"
            ";popupsize=2;popupauto=0;popupinterval=0"
            ";popupnr=9;popuptxt=Brand;popupcol0=0x00FF0000;popupcol1=0x000012AB"
            ";popupsize=1;popupauto=1;popupinterval=15;");
}

// `second` starts as "x" to prove that a take reporting no change still writes the current list
// text into its argument.
TEST_F(AlarmPopupsTest, TakingTwiceGivesTheChangeOnceAndTheSameTextBothTimes) {
  engine.BuildPopupList();
  std::string first;
  std::string second = "x";
  EXPECT_TRUE(engine.TakePopupList(first));
  EXPECT_EQ(first, "popuplist1=0;");
  engine.BuildPopupList();  // unchanged: the flag stays down
  EXPECT_FALSE(engine.TakePopupList(second));
  EXPECT_EQ(second, first);
  EXPECT_FALSE(engine.TakePopupDefinitionsChanged());
}

// An address list is read as consecutive 18-character entries of "0x" plus 16 hex digits. An entry
// named twice gives its alarm twice, an alarm with `popupsize` 0 is skipped, and matching is
// case-sensitive ("bb" finds nothing). A missing workstation yields -1.
TEST_F(AlarmPopupsTest, TheIndexNamesTheAlarmsWhoseAddressListsNameTheWorkstation) {
  At(1).popup.popupsize = 1;
  At(1).popup.addresslist = "0x00000000000000AA0x00000000000000BB";
  At(3).popup.popupsize = 2;
  At(3).popup.addresslist = "0x00000000000000BB0x00000000000000BB";
  At(5).popup.popupsize = 0;  // no popup: not in any index
  At(5).popup.addresslist = "0x00000000000000BB";
  // Read at offset 2, the 32-character string yields "000000000000CC00"; the next 18-character
  // step would run past its end.
  At(6).popup.popupsize = 1;  // without the "0x" prefixes: only the first entry is read right
  At(6).popup.addresslist = "00000000000000CC00000000000000DD";
  struct Case {
    std::string id;
    std::string index;
  };
  const Case cases[] = {
      {"00000000000000AA", "popupIDidx=1;"},
      {"00000000000000BB", "popupIDidx=1;popupIDidx=3;popupIDidx=3;"},
      {"00000000000000CC", "popupIDidx=-1;"},
      {"00000000000000DD", "popupIDidx=-1;"},
      {"000000000000CC00", "popupIDidx=6;"},  // the first entry read two places on
      {"00000000000000EE", "popupIDidx=-1;"},
      {"00000000000000bb", "popupIDidx=-1;"},
  };
  for (const Case& c : cases) EXPECT_EQ(engine.GetPopupIndex(c.id), c.index) << c.id;
}

// Every alarm is shown with a full-length text, so the list must be cut. It stays within 65535
// bytes but is well above 40000, so it is cut and not empty, and its stated count must match the
// blocks it really holds.
TEST_F(AlarmPopupsTest, TheListStopsBeforeAnEntryThatWouldNotFitOneFrame) {
  for (int n = 0; n < alarm::kAlarmCount; ++n) {
    At(n).popup.popuptxt.assign(alarm::kPopupTextBytes, 'x');
    engine.table().popupShown.set(static_cast<std::size_t>(n));
  }
  engine.BuildPopupList();
  const std::string& list = engine.popupList();
  EXPECT_LE(list.size(), 65535u);
  EXPECT_GT(list.size(), 40000u);
  std::string head = decodeparraw(list, 0);
  const std::string count = decodevalraw(head);
  std::size_t entries = 0;
  // The search resumes one past each hit so that every ";popupnr=" marker is counted exactly once.
  for (std::size_t at = list.find(";popupnr="); at != std::string::npos;
       at = list.find(";popupnr=", at + 1)) {
    ++entries;
  }
  EXPECT_EQ(count, std::to_string(entries));
  EXPECT_EQ(list.back(), ';');
}

}  // namespace
}  // namespace vyr4::test
