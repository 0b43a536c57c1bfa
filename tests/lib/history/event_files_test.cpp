// The monthly event files: names, appends and their hand-over to readers, the read modes
// across months, the folder search and the event count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "history_fixtures.h"
#include "lib/history/vyr4x_fahrt_db.h"
#include "lib/time/clock.h"
#include "tests/fixtures/no_disk_space.h"

namespace vyr4 {
namespace {

using namespace history_test;

class EventTest : public ::testing::Test {
 protected:
  EventTest() : clock(at(2024, 4, 10, 12)), writer(clock), reader(clock) {
    writer.fahrtdbinit(tmp.dir());
    reader.fahrtdbinit(tmp.dir());
  }

  void write(const vyr4xevent_struct& e) {
    ASSERT_EQ(writer.writeevent(e), 0);
    ASSERT_EQ(writer.flushevents(), 0);
  }
  // Reads with `mode`; the result and the event's value 1 (0 when none was read).
  std::pair<int, std::uint32_t> read(TVyr4xFahrtDB& db, int mode, std::uint32_t position = 0,
                                     double t = 0) {
    vyr4xevent_struct e;
    const int result = db.readevent(e, mode, position, t, "");
    return {result, result == 0 ? e.value1 : 0};
  }

  TempDir tmp;
  ManualClock clock;
  TVyr4xFahrtDB writer;
  TVyr4xFahrtDB reader;
};

TEST_F(EventTest, NamesByMonthOfTheEventTime) {
  struct Case {
    double t;
    const char* name;
  };
  const Case table[] = {
      {at(2024, 3, 31, 23, 59), "Vyr20Events202403.kvd"},
      {at(2024, 4, 1), "Vyr20Events202404.kvd"},
      {at(2024, 4, 17), "Vyr20Events202404.kvd"},  // a week ahead: the current month
      {at(2024, 4, 12, 11), "Vyr20Events202404.kvd"},
      {at(2024, 5, 1), "Vyr20Events202404.kvd"},
      {-1, "Vyr20Events202404.kvd"},
      {std::nan(""), "Vyr20Events202404.kvd"},
      {0, "Vyr20Events189912.kvd"},
      {at(2009, 1, 5), "Vyr20Events200901.kvd"},
  };
  for (const Case& c : table) EXPECT_EQ(writer.eventdbname(c.t), c.name) << c.t;
}

// An event goes into the file of its month, unless that file is named before the newest event
// file: readers follow the files by name, so while the clock stands behind the newest file its
// events go on into that one (also after a restart, which finds the newest in the folder).
TEST_F(EventTest, AppendsGoToTheMonthOfTheirTimeButNeverBehindTheNewestFile) {
  const double times[] = {0, at(2024, 3, 31, 23, 59), -0.5, at(2024, 3, 2), at(2024, 4, 11)};
  for (std::uint32_t i = 0; i < 5; ++i) ASSERT_EQ(writer.writeevent(event(1, 1, i, times[i])), 0);
  ASSERT_EQ(writer.flushevents(), 0);
  TVyr4xFahrtDB restarted(clock);
  restarted.fahrtdbinit(tmp.dir());
  ASSERT_EQ(restarted.writeevent(event(1, 1, 5, at(2024, 3, 3))), 0);
  ASSERT_EQ(restarted.flushevents(), 0);
  EXPECT_EQ(readBytes(tmp.events("Vyr20Events189912.kvd")).size(), 24u);
  EXPECT_EQ(readBytes(tmp.events("Vyr20Events202403.kvd")).size(), 24u);
  const std::string april = readBytes(tmp.events("Vyr20Events202404.kvd"));
  ASSERT_EQ(april.size(), 4u * 24);
  EXPECT_EQ(april.substr(24, 24), eventBytes(event(1, 1, 3, at(2024, 3, 2))));  // its own time
  EXPECT_EQ(april.substr(72), eventBytes(event(1, 1, 5, at(2024, 3, 3))));
  // The reader finds each by its time and position.
  EXPECT_EQ(reader.locateEvent(at(2024, 3, 2), 1), "Vyr20Events202404.kvd");
  EXPECT_EQ(reader.locateEvent(at(2024, 3, 31, 23, 59), 0), "Vyr20Events202403.kvd");
  EXPECT_EQ(reader.locateEvent(at(2024, 3, 9), 0), "");  // nowhere
}

// Files named after both the month two days from now and the newest recording's month are set
// aside whole into "damaged"; a clock weeks behind the recordings sets nothing else aside.
TEST_F(EventTest, LaterMonthsFilesAreSetAside) {
  struct Case {
    double now;
    double newestData;  // the newest recording's hour (0: none)
    std::vector<std::string> setAside;
  } cases[] = {
      {at(2024, 4, 10, 12), 0, {"Vyr20Events202405.kvd", "Vyr20Events209901.kvd"}},
      {at(2024, 4, 29, 12), 0, {"Vyr20Events209901.kvd"}},  // May 1 is two days away
      {at(2024, 3, 1, 12), at(2024, 5, 2, 10), {"Vyr20Events209901.kvd"}},
  };
  const std::string names[] = {"Vyr20Events202403.kvd", "Vyr20Events202404.kvd",
                               "Vyr20Events202405.kvd", "Vyr20Events209901.kvd"};
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& name : names) {
      writeBytes(dir.events(name), eventBytes(event(1, 1, 1, at(2024, 4, 2))) + "torn");
    }
    clock.setNow(c.now);
    TVyr4xFahrtDB db(clock);
    db.fahrtdbinit(dir.dir());
    const std::vector<EventFiles::SetAside> moved = db.setAsideLaterEventFiles(c.newestData);
    ASSERT_EQ(moved.size(), c.setAside.size());
    for (std::size_t i = 0; i < moved.size(); ++i) {
      EXPECT_EQ(moved[i].path, dir.events(c.setAside[i]).string());
      EXPECT_EQ(moved[i].events, 1u);
      EXPECT_TRUE(moved[i].moved);
      EXPECT_EQ(readBytes(dir.events("damaged/" + c.setAside[i])).size(), 28u);
    }
    for (const std::string& name : names) {
      const bool aside = std::find(c.setAside.begin(), c.setAside.end(), name) != c.setAside.end();
      EXPECT_EQ(std::filesystem::exists(dir.events(name)), !aside) << name;
    }
  }
}

TEST_F(EventTest, RecordBytesAndChecksumWithoutTime) {
  vyr4xevent_struct e = event(0x0102, 11, 0x0A0B0C0D, at(2024, 3, 1));
  vyr4xevent_struct later = e;
  later.time += 1;
  EXPECT_EQ(writer.calcchecksum(e), writer.calcchecksum(later));
  write(e);
  const std::string bytes = readBytes(tmp.events("Vyr20Events202403.kvd"));
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(bytes, eventBytes(e));
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), 0x02);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[2]), 11);
  std::uint8_t sum = 0;
  for (int i : {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
    sum ^= static_cast<std::uint8_t>(bytes[i]);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[3]), sum);
}

// Backwards over more than two read-ahead blocks, then forwards again from the middle.
TEST_F(EventTest, WalksBackAndForthAcrossBlocks) {
  const std::uint32_t count = 2 * EventFiles::kBlockEvents + 100;
  for (std::uint32_t i = 0; i < count; ++i) {
    ASSERT_EQ(writer.writeevent(event(0x0101, 3, i, at(2024, 4, 2))), 0);
  }
  ASSERT_EQ(writer.flushevents(), 0);
  EXPECT_EQ(read(reader, evread::kLast), std::make_pair(0, count - 1));
  for (std::uint32_t i = count - 1; i-- > 0;) {
    ASSERT_EQ(read(reader, evread::kPrevious), std::make_pair(0, i));
  }
  EXPECT_EQ(read(reader, evread::kPrevious).first, 2);
  EXPECT_EQ(read(reader, evread::kAt, 5000, at(2024, 4, 2)), std::make_pair(0, 5000u));
  EXPECT_EQ(read(reader, evread::kNext), std::make_pair(0, 5001u));
  EXPECT_EQ(read(reader, evread::kPrevious), std::make_pair(0, 5000u));
  EXPECT_EQ(read(reader, evread::kPrevious), std::make_pair(0, 4999u));
}

TEST_F(EventTest, AppendsReachOtherInstancesWithTheFlush) {
  ASSERT_EQ(writer.writeevent(event(1, 1, 1, at(2024, 4, 2))), 0);
  EXPECT_EQ(read(reader, evread::kFirst).first, 1);
  ASSERT_EQ(writer.flushevents(), 0);
  EXPECT_EQ(read(reader, evread::kFirst), std::make_pair(0, 1u));
  // A read through the writing instance hands its own appends over first.
  ASSERT_EQ(writer.writeevent(event(1, 1, 2, at(2024, 4, 2))), 0);
  EXPECT_EQ(read(writer, evread::kLast), std::make_pair(0, 2u));
  // The writer sees nothing of its own while the reader follows.
  EXPECT_EQ(read(reader, evread::kNext), std::make_pair(0, 2u));
  EXPECT_EQ(read(reader, evread::kNext).first, 2);
}

TEST_F(EventTest, ModesAcrossMonths) {
  EXPECT_EQ(read(reader, evread::kLast).first, 1);  // no file
  EXPECT_EQ(read(reader, evread::kNext).first, 1);  // nothing read yet
  EXPECT_EQ(read(reader, evread::kPrevious).first, 1);
  write(event(1, 1, 10, at(2024, 3, 30)));
  write(event(1, 1, 11, at(2024, 3, 31, 23, 59)));
  write(event(1, 1, 20, at(2024, 4, 1)));

  EXPECT_EQ(read(reader, evread::kFirst), std::make_pair(0, 10u));
  EXPECT_EQ(read(reader, evread::kNext), std::make_pair(0, 11u));
  EXPECT_EQ(read(reader, evread::kNext), std::make_pair(0, 20u));
  EXPECT_EQ(read(reader, evread::kNext).first, 2);
  EXPECT_EQ(read(reader, evread::kPrevious), std::make_pair(0, 11u));
  // March has grown meanwhile: its next event comes before April's.
  appendBytes(tmp.events("Vyr20Events202403.kvd"), eventBytes(event(1, 1, 12, at(2024, 3, 31))));
  EXPECT_EQ(read(reader, evread::kNext), std::make_pair(0, 12u));
  EXPECT_EQ(read(reader, evread::kNext), std::make_pair(0, 20u));
  EXPECT_EQ(read(reader, evread::kPrevious), std::make_pair(0, 12u));
  EXPECT_EQ(read(reader, evread::kPrevious), std::make_pair(0, 11u));
  EXPECT_EQ(read(reader, evread::kPrevious), std::make_pair(0, 10u));
  EXPECT_EQ(read(reader, evread::kPrevious).first, 2);

  std::uint32_t position = 3;
  vyr4xevent_struct e;
  EXPECT_EQ(reader.readevent(e, evread::kAt, position, at(2024, 3, 2), ""), 1);
  position = 2;
  EXPECT_EQ(reader.readevent(e, evread::kAt, position, at(2024, 3, 2), ""), 0);
  EXPECT_EQ(e.value1, 12u);
  EXPECT_EQ(reader.readevent(e, 9, position, 0, ""), 1);

  TVyr4xFahrtDB fresh(clock);
  fresh.fahrtdbinit(tmp.dir());
  EXPECT_EQ(read(fresh, evread::kNext).first, 1);
  EXPECT_EQ(read(fresh, evread::kLast), std::make_pair(0, 20u));
  EXPECT_EQ(read(fresh, evread::kPrevious), std::make_pair(0, 12u));
}

// A file made for a new month whose first events never reached it (the process stopped
// before the flush, or the write was torn) holds no last event: the file before it does.
TEST_F(EventTest, TheLastEventComesFromTheNewestFileWithAWholeRecord) {
  write(event(1, 1, 10, at(2024, 3, 30)));
  write(event(1, 1, 11, at(2024, 3, 31)));
  writeBytes(tmp.events("Vyr20Events202404.kvd"), "");
  writeBytes(tmp.events("Vyr20Events202405.kvd"), eventBytes(event(1, 1, 12, 0)).substr(0, 23));
  std::uint32_t position = 9;
  vyr4xevent_struct e;
  ASSERT_EQ(reader.readevent(e, evread::kLast, position, 0, ""), 0);
  EXPECT_EQ(e.value1, 11u);
  EXPECT_EQ(position, 1u);
  EXPECT_EQ(read(reader, evread::kNext).first, 1);  // waits at the torn record
  EXPECT_EQ(read(reader, evread::kPrevious), std::make_pair(0, 10u));
  // Once the events of the new month are there, the last one is theirs.
  write(event(1, 1, 20, at(2024, 4, 2)));
  EXPECT_EQ(read(reader, evread::kLast), std::make_pair(0, 20u));

  TempDir empty;
  writeBytes(empty.events("Vyr20Events202403.kvd"), "");
  writeBytes(empty.events("Vyr20Events202404.kvd"), "torn");
  TVyr4xFahrtDB none(clock);
  none.fahrtdbinit(empty.dir());
  EXPECT_EQ(read(none, evread::kLast).first, 1);
}

// Backwards, a file that a power cut emptied or tore to less than one event is stepped over as
// the last event steps over it: the events before it are still read, and the first file's
// event is the end.
TEST_F(EventTest, BackwardsStepsOverFilesWithoutAWholeEvent) {
  const struct {
    const char* what;
    std::string february;
    std::string march;
  } cases[] = {
      {"March emptied", "keep", ""},
      {"March torn to 10 bytes", "keep", eventBytes(event(1, 1, 0, 0)).substr(0, 10)},
      {"February and March emptied", "", ""},
      {"February torn, March emptied", eventBytes(event(1, 1, 0, 0)).substr(0, 23), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeBytes(dir.events("Vyr20Events202401.kvd"),
               eventBytes(event(1, 1, 10, at(2024, 1, 30))) +
                   eventBytes(event(1, 1, 11, at(2024, 1, 31))));
    writeBytes(dir.events("Vyr20Events202402.kvd"),
               c.february == "keep" ? eventBytes(event(1, 1, 20, at(2024, 2, 3))) : c.february);
    writeBytes(dir.events("Vyr20Events202403.kvd"), c.march);
    writeBytes(dir.events("Vyr20Events202404.kvd"), eventBytes(event(1, 1, 40, at(2024, 4, 2))));
    TVyr4xFahrtDB db(clock);
    db.fahrtdbinit(dir.dir());
    std::vector<std::uint32_t> seen;
    for (auto r = read(db, evread::kLast); r.first == 0 && seen.size() < 10;
         r = read(db, evread::kPrevious)) {
      seen.push_back(r.second);
    }
    const std::vector<std::uint32_t> expected = c.february == "keep"
                                                    ? std::vector<std::uint32_t>{40, 20, 11, 10}
                                                    : std::vector<std::uint32_t>{40, 11, 10};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(read(db, evread::kPrevious).first, 2);
  }
}

// An append lands on the 24-byte grid after a write that reached the file only in part.
TEST_F(EventTest, AnAppendCutsOffATornRecord) {
  const std::filesystem::path path = tmp.events("Vyr20Events202404.kvd");
  const vyr4xevent_struct first = event(1, 1, 1, at(2024, 4, 2));
  const vyr4xevent_struct torn = event(1, 1, 2, at(2024, 4, 2));
  const vyr4xevent_struct next = event(1, 1, 3, at(2024, 4, 2));
  write(first);
  appendBytes(path, eventBytes(torn).substr(0, 10));
  write(next);
  EXPECT_EQ(readBytes(path), eventBytes(first) + eventBytes(next));
  EXPECT_EQ(read(reader, evread::kLast), std::make_pair(0, 3u));
  EXPECT_EQ(read(reader, evread::kPrevious), std::make_pair(0, 1u));
}

TEST_F(EventTest, StrayNamesTakeNoPart) {
  write(event(1, 1, 10, at(2024, 3, 30)));
  writeBytes(tmp.events("Vyr20Events202403_new.kvd"), eventBytes(event(1, 1, 99, 0)));
  writeBytes(tmp.events("Vyr20Events2024xx.kvd"), eventBytes(event(1, 1, 98, 0)));
  writeBytes(tmp.events("Vyr20Events20240.kvd"), eventBytes(event(1, 1, 97, 0)));
  EXPECT_EQ(read(reader, evread::kLast), std::make_pair(0, 10u));
  std::string name;
  EXPECT_EQ(reader.findevent(0, evfind::kLast, name), 0);
  EXPECT_EQ(name, tmp.events("Vyr20Events202403.kvd").string());
  EXPECT_EQ(reader.findevent(0, evfind::kAfter, name), 1);
  EXPECT_EQ(reader.findevent(at(2024, 3, 5), evfind::kOfTime, name), 0);
  EXPECT_EQ(reader.findevent(at(2024, 2, 5), evfind::kOfTime, name), 1);
  TVyr4xFahrtDB none(clock);
  none.fahrtdbinit((tmp.path() / "nobody").string() + "/");
  EXPECT_EQ(none.findevent(0, evfind::kFirst, name), 4);
}

TEST_F(EventTest, DamagedRecordsAreSteppedOver) {
  const double march = at(2024, 3, 3);
  std::string bad = eventBytes(event(1, 1, 2, march));
  bad[3] = static_cast<char>(bad[3] ^ 0x55);
  writeBytes(tmp.events("Vyr20Events202403.kvd"),
             eventBytes(event(1, 1, 1, march)) + bad + eventBytes(event(1, 1, 3, march)) + bad);
  EXPECT_EQ(read(reader, evread::kFirst), std::make_pair(0, 1u));
  EXPECT_EQ(read(reader, evread::kNext), std::make_pair(0, 3u));
  // A damaged last record of the newest file is waited at.
  std::uint32_t position = 77;
  vyr4xevent_struct e;
  EXPECT_EQ(reader.readevent(e, evread::kNext, position, 0, ""), 1);
  EXPECT_EQ(position, 2u);
  // Once a later file exists it is stepped over too.
  write(event(1, 1, 4, at(2024, 4, 1)));
  EXPECT_EQ(read(reader, evread::kNext), std::make_pair(0, 4u));
  EXPECT_EQ(read(reader, evread::kPrevious), std::make_pair(0, 3u));
  EXPECT_EQ(read(reader, evread::kPrevious), std::make_pair(0, 1u));
  // Mode 2 at a damaged record: no event, the position of the last one read.
  position = 1;
  EXPECT_EQ(reader.readevent(e, evread::kAt, position, march, ""), 1);
  EXPECT_EQ(position, 0u);
}

// Zeros that a power cut left for a file's tail (its size reached the disk, its data did not)
// are no events, also where they begin inside an event whose checksum they leave fitting (the
// time is not in it): the last event is the one before them, a reader steps over them, and the
// start-up check cuts them off the newest file.
TEST_F(EventTest, ZerosAPowerCutLeftAreNoEvents) {
  const double march = at(2024, 3, 3);
  const std::string two = eventBytes(event(1, 1, 1, march)) + eventBytes(event(1, 1, 2, march));
  const struct {
    const char* what;
    std::string tail;
  } cases[] = {
      {"two events of zeros", std::string(2 * 24, '\0')},
      {"zeros from the middle of an event on",
       eventBytes(event(1, 1, 3, march)).substr(0, 14) + std::string(10 + 24, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::filesystem::path path = dir.events("Vyr20Events202403.kvd");
    writeBytes(path, two + c.tail);
    writeBytes(dir.events("Vyr20Events202404.kvd"), "");  // emptied too
    TVyr4xFahrtDB db(clock);
    db.fahrtdbinit(dir.dir());
    EXPECT_EQ(read(db, evread::kLast), std::make_pair(0, 2u));
    EXPECT_NE(read(db, evread::kNext).first, 0);  // nothing after it
    std::filesystem::remove(dir.events("Vyr20Events202404.kvd"));
    EXPECT_EQ(db.eventfilehealth(), 0);
    EXPECT_EQ(readBytes(path), two);
  }
}

TEST_F(EventTest, ReaderFollowsAFileReplacedByARepair) {
  const std::string path = tmp.events("Vyr20Events202404.kvd").string();
  writeBytes(path, eventBytes(event(1, 1, 1, at(2024, 4, 2))));
  EXPECT_EQ(read(reader, evread::kLast), std::make_pair(0, 1u));
  EXPECT_EQ(read(reader, evread::kNext).first, 2);
  writeBytes(path + ".tmp", eventBytes(event(1, 1, 1, at(2024, 4, 2))) +
                                eventBytes(event(1, 1, 2, at(2024, 4, 2))));
  std::filesystem::rename(path + ".tmp", path);
  EXPECT_EQ(read(reader, evread::kNext), std::make_pair(0, 2u));
}

// The file being read is removed (a site's clean-up by age) after its last event was read: the
// reader goes on in the first file named after it, once one is there; a file named before it is
// no place to go on.
TEST_F(EventTest, ReaderGoesOnAfterTheFileItReadsIsRemoved) {
  write(event(1, 1, 10, at(2024, 3, 30)));
  EXPECT_EQ(read(reader, evread::kFirst), std::make_pair(0, 10u));
  EXPECT_EQ(read(reader, evread::kNext).first, 2);
  std::filesystem::remove(tmp.events("Vyr20Events202403.kvd"));
  writeBytes(tmp.events("Vyr20Events202402.kvd"), eventBytes(event(1, 1, 5, at(2024, 2, 2))));
  EXPECT_NE(read(reader, evread::kNext).first, 0);
  writeBytes(tmp.events("Vyr20Events202404.kvd"), eventBytes(event(1, 1, 20, at(2024, 4, 2))) +
                                                      eventBytes(event(1, 1, 21, at(2024, 4, 2))));
  EXPECT_EQ(read(reader, evread::kNext), std::make_pair(0, 20u));
  EXPECT_EQ(read(reader, evread::kNext), std::make_pair(0, 21u));
  EXPECT_EQ(read(reader, evread::kNext).first, 2);
}

// The month's file is removed (by age) while the writer appends to it and a reader reads it:
// the next events go into the file made anew under its name, and the reader reads it from its
// start.
TEST_F(EventTest, AFileRemovedWhileAppendedToIsMadeAnew) {
  write(event(1, 1, 10, at(2024, 4, 2)));
  EXPECT_EQ(read(reader, evread::kFirst), std::make_pair(0, 10u));
  std::filesystem::remove(tmp.events("Vyr20Events202404.kvd"));
  write(event(1, 1, 11, at(2024, 4, 3)));
  write(event(1, 1, 12, at(2024, 4, 3)));
  EXPECT_EQ(readBytes(tmp.events("Vyr20Events202404.kvd")),
            eventBytes(event(1, 1, 11, at(2024, 4, 3))) +
                eventBytes(event(1, 1, 12, at(2024, 4, 3))));
  EXPECT_EQ(read(reader, evread::kNext), std::make_pair(0, 11u));
  EXPECT_EQ(read(reader, evread::kNext), std::make_pair(0, 12u));
}

TEST_F(EventTest, WriteFailsWhenTheFolderCannotBeMade) {
  writeBytes(tmp.path() / "Event-Data", "a file, not a folder");
  EXPECT_EQ(writer.writeevent(event(1, 1, 1, at(2024, 4, 2))), 1);
  EXPECT_EQ(writer.openwriteevent(at(2024, 4, 2)), 1);
  EXPECT_EQ(writer.eventWriteError(),
            tmp.events("Vyr20Events202404.kvd").string() + ": Not a directory");
}

// A write that the disk cuts short keeps the events it did not store, in order, for the next
// flush: none is lost and none written twice. Meanwhile an event of the next month waits.
TEST_F(EventTest, AWriteCutShortKeepsWhatItDidNotStore) {
  for (std::uint32_t i = 0; i < 10; ++i) {
    ASSERT_EQ(writer.writeevent(event(1, 1, i, at(2024, 4, 2))), 0);
  }
  const std::filesystem::path april = tmp.events("Vyr20Events202404.kvd");
  {
    test::NoDiskSpace full(4 * 24 + 10);
    EXPECT_EQ(writer.flushevents(), 1);
    EXPECT_EQ(std::filesystem::file_size(april), 4u * 24);  // the torn fifth is cut off
    EXPECT_EQ(writer.eventWriteError(), april.string() + ": File too large");
    clock.setNow(at(2024, 5, 1, 12));
    EXPECT_EQ(writer.writeevent(event(1, 1, 99, at(2024, 5, 1))), 1);  // not taken
    EXPECT_EQ(writer.flushevents(), 1);
  }
  EXPECT_EQ(read(reader, evread::kLast), std::make_pair(0, 3u));
  EXPECT_EQ(writer.writeevent(event(1, 1, 99, at(2024, 5, 1))), 0);  // April's went first
  EXPECT_EQ(writer.flushevents(), 0);
  EXPECT_EQ(writer.eventWriteError(), "");
  ASSERT_EQ(std::filesystem::file_size(april), 10u * 24);
  std::uint32_t position = 0;
  for (std::uint32_t i = 0; i < 10; ++i) {
    vyr4xevent_struct e;
    ASSERT_EQ(reader.readevent(e, evread::kAt, position = i, 0, april.string()), 0);
    EXPECT_EQ(e.value1, i);
  }
  EXPECT_EQ(std::filesystem::file_size(tmp.events("Vyr20Events202405.kvd")), 24u);
}

TEST_F(EventTest, CountsTheMonthsFromTheDayOfTheFirst) {
  const std::string three(72, 'x');
  for (const char* name :
       {"Vyr20Events202310.kvd", "Vyr20Events202311.kvd", "Vyr20Events202312.kvd",
        "Vyr20Events202401.kvd", "Vyr20Events202402.kvd", "Vyr20Events202403.kvd"}) {
    writeBytes(tmp.events(name), three + "torn");
  }
  EXPECT_EQ(reader.geteventcount(at(2023, 11, 15), at(2024, 2, 20)), 12u);
  EXPECT_EQ(reader.geteventcount(at(2024, 1, 31), at(2024, 12, 31)), 3u);
  // The month of the first date counts even when that date lies after the end.
  EXPECT_EQ(reader.geteventcount(at(2024, 3, 15), at(2024, 3, 1)), 3u);
}

}  // namespace
}  // namespace vyr4
