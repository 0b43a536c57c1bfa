/*
 * Tests ScheduleStore's evaluation, its active file and how it saves and loads schedules and
 * holiday lists. Evaluation picks a byte and bit of each 288-byte schedule from the weekday, the
 * holiday lists and the time of day. Each schedule is 36 slots of 8 bytes, with column 0 for
 * holidays and columns 1 to 7 for Sunday to Saturday, and each bit is one five-minute step, so 288
 * steps cover a day. The fixture builds the store lazily, so a test can write files first, and it
 * keeps every log line the store produces.
 */
#include "scheduler/store/schedule_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "lib/time/datetime.h"
#include "tests/lib/basic/basic_env.h"

namespace vyr4::scheduler {
namespace {

namespace fs = std::filesystem;

// Returns the clock value for a civil date and time; the test assumes encodeDateTime succeeds.
double at(int year, int month, int day, int hour, int minute, int second = 0) {
  return *encodeDateTime({year, month, day, hour, minute, second, 0});
}

class States : public StatusSink {
 public:
  // Keeps the last state shown for each schedule.
  void ShowState(int schedule, bool active) override { state[schedule] = active; }
  std::array<bool, kScheduleCount> state{};
};

class Store : public testing::TempFolderTest {
 protected:
  ScheduleStore& store() {
    if (!store_)
      store_ = std::make_unique<ScheduleStore>(
          dir_, clock_, [this](const std::u16string& l) { log_.push_back(l); });
    return *store_;
  }
  // Flag of schedule 0 at `now` after one evaluation.
  bool activeAt(double now) {
    clock_.setNow(now);
    States states;
    store().EvaluateSchedules(states);
    // The state pushed to the sink must agree with the store's flag for schedule 0.
    EXPECT_EQ(states.state[0], store().activeFlags()[0] == 1);
    return states.state[0];
  }
  std::string activeFile() { return read(dir_ / kActiveFile); }
  bool logged(const std::u16string& line) const {
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }

  ManualClock clock_{at(2025, 12, 10, 10, 7)};
  std::vector<std::u16string> log_;
  std::unique_ptr<ScheduleStore> store_;
};

TEST(DayStep, WholeSecondsSinceMidnightPickSlotAndBit) {
  // 10:40:00 is 38400 s, or step 128, which is slot 16 bit 0. One second earlier is step 127, slot
  // 15 bit 7. 23:59:59 is step 287, slot 35 bit 7.
  EXPECT_EQ(DayStepOf(10, 40, 0).slot, 16);
  EXPECT_EQ(DayStepOf(10, 40, 0).bit, 0);
  EXPECT_EQ(DayStepOf(10, 39, 59).slot, 15);
  EXPECT_EQ(DayStepOf(10, 39, 59).bit, 7);
  EXPECT_EQ(DayStepOf(23, 59, 59).slot, 35);
  EXPECT_EQ(DayStepOf(23, 59, 59).bit, 7);
}

struct EvaluationCase {
  const char* what;
  double now;
  std::vector<std::string> recurring;
  std::vector<std::string> variable;
  int byte;  // the one byte set in schedule 0
  int bit;
  bool active;
};

TEST_F(Store, TheDecidingBitFollowsWeekdayHolidaysAndStep) {
  // 2025-12-10 is a Wednesday, so 10:07 falls on byte 15*8+4 = 124, bit 1. A date on a holiday
  // list switches to column 0, byte 120, and then the weekday column is ignored, as the 25.12 case
  // with byte 125 shows. A variable date matches only in its own year, and unparsable lines match
  // nothing.
  const std::vector<EvaluationCase> cases = {
      {"Wednesday 10:07", at(2025, 12, 10, 10, 7), {}, {}, 124, 1, true},
      {"Wednesday 10:07, other bit", at(2025, 12, 10, 10, 7), {}, {}, 124, 2, false},
      {"Wednesday 10:07, Tuesday column", at(2025, 12, 10, 10, 7), {}, {}, 123, 1, false},
      {"Sunday 00:00", at(2025, 12, 14, 0, 0), {}, {}, 1, 0, true},
      {"Saturday 23:59", at(2025, 12, 13, 23, 59), {}, {}, 287, 7, true},
      {"recurring 25.12", at(2025, 12, 25, 10, 7), {"01.01", "25.12"}, {}, 120, 1, true},
      {"recurring 25.12, weekday column off",
       at(2025, 12, 25, 10, 7),
       {"25.12"},
       {},
       125,
       1,
       false},
      {"recurring 25.12 in another year", at(2031, 12, 25, 10, 7), {"25.12"}, {}, 120, 1, true},
      {"variable 24.12.2025", at(2025, 12, 24, 10, 7), {}, {"24.12.2025"}, 120, 1, true},
      {"variable 24.12.2025 a year later",
       at(2026, 12, 24, 10, 7),
       {},
       {"24.12.2025"},
       125,
       1,
       true},
      {"variable line not a number",
       at(2025, 12, 24, 10, 7),
       {"xx.12"},
       {"24.12.20x5"},
       124,
       1,
       true},
      {"10:40:00 starts slot 16", at(2025, 12, 10, 10, 40), {}, {}, 16 * 8 + 4, 0, true},
  };
  for (const EvaluationCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts a fresh store, so holiday lines and bits from the previous case do not
    // carry over.
    store_.reset();
    for (const std::string& line : c.recurring) store().recurring().append(line);
    for (const std::string& line : c.variable) store().variable().append(line);
    store().schedule(0)[c.byte] = static_cast<std::uint8_t>(1 << c.bit);
    EXPECT_EQ(activeAt(c.now), c.active);
  }
}

TEST_F(Store, EveryStepBoundaryGivesTheStepThatStartsThere) {
  for (int step = 1; step < 288; ++step) {
    const int seconds = step * 300;
    store().schedule(0) = {};
    // Byte (step/8)*8 + 4 is the Wednesday column of the step's slot; for step 121 that is byte
    // 124, bit 1.
    store().schedule(0)[(step / 8) * 8 + 4] = static_cast<std::uint8_t>(1 << (step % 8));
    SCOPED_TRACE(step);
    EXPECT_TRUE(activeAt(at(2025, 12, 10, seconds / 3600, seconds / 60 % 60)));
    // One second before the boundary still belongs to the previous step, whose bit is clear.
    EXPECT_FALSE(activeAt(at(2025, 12, 10, (seconds - 1) / 3600, (seconds - 1) / 60 % 60, 59)));
  }
}

TEST_F(Store, ActiveFileIsWrittenAtTheFirstEvaluationAndOnChangesOnly) {
  activeAt(at(2025, 12, 10, 10, 7));
  // The first evaluation writes all 512 flags even though none changed.
  EXPECT_EQ(activeFile(), std::string(512, '\0'));
  // A reader's marker stays while nothing changes.
  {
    const int fd = ::open((dir_ / kActiveFile).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Puts 0x07 at offset 10 so the test can tell whether the next evaluation rewrote the file.
    ASSERT_EQ(::pwrite(fd, "\x07", 1, 10), 1);
    ::close(fd);
  }
  activeAt(at(2025, 12, 10, 10, 8));
  EXPECT_EQ(activeFile()[10], '\x07');
  store().schedule(3)[124] = 0x02;
  store().schedule(511)[124] = 0xFF;
  // 10:09 is still step 121, so bit 1 of byte 124 turns on schedules 3 and 511. The file is
  // rewritten as a whole, which drops the marker.
  activeAt(at(2025, 12, 10, 10, 9));
  std::string expected(512, '\0');
  expected[3] = 1;
  expected[511] = 1;
  EXPECT_EQ(activeFile(), expected);
  EXPECT_TRUE(store().activeFileOpen());
  store().CloseActiveFile();
  EXPECT_FALSE(store().activeFileOpen());
}

TEST_F(Store, ActiveFileCatchesUpAsSoonAsTheFolderAcceptsIt) {
  const fs::path folder = dir_ / "later";
  // The folder does not exist yet, so the first evaluation cannot open the active file.
  ScheduleStore late(folder / "", clock_, [](const std::u16string&) {});
  States states;
  late.EvaluateSchedules(states);
  EXPECT_FALSE(late.activeFileOpen());
  fs::create_directory(folder);
  // Once the folder exists, the next evaluation writes the file even though no flag changed.
  late.EvaluateSchedules(states);  // no flag changed since
  EXPECT_EQ(read(folder / kActiveFile), std::string(512, '\0'));
}

TEST_F(Store, SchedulesRoundTripInUpperCaseHex) {
  store().schedule(3)[0] = 0xAB;
  store().schedule(3)[287] = 0x0C;
  store().schedule(511)[100] = 0xFF;
  store().SaveSchedules();
  const std::string file = read(dir_ / kScheduleFile);
  // 288 bytes give 576 hex digits ("AB", 572 zeros, "0C"), stored under sched<number> in the
  // [schedules] section.
  EXPECT_NE(file.find("[schedules]\r\nsched3=AB" + std::string(572, '0') + "0C\r\n"),
            std::string::npos);
  // The all-zero schedule 0 gets no key.
  EXPECT_EQ(file.find("sched0="), std::string::npos);
  ScheduleStore again(dir_, clock_, [](const std::u16string&) {});
  again.LoadSchedules();
  for (int n = 0; n < kScheduleCount; ++n) EXPECT_EQ(again.schedule(n), store().schedule(n)) << n;
}

TEST_F(Store, AnAllZeroScheduleLosesItsKeyAndForeignContentSurvives) {
  write(dir_ / kScheduleFile,
        "[other]\r\nx=1\r\n[schedules]\r\nsched5=FF\r\nsched6=01\r\nnote=keep\r\n");
  // The short value "FF" fills byte 0 and leaves the rest zero.
  store().LoadSchedules();
  EXPECT_EQ(store().schedule(5)[0], 0xFF);
  store().schedule(5) = {};
  store().SaveSchedules();
  // Saving removes sched5, pads sched6 to 576 digits and keeps the other section and the unknown
  // key.
  EXPECT_EQ(read(dir_ / kScheduleFile), "[other]\r\nx=1\r\n[schedules]\r\nsched6=01" +
                                            std::string(574, '0') + "\r\nnote=keep\r\n");
}

TEST_F(Store, ValuesAreReadPairByPair) {
  write(dir_ / kScheduleFile,
        "[schedules]\r\nsched1=0102\r\nsched2=zz7f\r\nsched3=empty\r\nsched4=A\r\n");
  store().schedule(9)[0] = 9;  // a loaded file replaces the whole table
  store().LoadSchedules();
  Schedule one{};
  one[0] = 1;
  one[1] = 2;
  EXPECT_EQ(store().schedule(1), one);
  EXPECT_EQ(store().schedule(2)[0], 0);
  EXPECT_EQ(store().schedule(2)[1], 0x7F);
  EXPECT_EQ(store().schedule(3), Schedule{});
  EXPECT_EQ(store().schedule(4)[0], 0x0A);
  EXPECT_EQ(store().schedule(9), Schedule{});
}

TEST_F(Store, HolidaysLoadWithCrLfAndWithoutAScheduleFile) {
  write(dir_ / kRecurringFile, "25.12\r\n01.01\r\n");
  write(dir_ / kVariableFile, "24.12.2025\n31.12.2025");
  // Without a schedule file the table keeps its content and nothing is logged.
  store().schedule(0)[7] = 1;  // no schedule file: the table keeps its content
  store().LoadSchedules();
  EXPECT_EQ(store().recurring().lines(), (std::vector<std::string>{"25.12", "01.01"}));
  EXPECT_EQ(store().variable().lines(), (std::vector<std::string>{"24.12.2025", "31.12.2025"}));
  EXPECT_EQ(store().schedule(0)[7], 1);
  EXPECT_TRUE(log_.empty());
  store().SaveSchedules();
  // Lines are saved with CRLF endings even when they were loaded from LF.
  EXPECT_EQ(read(dir_ / kVariableFile), "24.12.2025\r\n31.12.2025\r\n");
}

TEST_F(Store, MissingHolidayFilesAreReportedOnlyBesideALoadedScheduleFile) {
  store().LoadSchedules();
  // When the schedule file is missing too, absent holiday files produce no message.
  EXPECT_TRUE(log_.empty());  // a new site: no file yet, no message
  write(dir_ / kScheduleFile, "[schedules]\r\nsched3=01\r\n");
  store().LoadSchedules();
  EXPECT_EQ(store().schedule(3)[0], 1);
  EXPECT_EQ(log_, (std::vector<std::u16string>{u"Load recurring holidays failed!",
                                               u"Load variable holidays failed!"}));
}

TEST_F(Store, HolidaysSurviveASiteWhoseSchedulesAreAllZero) {
  store().recurring().append("25.12");
  store().SaveSchedules();
  // With every schedule zero the schedule file is written empty, while the holiday list is still
  // saved and loads back.
  EXPECT_EQ(read(dir_ / kScheduleFile), "");  // no key at all: an empty file
  ScheduleStore next(dir_, clock_, [](const std::u16string&) {});
  next.LoadSchedules();
  EXPECT_EQ(next.recurring().lines(), std::vector<std::string>{"25.12"});
  next.SaveSchedules();
  EXPECT_EQ(read(dir_ / kRecurringFile), "25.12\r\n");
}

TEST_F(Store, LoadedHolidayListsKeepTheirLimits) {
  std::string lines;
  for (int i = 0; i < 1001; ++i) lines += "01.01\r\n";
  write(dir_ / kRecurringFile, lines);
  // 1001 recurring lines load as the first 1000, and the too-long and control-character variable
  // lines are dropped; two log lines come out in all.
  write(dir_ / kVariableFile, "24.12.2025\r\n" + std::string(33, '1') + "\r\n\x01\r\n");
  store().LoadSchedules();
  EXPECT_EQ(store().recurring().size(), 1000u);
  EXPECT_EQ(store().variable().lines(), std::vector<std::string>{"24.12.2025"});
  EXPECT_EQ(log_.size(), 2u);
}

TEST_F(Store, AFailedSaveIsLoggedAndTheOtherFilesAreWritten) {
  // Directories in place of two target files make those saves fail; each failure is logged once,
  // and the variable file is still written.
  fs::create_directory(dir_ / kScheduleFile);
  fs::create_directory(dir_ / kRecurringFile);
  store().variable().append("24.12.2025");
  store().schedule(1)[0] = 1;
  store().SaveSchedules();
  EXPECT_TRUE(logged(u"Save schedules failed!"));
  EXPECT_TRUE(logged(u"Save recurring holidays failed!"));
  EXPECT_EQ(read(dir_ / kVariableFile), "24.12.2025\r\n");
  EXPECT_EQ(log_.size(), 2u);
  fs::remove(dir_ / kVariableFile);
  // A directory where the variable file is expected makes loading fail and is logged.
  fs::create_directory(dir_ / kVariableFile);  // there, but no file to read
  store().LoadSchedules();
  EXPECT_TRUE(logged(u"Load variable holidays failed!"));
}

TEST(HolidayList, RefusesWhatWouldNotFitOneFrame) {
  HolidayList list;
  // 32 bytes is the longest accepted line; a longer one or one with a tab is refused with its
  // reason, while bytes above 0x7F are accepted.
  EXPECT_EQ(list.append(std::string(32, '1')), HolidayList::Refusal::kNone);
  EXPECT_EQ(list.append(std::string(33, '1')), HolidayList::Refusal::kTooLong);
  EXPECT_EQ(list.append("24.12\t"), HolidayList::Refusal::kControlCharacter);
  EXPECT_EQ(list.append("\xE9t\xE9"), HolidayList::Refusal::kNone);  // code page letters
  while (list.size() < HolidayList::kMaxLines) list.append("01.01");
  EXPECT_EQ(list.append("02.01"), HolidayList::Refusal::kFull);
  EXPECT_EQ(list.size(), HolidayList::kMaxLines);
}

}  // namespace
}  // namespace vyr4::scheduler
