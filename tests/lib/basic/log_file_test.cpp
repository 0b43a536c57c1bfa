/*
 * Checks the logfile writer of TVyr4xBasic. Each entry becomes one stamped, CRLF-terminated line
 * in Kelvo-Logfiles below the data directory, in a file named after the log and the month. The
 * fixture fixes the time zone, points PUBLIC at a temporary folder and hands the writer a
 * ManualClock, so the test sets stamps, month changes and the age of older files. The tests cover
 * the line byte limit, per-second stamps, removal of old months, re-creation of a deleted file,
 * whole lines after a kill and silent loss when the folder cannot exist.
 */
#include "lib/basic/log_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "basic_env.h"
#include "lib/basic/directories.h"
#include "lib/basic/vyr4x_basic.h"
#include "lib/text/convert.h"
#include "lib/time/clock.h"
#include "lib/time/datetime.h"
#include "tests/fixtures/hang_deadline.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// Turns calendar fields into the writer's day-based time value. The dereference assumes every date
// a test passes is valid.
double at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return *encodeDateTime({y, mo, d, h, mi, s, 0});
}

class LogFiles : public testing::TempFolderTest {
 protected:
  // TZ and PUBLIC are set before the writer is made, so its data directory and local stamps follow
  // them. TearDown undoes this in reverse, dropping the writer before the variables and the
  // folder.
  void SetUp() override {
    TempFolderTest::SetUp();
    fs::create_directory(dir_ / "pub");
    tz_.emplace("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    pub_.emplace("PUBLIC", path("pub"));
    basic_.emplace();
    basic_->setClock(clock_);
    logDir_ = textPath(basic_->inidir()) / "Kelvo-Logfiles";
  }
  void TearDown() override {
    basic_.reset();
    pub_.reset();
    tz_.reset();
    TempFolderTest::TearDown();
  }
  std::string log(const std::string& file) const { return read(logDir_ / file); }
  // Gives a file an old modification time, which is the age cleanup judges by. The clock value
  // goes through Unix milliseconds to the file clock.
  void touch(const std::string& file, double written) const {
    write(logDir_ / file, "old\r\n");
    const auto ms = std::chrono::milliseconds(*unixMsFromDateTime(written));
    fs::last_write_time(logDir_ / file,
                        std::chrono::file_clock::from_sys(std::chrono::sys_time(ms)));
  }
  bool has(const std::string& file) const { return fs::exists(logDir_ / file); }

  std::optional<ScopedEnv> tz_;
  std::optional<ScopedEnv> pub_;
  ManualClock clock_{at(2022, 3, 1, 10)};
  std::optional<TVyr4xBasic> basic_;
  fs::path logDir_;
};

TEST_F(LogFiles, EntriesAreStoredByteExact) {
  const std::string stamp = "2022-03-01 10:00:00 ; ";  // 22 bytes
  const std::string ae = "\xC3\xA4";                   // "ä"
  struct Case {
    const char* name;
    std::u16string text;
    std::string stored;
  };
  // The stamp takes 22 bytes and the line end 2, so 486 bytes of text fill a 510-byte line, and
  // 487 or 576 characters are cut back to 486. With ä at 2 bytes, x plus 242 of them reaches 485,
  // and a 243rd would overrun, so it is dropped whole. In the CR LF case the w's end at byte 507;
  // the CR would fit but its LF would not, so both go.
  const Case cases[] = {
      {"plain", u"hello", stamp + "hello\r\n"},
      {"empty", u"", stamp + "\r\n"},
      {"LF inside", u"a\nb", stamp + "a\r\nb\r\n"},
      {"multibyte", u"Grüße €", stamp + "Gr\xC3\xBC\xC3\x9F" + "e \xE2\x82\xAC\r\n"},
      // 600 bytes with its line end: cut to 508 bytes of entry, then the line end.
      {"600 bytes", std::u16string(576, u'x'), stamp + std::string(486, 'x') + "\r\n"},
      // 511 bytes: one byte too many.
      {"511 bytes", std::u16string(487, u'y'), stamp + std::string(486, 'y') + "\r\n"},
      // 510 bytes fit exactly.
      {"510 bytes", std::u16string(486, u'z'), stamp + std::string(486, 'z') + "\r\n"},
      // A 2-byte character across the cut goes as a whole.
      {"cut before a character", u"x" + std::u16string(300, u'ä'),
       stamp + "x" + [&] { std::string s; for (int i = 0; i < 242; ++i) s += ae; return s; }() +
           "\r\n"},
      // An LF of the text across the cut goes with its CR.
      {"cut inside CR LF", std::u16string(485, u'w') + u"\ny",
       stamp + std::string(485, 'w') + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no folder, so its first line must also create Kelvo-Logfiles.
    fs::remove_all(logDir_);
    basic_.emplace();  // a writer that holds no file open
    basic_->setClock(clock_);
    basic_->logfile(u"A", c.text);
    const std::string stored = log("A-2022-03.log");
    EXPECT_EQ(stored, c.stored);
    EXPECT_LE(stored.size(), kMaxLogEntryBytes);
    // Decoding and re-encoding gives back the same bytes only if the cut split no character.
    EXPECT_EQ(uni2utf(utf2uni(stored)), stored);  // still whole UTF-8 characters
  }
}

TEST_F(LogFiles, OneFilePerNameAndMonth) {
  basic_->logfile(u"Kelvo4_Ovano", u"one");
  clock_.advanceMs(1000);
  basic_->logfile(u"Kelvo4_Ovano", u"two");
  basic_->logfile(u"", u"nameless");
  clock_.setNow(at(2022, 4, 1, 0, 0, 1));
  basic_->logfile(u"Kelvo4_Ovano", u"april");
  EXPECT_EQ(log("Kelvo4_Ovano-2022-03.log"),
            "2022-03-01 10:00:00 ; one\r\n2022-03-01 10:00:01 ; two\r\n");
  EXPECT_EQ(log("-2022-03.log"), "2022-03-01 10:00:01 ; nameless\r\n");
  EXPECT_EQ(log("Kelvo4_Ovano-2022-04.log"), "2022-04-01 00:00:01 ; april\r\n");
}

// Entries in quick succession each carry their own second, also where a time rounds up to
// the next second and where the clock goes back.
TEST_F(LogFiles, EachEntryCarriesTheSecondOfItsOwnTime) {
  // One millisecond as a fraction of a day. 999.6 ms rounds to 1000 and stamps the next second,
  // while a step back of 1 ms stamps the earlier second rather than repeating the last one.
  constexpr double kMs = 1.0 / kMsPerDay;
  const double ten = at(2022, 3, 1, 10);
  const struct {
    double now;
    const char* stamp;
  } entries[] = {
      {ten, "2022-03-01 10:00:00"},
      {ten + 999 * kMs, "2022-03-01 10:00:00"},
      {ten + 999.6 * kMs, "2022-03-01 10:00:01"},  // rounded to the millisecond first
      {ten + 1500 * kMs, "2022-03-01 10:00:01"},
      {ten - 1 * kMs, "2022-03-01 09:59:59"},
      {ten + 60'000 * kMs, "2022-03-01 10:01:00"},
  };
  std::string expected;
  for (const auto& e : entries) {
    clock_.setNow(e.now);
    basic_->logfile(u"A", u"x");
    expected += std::string(e.stamp) + " ; x\r\n";
  }
  EXPECT_EQ(log("A-2022-03.log"), expected);
}

TEST_F(LogFiles, OldMonthGoesOnceADayHasPassedSinceItsLastLine) {
  fs::create_directories(logDir_);
  // Last written at 23:00 the day before. At 10:00 only 11 hours have passed and the old month
  // stays; at 23:30 it is 24.5 hours, and the file goes.
  touch("A-2022-02.log", at(2022, 2, 28, 23));
  basic_->logfile(u"A", u"first of March");
  EXPECT_TRUE(has("A-2022-02.log"));
  EXPECT_TRUE(has("A-2022-03.log"));
  clock_.setNow(at(2022, 3, 1, 23, 30));
  basic_->logfile(u"A", u"late");
  EXPECT_FALSE(has("A-2022-02.log"));
  EXPECT_TRUE(has("A-2022-03.log"));
}

TEST_F(LogFiles, CleanupTouchesOnlyTheLogsOwnFilesOnePerCall) {
  fs::create_directories(logDir_);
  const double old = at(2021, 1, 1);
  // Only names of the form A-YYYY-MM.log, with exactly four and two digits and matching case,
  // belong to log A. The other files must survive.
  for (const char* f : {"A-2021-01.log", "A-2021-02.log", "A_Thread-2020-01.log",
                        "A-2020-1.log", "A-2020-01.log.bak", "a-2020-01.log", "AB-2020-01.log",
                        "-2020-01.log", "A-2020-0x.log"}) {
    touch(f, old);
  }
  // A logged line removes one expired file, the oldest month first. An explicit cleanup call
  // removes one more.
  basic_->logfile(u"A", u"x");
  EXPECT_FALSE(has("A-2021-01.log"));
  EXPECT_TRUE(has("A-2021-02.log"));  // one file per line logged
  basic_->cleanuplogfile(u"A");
  EXPECT_FALSE(has("A-2021-02.log"));
  basic_->cleanuplogfile(u"A");
  EXPECT_TRUE(has("A-2022-03.log"));  // the only month left stays
  for (const char* f : {"A_Thread-2020-01.log", "A-2020-1.log", "A-2020-01.log.bak",
                        "a-2020-01.log", "AB-2020-01.log", "A-2020-0x.log"}) {
    EXPECT_TRUE(has(f)) << f;
  }
  // The nameless log sees only its own "-YYYY-MM.log" files.
  basic_->logfile(u"", u"x");
  EXPECT_FALSE(has("-2020-01.log"));
  EXPECT_TRUE(has("AB-2020-01.log"));
}

TEST_F(LogFiles, AFileRemovedWhileOpenIsMadeAgainWithinASecond) {
  basic_->logfile(u"A", u"one");
  fs::remove(logDir_ / "A-2022-03.log");
  clock_.advanceMs(1500);
  basic_->logfile(u"A", u"two");
  EXPECT_EQ(log("A-2022-03.log"), "2022-03-01 10:00:01 ; two\r\n");
  // Lines of another writer on the same file stay in order with this one's.
  TVyr4xBasic other;
  other.setClock(clock_);
  other.logfile(u"A", u"three");
  basic_->logfile(u"A", u"four");
  EXPECT_EQ(log("A-2022-03.log"),
            "2022-03-01 10:00:01 ; two\r\n2022-03-01 10:00:01 ; three\r\n"
            "2022-03-01 10:00:01 ; four\r\n");
}

// A process killed while it logs leaves only whole lines: each line is one write.
TEST_F(LogFiles, LinesAreWholeAfterTheWriterIsKilled) {
  const std::string filler(400, '.');
  // The forked child inherits the fixture's writer and clock and writes numbered lines forever.
  // The parent kills it once the file passes 2 MB or the hang deadline is reached.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (long n = 0;; ++n) basic_->logfile(u"K", utf2uni("line " + std::to_string(n) + filler));
  }
  const fs::path file = logDir_ / "K-2022-03.log";
  const auto deadline = std::chrono::steady_clock::now() + test::kHangDeadline;
  // A file the child has not created yet counts as size 0.
  const auto size = [&] {
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    return error ? 0 : bytes;
  };
  while (size() < 2'000'000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));

  const std::string text = log("K-2022-03.log");
  ASSERT_GE(text.size(), 2'000'000u);
  ASSERT_TRUE(text.ends_with("\r\n"));
  // Every line must be complete and numbered without a gap from 0. The trailing CR LF checked
  // above shows the last write was not cut short.
  std::size_t at = 0;
  long expected = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    ASSERT_EQ(text.substr(at, end - at),
              "2022-03-01 10:00:00 ; line " + std::to_string(expected) + filler);
    ++expected;
    at = end + 2;
  }
}

TEST_F(LogFiles, LinesAreLostSilentlyWhenTheFolderCannotBeMade) {
  fs::create_directories(logDir_.parent_path());
  // A file takes the log folder's name: logging must neither throw nor change that file.
  write(logDir_, "a file where the log folder should be");
  basic_->logfile(u"A", u"lost");
  EXPECT_EQ(read(logDir_), "a file where the log folder should be");
}

}  // namespace
}  // namespace vyr4
