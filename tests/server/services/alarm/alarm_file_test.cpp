// The alarm file: what loading and saving do with real files in a temporary customer folder.
#include "server/services/alarm/alarm_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <type_traits>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "tests/server/services/alarm/alarm_test_util.h"

namespace vyr4::test {
namespace {

using alarm::AlarmTable;
using alarm::LoadResult;
using alarm::SaveResult;

// Each test gets its own folder under the system temp directory, named from the process id and the
// test's name, so concurrent test processes and successive tests never share an alarm file; the
// destructor deletes the folder with everything in it.
class AlarmFileTest : public ::testing::Test {
 protected:
  AlarmFileTest() {
    folder = std::filesystem::temp_directory_path() /
             ("alarmfile_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    // The path is kept as UTF-16 because the alarm functions and the INI reader take it that way;
    // Write and Read turn it back into UTF-8 for the standard streams.
    path = utf2uni((folder / "vyr4xalarmdat.kvd").string());
  }
  ~AlarmFileTest() override { std::filesystem::remove_all(folder); }

  // Replaces the whole file; binary mode keeps each "\n" a single byte, with no newline
  // translation.
  void Write(const std::string& text) { std::ofstream(uni2utf(path), std::ios::binary) << text; }
  std::string Read() const {
    std::ifstream in(uni2utf(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Builds a section header with a four-digit number, followed by the body lines: 3 gives
  // "[Alarm_0003]" and 12 gives "[Alarm_0012]"; the padding yields four digits only for 0 to 99.
  static std::string Section(int n, const std::string& body) {
    return "[Alarm_" + std::string(n < 10 ? "000" : "00") + std::to_string(n) + "]\n" + body;
  }
  // The first free entry of the table, which the tests read as the number of alarms a load took
  // in.
  static int Named(const AlarmTable& t) { return t.FirstFree(); }

  std::filesystem::path folder;
  std::u16string path;
};

TEST_F(AlarmFileTest, LoadingStopsAtTheFirstSectionWithoutAName) {
  // A section whose name is empty and one with no name key at all must both end the load at
  // section 3, even though section 4 behind it has a name.
  for (const std::string third : {"name=\n", "active=1\n"}) {
    Write(Section(0, "name=a\n") + Section(1, "name=b\n") + Section(2, "name=c\n") +
          Section(3, third) + Section(4, "name=e\n"));
    AlarmTable table;
    // A name left in entry 3 from before; the first free entry coming out as 3 shows that the load
    // blanks it rather than keeping it.
    table.alarms[3].name = u"old";
    ASSERT_EQ(alarm::LoadAlarmFile(path, table), LoadResult::kLoaded);
    EXPECT_EQ(Named(table), 3) << third;
    EXPECT_EQ(table.alarms[2].name, u"c");
    EXPECT_TRUE(table.alarms[4].name.empty()) << "nothing behind the end is read";
  }
}

TEST_F(AlarmFileTest, AMissingFileLeavesTheTableAndAnEmptyFileHoldsNoAlarms) {
  AlarmTable table;
  table.alarms[0].name = u"kept";
  // With no file yet, the load reports kMissing and leaves the preset name alone; an empty file,
  // in contrast, counts as loaded and leaves no named entry at all.
  EXPECT_EQ(alarm::LoadAlarmFile(path, table), LoadResult::kMissing);
  EXPECT_EQ(table.alarms[0].name, u"kept");
  Write("");
  EXPECT_EQ(alarm::LoadAlarmFile(path, table), LoadResult::kLoaded);
  EXPECT_EQ(Named(table), 0);
}

TEST_F(AlarmFileTest, SavingThreeOverFiveBlanksTheFourthNameAndKeepsTheFifth) {
  // The file holds five named sections, the fourth and fifth with extra keys, while the table
  // saved over it has only three alarms.
  Write(Section(0, "name=a\n") + Section(1, "name=b\n") + Section(2, "name=c\n") +
        Section(3, "name=d\nactive=1\n") + Section(4, "name=e\ntrigger=9\n"));
  AlarmTable table;
  // The 2 given to MakeAlarm is what comes back as triggertyp in the written section 2.
  for (int n = 0; n < 3; ++n) table.alarms[static_cast<std::size_t>(n)] = MakeAlarm(u"x", 2, 1);
  ASSERT_EQ(alarm::SaveAlarmFile(path, table), SaveResult::kSaved);
  TVyr4xIni ini(path);
  EXPECT_EQ(ini.ReadUnicodeString(u"Alarm_0002", u"triggertyp", u""), u"2");
  // The default "?" tells a missing key from an empty one: section 3 must still carry a name key,
  // now blank.
  EXPECT_EQ(ini.ReadUnicodeString(u"Alarm_0003", u"name", u"?"), u"");
  // Section 4 is neither rewritten nor removed, so its name and trigger stay; the reload below
  // still never reaches it, because the blank section 3 ends the load.
  EXPECT_EQ(ini.ReadUnicodeString(u"Alarm_0004", u"name", u""), u"e");
  EXPECT_EQ(ini.ReadInteger(u"Alarm_0004", u"trigger", 0), 9);
  AlarmTable again;
  ASSERT_EQ(alarm::LoadAlarmFile(path, again), LoadResult::kLoaded);
  EXPECT_EQ(Named(again), 3);
}

TEST_F(AlarmFileTest, ZoneListsReadInPairsOfHexDigits) {
  struct Case {
    std::u16string text;
    std::vector<int> zones;
  };
  const Case cases[] = {
      {u"0A1F3", {10, 31}}, {u"ZZ", {0}}, {u"", {}}, {u"ff00", {0, 255}}, {u"0A0A", {10}}};
  for (const Case& c : cases) {
    alarm::ZoneSet expected;
    for (int z : c.zones) expected.set(static_cast<std::size_t>(z));
    EXPECT_EQ(alarm::ParseZoneList(c.text), expected) << uni2utf(c.text);
  }
  alarm::ZoneSet zones;
  zones.set(10).set(31).set(255);
  // Writing goes in ascending zone order with two uppercase hex digits per zone: 10, 31 and 255
  // give 0A, 1F and FF.
  EXPECT_EQ(alarm::ZoneListText(zones), "0A1FFF");
}

TEST_F(AlarmFileTest, MissingValuesTakeTheirDefaultsAndNumbersKeepTheirLowBits) {
  // The numbers are out of range for their fields, and several keys are absent from the section.
  Write(Section(0, "name=a\ntriggertyp=257\ntrigger=-1\nindevnr=70000\nactive=x\n"));
  AlarmTable table;
  ASSERT_EQ(alarm::LoadAlarmFile(path, table), LoadResult::kLoaded);
  const alarm::vyr4Alarm& a = table.alarms[0];
  // Neither popup colour has a key in the section: popupcolor0 defaults to 65535 and popupcolor1
  // to 0.
  EXPECT_EQ(a.popup.popupcolor0, 65535u);
  EXPECT_EQ(a.popup.popupcolor1, 0u);
  // 257 keeps only its low bits: 257 - 256 = 1.
  EXPECT_EQ(a.triggertyp, 1);
  // -1 taken as a 32-bit unsigned value is 0xFFFFFFFF.
  EXPECT_EQ(a.trigger, 0xFFFFFFFFu);
  // 70000 keeps its low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(a.indevnr, 70000 & 0xFFFF);
  // A value that is not a number reads as off.
  EXPECT_FALSE(a.active);
}

TEST_F(AlarmFileTest, AReloadGivesEachAlarmExactlyTheZonesItsSectionLists) {
  Write(Section(0, "name=a\nzonelist=0A\n"));
  AlarmTable table;
  table.alarms[0].zonelist.set(200);  // left from the alarm that was here before
  ASSERT_EQ(alarm::LoadAlarmFile(path, table), LoadResult::kLoaded);
  alarm::ZoneSet expected;
  expected.set(10);
  // The load replaces the whole zone set instead of merging into it, so the stale zone 200 is gone
  // and only zone 10 from "0A" remains.
  EXPECT_EQ(table.alarms[0].zonelist, expected);
}

TEST_F(AlarmFileTest, SaveAndLoadGiveBackEveryStoredFieldAndLeaveRunTimeFields) {
  AlarmTable table;
  // A name with non-ASCII characters, one of them outside Latin-1, and below an e-mail text
  // holding ";" and "=", check that the file carries such characters through unchanged.
  alarm::vyr4Alarm a = MakeAlarm(u"Pumpe Nord \u00fc\u20ac", 3, 0x80000105u, {0, 10, 255});
  a.indevnr = 0x0305;
  a.activestate = 7;
  a.aksdevnr = 0x1203;
  a.aksalmactive = true;
  a.aksnr = 12;
  a.almtyp = 7;
  a.stopmode = 2;
  a.startmode = 1;
  a.emailadr = u"a@b.example";
  a.emailbetr = u"Betreff";
  a.emailtxt = u"Text; mit = Zeichen";
  a.interval = 5;
  a.popup = {"Popup \xE4 text", 0xFF00FF00u, 7, 2, true, "0x0123456789ABCDEF0x0000000000000001"};
  table.alarms[0] = a;
  table.alarms[1] = MakeAlarm(u"zwei", 1, 9, {1});
  ASSERT_EQ(alarm::SaveAlarmFile(path, table), SaveResult::kSaved);

  AlarmTable loaded;
  // almstate and stateTime are run-time fields: the load must leave what the receiving table
  // already holds, so they are preset here and expected unchanged.
  loaded.alarms[0].almstate = 3;
  loaded.alarms[0].stateTime = 46000.5;
  ASSERT_EQ(alarm::LoadAlarmFile(path, loaded), LoadResult::kLoaded);
  alarm::vyr4Alarm expected = a;
  expected.almstate = 3;
  expected.stateTime = 46000.5;
  EXPECT_EQ(loaded.alarms[0], expected);
  EXPECT_EQ(loaded.alarms[1].name, u"zwei");
  // The two saved alarms are loaded back, so entry 2 is the first free one.
  EXPECT_EQ(Named(loaded), 2);
}

// The limits are those of what a client sets: the file's own texts are read and written as
// they stand.
TEST_F(AlarmFileTest, OverLongTextsSurviveLoadAndSaveByteForByte) {
  AlarmTable table;
  // Each text is longer than a client may set, and the e-mail text ends in a two-byte UTF-8
  // character, so a cut by byte count would show up as a changed size or a broken character.
  table.alarms[0] = MakeAlarm(utf2uni(std::string(80, 'n')), 2, 1);
  table.alarms[0].emailtxt = utf2uni(std::string(1498, 't') + "\xC3\xA4");  // 1500 bytes
  table.alarms[0].emailbetr = utf2uni(std::string(200, 'b'));
  table.alarms[0].popup.popuptxt.assign(1200, 'p');
  table.alarms[1] = MakeAlarm(u"zwei", 1, 9);
  ASSERT_EQ(alarm::SaveAlarmFile(path, table), SaveResult::kSaved);
  // The bytes of the first save, against which the save of the reloaded table is compared.
  const std::string written = Read();

  AlarmTable loaded;
  ASSERT_EQ(alarm::LoadAlarmFile(path, loaded), LoadResult::kLoaded);
  EXPECT_EQ(uni2utf(loaded.alarms[0].name).size(), 80u);
  EXPECT_EQ(uni2utf(loaded.alarms[0].emailtxt).size(), 1500u);
  EXPECT_EQ(loaded.alarms[0], table.alarms[0]);
  ASSERT_EQ(alarm::SaveAlarmFile(path, loaded), SaveResult::kSaved);
  // An identical second file shows that the load neither shortened nor re-encoded any text.
  EXPECT_EQ(Read(), written);
}

TEST_F(AlarmFileTest, AFileThatCannotBeRewrittenIsReported) {
  AlarmTable table;
  table.alarms[0] = MakeAlarm(u"a", 1, 1);
  // The folder "gone" is never created, so the file cannot be opened for writing; the save reports
  // kFailed and does not create the folder.
  const std::u16string inMissingFolder = utf2uni((folder / "gone" / "x.kvd").string());
  EXPECT_EQ(alarm::SaveAlarmFile(inMissingFolder, table), SaveResult::kFailed);
}

// Alarms added by clients but never saved do not outlive the periodic reload: they are free
// entries again, as if deleted, and nothing of them stays on or listed.
TEST_F(AlarmFileTest, ThePeriodicReloadFreesTheAlarmsAddedSinceTheLastSave) {
  // Alarms 0 to 2 are the saved ones; 3 and 4 come only from the client commands below.
  Write(Section(0, "name=a\n") + Section(1, "name=b\n") + Section(2, "name=c\n"));
  ManualClock clock{46000.5, 1000};
  FakeAlarmPorts ports;
  alarm::AlarmEngine engine{ports, clock};
  engine.Reset(path);
  engine.LoadIfNeeded();
  ASSERT_EQ(engine.table().FirstFree(), 3);
  for (const char* n : {"3", "4"}) {
    // Both new alarms watch device 5 with trigger=1 and activestate=1 and have popupsize=1, so the
    // single report below switches both on and lists popup 4.
    ASSERT_TRUE(engine.HandleCommand(std::string("setalarm=;alarmnr=") + n +
                                     ";name=new;active=1;triggertyp=2;indevnr=5;trigger=1;"
                                     "activestate=1;popupsize=1;aksdevnr=9;aksnr=1;"));
  }
  engine.HandleCanFrame(InputReport(5, 1));
  ASSERT_EQ(ports.ActivityCount(u"Thread=AlMa;Alarm=ON;"), 2);
  std::string list;
  engine.TakePopupList(list);
  ASSERT_NE(list.find("popupnr=4;"), std::string::npos);

  // Collects the texts the engine sends to clients: SendAlarmRecords is called until it returns
  // false, three times over, because one scan may end its pass before reaching records still due.
  const auto drain = [&] {
    ports.texts.clear();
    for (int pass = 0; pass < 3; ++pass) {
      while (engine.SendAlarmRecords()) {
      }
    }
    return ports.texts;
  };
  drain();

  // The check machine takes one step per simulated second until it drops the loaded flag to
  // reload; the 5000-step cap stops the loop if it never gets there.
  for (int step = 0; step < 5000 && engine.loaded(); ++step) {
    engine.CheckAlarms(false);
    clock.advanceMs(1000);
  }
  ASSERT_FALSE(engine.loaded()) << "the check machine reloads the file";
  engine.LoadIfNeeded();

  const auto& table = engine.table();
  EXPECT_EQ(table.FirstFree(), 3);
  for (std::size_t n : {3u, 4u}) {
    // Each added entry is back to a default-constructed alarm, and its popup and pending-output
    // bits are cleared as well.
    EXPECT_EQ(table.alarms[n], alarm::vyr4Alarm{}) << n;
    EXPECT_FALSE(table.popupShown.test(n)) << n;
    EXPECT_FALSE(table.outputPending.test(n)) << n;
  }
  EXPECT_TRUE(engine.TakePopupList(list));
  // The popup list is replaced by an empty one, so popup 4 is no longer shown.
  EXPECT_EQ(list, "popuplist1=0;");

  const auto announced = drain();
  ASSERT_EQ(announced.size(), 4u) << "the clients learn that both entries are free";
  // The first two announcements free entries 3 and 4 with an empty name and active=0.
  EXPECT_EQ(announced[0].rfind("setalarm=3;name=;active=0;", 0), 0u);
  EXPECT_EQ(announced[1].rfind("setalarm=4;name=;active=0;", 0), 0u);

  const int switches = ports.ActivityCount(u"Thread=AlMa;Alarm=");
  // Switching device 5 off and on again would switch any alarm watching it; the unchanged ON/OFF
  // count shows that the freed entries are no longer evaluated.
  engine.HandleCanFrame(InputReport(5, 0));
  engine.HandleCanFrame(InputReport(5, 1));
  EXPECT_EQ(ports.ActivityCount(u"Thread=AlMa;Alarm="), switches) << "nothing is evaluated";

  engine.HandleCommand("getalarm=all;");
  const auto listed = drain();
  // getalarm=all now yields three definitions followed by three states, only for the saved alarms.
  ASSERT_EQ(listed.size(), 6u);
  for (std::size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(listed[n].rfind("setalarm=" + std::to_string(n) + ";", 0), 0u) << listed[n];
    EXPECT_EQ(listed[n + 3].rfind("setalmstate=" + std::to_string(n) + ";", 0), 0u);
  }
}

// The fields of a "setalarm" text, each at its longest: every text past its limit (so it is cut
// to it), every number at its longest decimal form, every zone flagged.
std::string LongestFields(char letter) {
  std::string text;
  // A default alarm used only to walk the field list; the callback looks at each field's type,
  // never at its value.
  alarm::vyr4Alarm shape;
  // The callback gets each field's key and a reference whose type picks the form of the value.
  alarm::forEachAlarmField(shape, [&](std::u16string_view key, const auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    std::string value;
    if constexpr (std::is_same_v<T, std::u16string> || std::is_same_v<T, std::string>) {
      value.assign(alarm::ClientTextLimit(key) + 100, letter);
    } else if constexpr (std::is_same_v<T, bool>) {
      value = "1";
    } else if constexpr (std::is_same_v<T, alarm::ZoneSet>) {
      // ZoneSet().set() sets every bit, so the text names every zone as a pair of hex digits.
      value = alarm::ZoneListText(alarm::ZoneSet().set());
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      value = "-2147483648";  // sent and stored as a signed value
    } else {
      // Any other number type is sent at its maximum in decimal; an std::uint8_t field, for
      // example, would get 255.
      value = std::to_string(std::numeric_limits<T>::max());
    }
    // Each field appends "key=value;", with the UTF-16 key converted to UTF-8, in the form the
    // setalarm command reads.
    text += uni2utf(std::u16string(key)) + "=" + value + ";";
  });
  return text;
}

// What clients can set and save always loads again: 1000 alarms with every field at its
// longest, saved by one engine, are all there for the engine of the next start.
TEST_F(AlarmFileTest, AThousandAlarmsAtEveryLimitLoadAgainAfterARestart) {
  ManualClock clock{46000.5, 1000};
  FakeAlarmPorts ports;
  alarm::AlarmEngine engine{ports, clock};
  engine.Reset(path);
  engine.LoadIfNeeded();
  // The letters cycle from A to Z, so alarm 27 gets 'B' and neighbouring alarms' texts differ.
  for (int n = 0; n < alarm::kAlarmCount; ++n) {
    ASSERT_TRUE(engine.HandleCommand("setalarm=;alarmnr=" + std::to_string(n) + ";" +
                                     LongestFields(static_cast<char>('A' + n % 26))));
  }
  ASSERT_TRUE(engine.HandleCommand("savealarm;"));
  EXPECT_GT(std::filesystem::file_size(uni2utf(path)), 4'000'000u) << "every text at its limit";
  // told stays empty: neither the edits nor the save produced an operator message.
  EXPECT_EQ(ports.told, std::vector<std::u16string>{});

  FakeAlarmPorts nextPorts;
  // A second engine with its own ports stands for the next start; it shares only the file on disk
  // with the first.
  alarm::AlarmEngine next{nextPorts, clock};
  next.Reset(path);
  next.LoadIfNeeded();
  ASSERT_TRUE(next.loaded());
  // Every entry has a name, so none is free and FirstFree equals the table size.
  EXPECT_EQ(next.table().FirstFree(), alarm::kAlarmCount);
  for (int n = 0; n < alarm::kAlarmCount; ++n) {
    const auto i = static_cast<std::size_t>(n);
    ASSERT_EQ(next.table().alarms[i], engine.table().alarms[i]) << n;
  }
  EXPECT_EQ(nextPorts.told, std::vector<std::u16string>{});
}

// A file that no load can read (here: larger than the INI engine takes) is said once with the
// reason and tried again in silence; the operator hears when it loads.
TEST_F(AlarmFileTest, AFileThatCannotBeLoadedIsSaidOnceWithTheReason) {
  // The e-mail text alone is kMaxFileSize bytes, so together with the header and key the file is
  // larger than the INI reader accepts.
  Write(Section(0, "name=a\nemailtxt=" + std::string(TVyr4xIni::kMaxFileSize, 't') + "\n"));
  ManualClock clock{46000.5, 1000};
  FakeAlarmPorts ports;
  alarm::AlarmEngine engine{ports, clock};
  engine.Reset(path);
  // Three load attempts, one simulated second apart; only one operator message may come of them.
  for (int second = 0; second < 3; ++second) {
    engine.LoadIfNeeded();
    clock.advanceMs(1000);
  }
  EXPECT_FALSE(engine.loaded());
  ASSERT_EQ(ports.told.size(), 1u);
  EXPECT_NE(ports.told[0].find(u"the alarm file cannot be loaded: " + path), std::u16string::npos);
  EXPECT_NE(ports.told[0].find(u"than the 4194304 bytes an INI file may hold"),
            std::u16string::npos)
      << uni2utf(ports.told[0]);

  // A small file replaces the oversized one; the next attempt loads it and tells the operator so.
  Write(Section(0, "name=a\n"));
  engine.LoadIfNeeded();
  EXPECT_TRUE(engine.loaded());
  EXPECT_EQ(ports.told.back(), u"AlMa_Server: alarm file loaded again");
}

// The file's own texts are not limited: a save that would make the file too large for a load
// is refused before anything is written, said once, and announced to nobody.
TEST_F(AlarmFileTest, ASaveThatCouldNotBeLoadedAgainIsRefusedAndTheFileKept) {
  // 3000 bytes under the INI limit: the file loads, but too little room is left for a client alarm
  // whose texts are at their limits.
  const std::size_t filler = TVyr4xIni::kMaxFileSize - 3000;
  Write(Section(0, "name=a\nemailtxt=" + std::string(filler, 't') + "\n"));
  const std::string before = Read();
  ManualClock clock{46000.5, 1000};
  FakeAlarmPorts ports;
  alarm::AlarmEngine engine{ports, clock};
  engine.Reset(path);
  engine.LoadIfNeeded();
  ASSERT_TRUE(engine.loaded());
  ASSERT_TRUE(engine.HandleCommand(
      "setalarm=;alarmnr=1;name=b;emailtxt=" + std::string(alarm::kEmailTextBytes, 'u') +
      ";popuptxt=" + std::string(alarm::kPopupTextBytes, 'v') +
      ";addresslist=" + std::string(alarm::kAddressListBytes, 'w') + ";"));
  // Clears any change flag the setalarm set, so the later check sees only what the saves set.
  engine.TakePopupDefinitionsChanged();
  // Both saves fail; the file stays as it was, and the two failures give one message.
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_FALSE(engine.HandleCommand("savealarm;"));
  EXPECT_EQ(Read(), before);
  EXPECT_FALSE(engine.TakePopupDefinitionsChanged());
  ASSERT_EQ(ports.told.size(), 1u);
  EXPECT_NE(ports.told[0].find(u"could not be loaded again"), std::u16string::npos)
      << uni2utf(ports.told[0]);
  EXPECT_EQ(engine.table().alarms[1].name, u"b") << "kept for the next save";
}

}  // namespace
}  // namespace vyr4::test
