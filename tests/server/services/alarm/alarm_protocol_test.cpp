// The alarm-manager client protocol of the engine: commands, edits, deletion, the lines sent
// and the order of the send cycle's items.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "lib/text/convert.h"
#include "tests/server/services/alarm/alarm_test_util.h"

namespace vyr4::test {
namespace {

using alarm::AlarmEngine;

// Alarms 0 to 3 are named, active, kind 2, trigger 1. That leaves entry 4 as the first free one,
// which the naming and deletion tests rely on.
class AlarmProtocolTest : public ::testing::Test {
 protected:
  AlarmProtocolTest() {
    engine.table().outputPending.reset();
    for (int n = 0; n < 4; ++n) At(n) = MakeAlarm(u"A" + utf2uni(std::to_string(n)), 2, 1);
  }
  alarm::vyr4Alarm& At(int n) { return engine.table().alarms[static_cast<std::size_t>(n)]; }
  // Every text the record scan sends until it has nothing more (a definition goes in one pass
  // of the scan, the state in the next).
  std::vector<std::string> Drain() {
    ports.texts.clear();
    for (int pass = 0; pass < 3; ++pass) {
      while (engine.SendAlarmRecords()) {
      }
    }
    return ports.texts;
  }

  ManualClock clock{46370.5, 1000};
  FakeAlarmPorts ports;
  AlarmEngine engine{ports, clock};
};

// With alarm 3 unnamed, only alarms 0 to 2 go out: three definitions, then three states. The
// request itself reports no change but sets `clientListRequested`. The client list is sent once,
// with ";" appended to the given text, hence ";;". A second send fails because the request was
// already served.
TEST_F(AlarmProtocolTest, GetAlarmAllSendsTheDefinitionsThenTheStatesOfTheNamedAlarms) {
  At(3).name.clear();
  EXPECT_FALSE(engine.HandleCommand("getalarm=all;"));
  EXPECT_TRUE(engine.clientListRequested());
  EXPECT_TRUE(engine.SendClientIdList("0x0000000000000001,1;"));
  EXPECT_EQ(ports.texts.back(), "clidlist=0x0000000000000001,1;;");
  EXPECT_FALSE(engine.SendClientIdList("x"));
  const auto texts = Drain();
  ASSERT_EQ(texts.size(), 6u);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(texts[static_cast<std::size_t>(n)].rfind("setalarm=" + std::to_string(n) + ";", 0),
              0u);
    EXPECT_EQ(texts[static_cast<std::size_t>(n) + 3],
              "setalmstate=" + std::to_string(n) + ";almstate=0;");
  }
}

TEST_F(AlarmProtocolTest, GetAlarmOfOneEntryAnswersAlsoForAFreeOne) {
  // Only "getalarm=7;" is answered: 1000 is out of range, "x" is not a number, and command names
  // are case-sensitive.
  for (const char* text : {"getalarm=7;", "getalarm=1000;", "getalarm=x;", "GetAlarm=1;"}) {
    engine.HandleCommand(text);
  }
  const auto texts = Drain();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].rfind("setalarm=7;name=;active=0;", 0), 0u);
  EXPECT_EQ(texts[1], "setalmstate=7;almstate=0;");
}

// The name and the euro sign become single bytes (0xE4 and 0x80), and trigger 0xFFFFFFFF is
// printed signed as -1. 0x0305 is written as 773, zones 10 and 31 as two hex digits each ("0A1F"),
// and colours in decimal, unlike the popup list.
TEST_F(AlarmProtocolTest, TheDefinitionLineHoldsEveryFieldInFileOrder) {
  alarm::vyr4Alarm& a = At(2);
  a = MakeAlarm(u"K\u00e4lte", 3, 0xFFFFFFFFu, {10, 31});
  a.indevnr = 0x0305;
  a.aksnr = 7;
  a.emailbetr = u"\u20ac";
  a.popup = {"P\xE4", 65535, 0, 2, true, "0x0000000000000001"};
  EXPECT_EQ(engine.DefinitionLine(2),
            "setalarm=2;name=K\xE4lte;active=1;triggertyp=3;trigger=-1;indevnr=773;"
            "activestate=0;zonelist=0A1F;aksdevnr=0;aksalmactive=0;aksnr=7;almtyp=0;stopmode=0;"
            "startmode=0;emailadr=;emailbetr=\x80;emailtxt=;interval=0;popuptxt=P\xE4;"
            "popupcolor0=65535;popupcolor1=0;popupsize=2;popupautoconfirm=1;"
            "addresslist=0x0000000000000001;");
}

// The zone list given replaces the old one whole, so bit 200 is gone. An unreadable `popupcolor1`
// yields 65535, the unknown key is ignored, and untouched fields such as `aksnr` keep their
// values. The alarm is then marked in `recordWanted` for resending.
TEST_F(AlarmProtocolTest, SetAlarmChangesExactlyTheFieldsGiven) {
  At(2).aksnr = 12;
  At(2).zonelist.set(200);
  At(2).popup.popupcolor0 = 5;
  const alarm::vyr4Alarm before = At(2);
  const auto change = engine.HandleCommand(
      "setalarm=;alarmnr=2;name=Tor \xE4;active=1;zonelist=0A0B;popuptxt=\xE4\x81;"
      "popupcolor1=x;unknown=5;");
  ASSERT_TRUE(change);
  EXPECT_EQ(change->command, "setalarm=2");
  alarm::vyr4Alarm expected = before;
  expected.name = u"Tor \u00e4";
  expected.active = true;
  expected.zonelist.reset().set(10).set(11);
  expected.popup.popuptxt = "\xE4\x81";
  expected.popup.popupcolor1 = 65535;
  EXPECT_EQ(At(2), expected);
  EXPECT_TRUE(engine.table().recordWanted.test(2));
}

TEST_F(AlarmProtocolTest, SetAlarmWithoutAValidAlarmNumberChangesNothing) {
  const alarm::AlarmTable before = engine.table();
  // In order: `alarmnr` not directly after the command, out of range, negative, not a number.
  for (const char* text : {"setalarm=;name=x;alarmnr=1;", "setalarm=;alarmnr=1000;name=x;",
                           "setalarm=;alarmnr=-1;name=x;", "setalarm=;alarmnr=y;name=x;"}) {
    EXPECT_FALSE(engine.HandleCommand(text)) << text;
  }
  EXPECT_EQ(engine.table().alarms, before.alarms);
  EXPECT_EQ(engine.table().recordWanted, before.recordWanted);
}

// CR, LF and NUL each become a space. The name is cut to 64 characters, the popup text to 1000
// bytes, and the address list to 50 entries of 18 characters (900).
TEST_F(AlarmProtocolTest, TextsLoseLineBreaksAndAreCutToTheirStoredSize) {
  std::string longName(100, 'n');
  std::string longPopup(1200, 'p');
  std::string addresses;
  for (int i = 0; i < 60; ++i) addresses += "0x0000000000000001";
  engine.HandleCommand("setalarm=;alarmnr=1;name=" + longName +
                       ";emailbetr=a\rb\nc;popuptxt=" + longPopup + ";addresslist=" + addresses +
                       ";emailtxt=" + std::string("x\0y", 3) + ";");
  EXPECT_EQ(At(1).name, std::u16string(64, u'n'));
  EXPECT_EQ(At(1).emailbetr, u"a b c");
  EXPECT_EQ(At(1).emailtxt, u"x y");
  EXPECT_EQ(At(1).popup.popuptxt.size(), 1000u);
  EXPECT_EQ(At(1).popup.addresslist.size(), 50u * 18u);
  engine.HandleCommand("setalarm=;alarmnr=1;name=" + std::string(40, '\xE4') + ";");
  // Each ä arrives as one byte but takes two in UTF-8, so 64 bytes hold 32 characters.
  EXPECT_EQ(At(1).name, std::u16string(32, u'\u00e4')) << "64 bytes as UTF-8";

  // Only what the client sets is cut: longer texts of the alarm file stay as they are.
  At(2).name = std::u16string(80, u'n');
  At(2).emailtxt = std::u16string(1500, u't');
  engine.HandleCommand("setalarm=;alarmnr=2;active=0;");
  EXPECT_EQ(At(2).name.size(), 80u);
  EXPECT_EQ(At(2).emailtxt.size(), 1500u);
}

// Seven texts are sent: definitions of alarms 0, 2 and 3, then all four states. So index 1 is
// alarm 2's definition and index 4 is alarm 1's state.
TEST_F(AlarmProtocolTest, ADefinitionTooLongForOneMessageIsLeftOutAndLogged) {
  At(1).popup.popuptxt.assign(70000, 'p');  // only an alarm file can hold that much
  engine.HandleCommand("getalarm=all;");
  const auto texts = Drain();
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[1].rfind("setalarm=2;", 0), 0u);
  EXPECT_EQ(texts[4], "setalmstate=1;almstate=0;") << "its state still goes";
  EXPECT_EQ(ports.log, std::vector<std::u16string>{u"AlMa_Server: the definition of alarm 1 is "
                                                   u"too long for one message and is not sent"});
}

// Entry 4 is the first free one, so entry 5 may not be named; the refusal writes one log line.
TEST_F(AlarmProtocolTest, NamingAnEntryBehindTheFirstFreeOneIsRefused) {
  EXPECT_FALSE(engine.HandleCommand("setalarm=;alarmnr=5;name=far;"));
  EXPECT_TRUE(At(5).name.empty());
  ASSERT_EQ(ports.log.size(), 1u);
  EXPECT_TRUE(engine.HandleCommand("setalarm=;alarmnr=4;name=next;"));
  EXPECT_EQ(At(4).name, u"next");
}

// The popup list is taken once first so that the later take can only succeed through the deletion.
// Emptying alarm 1's name deletes it: entries 2 and 3 move to 1 and 2 together with their state,
// `popupShown` and `outputPending` bits. The deleted alarm's own popup mark is dropped. Eight
// texts follow: definitions of entries 1 to 4, then their states.
TEST_F(AlarmProtocolTest, DeletingMovesTheFollowingAlarmsDownWithTheirMarks) {
  At(2).almstate = 1;
  At(2).popup.popupsize = 1;
  engine.table().popupShown.set(2);
  engine.table().outputPending.set(3);
  engine.table().popupShown.set(1);  // the deleted alarm's popup goes with it
  engine.BuildPopupList();
  std::string list;
  engine.TakePopupList(list);
  EXPECT_TRUE(engine.HandleCommand("setalarm=;alarmnr=1;name=;"));
  EXPECT_EQ(At(1).name, u"A2");
  EXPECT_EQ(At(1).almstate, 1u);
  EXPECT_EQ(At(2).name, u"A3");
  EXPECT_TRUE(At(3).name.empty());
  EXPECT_TRUE(engine.table().popupShown.test(1));
  EXPECT_FALSE(engine.table().popupShown.test(2));
  EXPECT_TRUE(engine.table().outputPending.test(2));
  EXPECT_FALSE(engine.table().outputPending.test(3));
  EXPECT_TRUE(engine.TakePopupList(list));
  EXPECT_EQ(list.rfind("popuplist1=1;popupnr=1;", 0), 0u);
  const auto texts = Drain();
  ASSERT_EQ(texts.size(), 8u);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(texts[static_cast<std::size_t>(n - 1)].rfind("setalarm=" + std::to_string(n), 0), 0u);
  }
}

// All 1000 entries are named, so deleting entry 0 shifts every entry down and leaves only 999
// free.
TEST_F(AlarmProtocolTest, DeletingTheLastOfAFullTableEmptiesEntry999) {
  for (int n = 0; n < alarm::kAlarmCount; ++n) At(n) = MakeAlarm(u"x", 2, 1);
  At(999).name = u"last";
  engine.HandleCommand("setalarm=;alarmnr=0;name=;");
  EXPECT_EQ(At(998).name, u"last");
  EXPECT_TRUE(At(999).name.empty());
  EXPECT_EQ(engine.table().FirstFree(), 999);
}

// The last entry has nothing after it to move. Although it held state 1, only its definition is
// resent, with no state line.
TEST_F(AlarmProtocolTest, DeletingEntry999MovesNothingAndSendsOnlyItsDefinition) {
  for (int n = 0; n < alarm::kAlarmCount; ++n) At(n) = MakeAlarm(u"x", 2, 1);
  At(999).almstate = 1;
  engine.HandleCommand("setalarm=;alarmnr=999;name=;");
  EXPECT_EQ(At(998).name, u"x");
  EXPECT_TRUE(At(999).name.empty());
  const auto texts = Drain();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("setalarm=999;name=;", 0), 0u);
}

// A save without a file logs one line and reports no change. With a per-process temporary path it
// succeeds and raises the popup-definition flag, which the first take clears. The file is removed
// before the asserts so a failed assert does not leave it behind.
TEST_F(AlarmProtocolTest, ResetAndSaveReportTheirChange) {
  const auto reset = engine.HandleCommand("resetalarm=3;");
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->command, "resetalarm=3");
  EXPECT_FALSE(engine.HandleCommand("resetalarm=1000;"));
  // A save that wrote nothing (no file here) is no change and announces nothing.
  EXPECT_FALSE(engine.HandleCommand("savealarm;"));
  EXPECT_FALSE(engine.TakePopupDefinitionsChanged());
  ASSERT_EQ(ports.log.size(), 1u);
  EXPECT_EQ(ports.log[0].find(u"AlMa_Server: the alarm file could not be rewritten"), 0u);

  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("alarmproto_" + std::to_string(::getpid()));
  engine.Reset(utf2uni(file.string()));
  At(0) = MakeAlarm(u"A0", 2, 1);
  const auto save = engine.HandleCommand("savealarm;");
  std::filesystem::remove(file);
  ASSERT_TRUE(save);
  EXPECT_EQ(save->command, "savealarm");
  EXPECT_TRUE(engine.TakePopupDefinitionsChanged());
  EXPECT_FALSE(engine.TakePopupDefinitionsChanged());
}

}  // namespace
}  // namespace vyr4::test
