// The event scanner's state machine over real event files and histories: where it starts and
// resumes, codes disabled until a restart, a restart after closing copies, another customer.
#include "server/can/eventscan/event_scan_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "eventscan_fixtures.h"
#include "lib/history/event_record.h"
#include "tests/fixtures/history_records.h"

namespace vyr4 {
namespace {

using namespace eventscan_test;
namespace fs = std::filesystem;

const double kT = later(0);
// One scanner's store, tracker and engine.
struct Scanner {
  Scanner() : tracker(store), engine(store, tracker) {}
  // Turns until the scan follows and has nothing more (at most `limit`).
  void catchUp(const Folder& folder, bool restart = true, int limit = 20) {
    for (int i = 0; i < limit; ++i) {
      const bool following = !(restart && i == 0) && engine.scanState() == 3;
      const EventScanEngine::Turn turn = engine.ScanEvents(restart && i == 0, folder.dir());
      if (following && turn.events == 0) return;
    }
  }
  TVyr4xFahrtDB store;
  TransportTracker tracker;
  EventScanEngine engine;
};

// Transports ended by code 23, each one record.
std::vector<vyr4xevent_struct> ends(std::uint32_t first, std::uint32_t count, int seconds) {
  std::vector<vyr4xevent_struct> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    out.push_back(
        event(23, 0x0301, 0x01000000 + first + i, 0, 0, later(seconds + static_cast<int>(i))));
  }
  return out;
}

// A tag read names no recording: its frame, written into a later recording while the clock
// stood behind, is looked for in the later ones. A turn looks into so many and ends there; the
// next turn applies the tag read first, with no bound, so nothing is skipped.
TEST(EventScanEngine, ALookIntoLaterRecordingsEndsATurnAndGoesOnInTheNext) {
  Folder folder;
  const std::string tag("\x01\x02\x03\x04\x05\x06", 6);
  Block a;
  a.text = std::string("\x0A\x30P\x06", 4) + tag;
  const std::uint32_t at = folder.recordBlock(a, kT);
  for (int h = 1; h <= 8; ++h) {
    Block other;
    other.tan = 0x01100000u + static_cast<std::uint32_t>(h);
    folder.recordBlock(other, kT + h / 24.0);
  }
  const double read = kT + 60.0 / 86400;
  const std::uint32_t tagAt = folder.recordTag(tag, read, 0, kT + 5.0 / 24);
  // Record 0 is another transport's (the tags of record 0 are not watched).
  folder.writeEvents({event(23, 0x0301, 0x01000099, 0, 0, kT), event(16, 0x0301, 0, 0, at, kT),
                      event(9, 0x0300, 0, 0, tagAt, read)});
  TVyr4xFahrtDB store;
  TransportTracker tracker(store);
  EventScanEngine engine(store, tracker, 2);
  engine.ScanEvents(true, folder.dir());
  ASSERT_EQ(engine.ScanEvents(false, folder.dir()).events, 1u);
  EventScanEngine::Turn turn = engine.ScanEvents(false, folder.dir());
  EXPECT_TRUE(turn.capped);
  EXPECT_FALSE(turn.held);
  EXPECT_EQ(turn.events, 1u);  // the block
  ASSERT_EQ(recordCount(folder), 2u);
  EXPECT_EQ(recordAt(store, 1).flags & trflag::kIdentified, 0);
  turn = engine.ScanEvents(false, folder.dir());
  EXPECT_EQ(turn.events, 1u);
  EXPECT_EQ(recordAt(store, 1).flags, trflag::kIdentified | trflag::kClosed);
  EXPECT_EQ(tracker.activeCount(), 0u);
}

TEST(EventScanEngine, WaitsForAFirstEventFile) {
  Folder folder;
  Scanner scanner;
  scanner.engine.ScanEvents(true, folder.dir());
  EXPECT_EQ(scanner.engine.scanState(), 1);
  scanner.engine.ScanEvents(false, folder.dir());
  EXPECT_EQ(scanner.engine.scanState(), 1);
  folder.writeEvents(ends(1, 3, 0));
  scanner.catchUp(folder, false);
  EXPECT_EQ(scanner.engine.scanState(), 3);
  EXPECT_EQ(recordCount(folder), 3u);
  EXPECT_EQ(recordAt(scanner.store, 2).eventPos, 2u);
}

TEST(EventScanEngine, ResumesAfterTheEventOfTheNewestRecord) {
  Folder folder;
  folder.writeEvents(ends(1, 3, 0));
  {
    Scanner first;
    first.catchUp(folder);
  }
  folder.writeEvents(ends(10, 2, 10));
  Scanner again;
  again.catchUp(folder);
  EXPECT_EQ(recordCount(folder), 5u);
  EXPECT_EQ(recordAt(again.store, 4).tan, 0x0100000Bu);
  EXPECT_TRUE(historySound(folder));
}

// Copies (code 23 of a known TAN) carry the older event of the record they copy: the resume
// point is still the newest event, so nothing is applied twice.
TEST(EventScanEngine, ARestartAfterCopiesAppendsNothingTwice) {
  Folder folder;
  std::vector<vyr4xevent_struct> events = ends(1, 2, 0);
  events.push_back(event(23, 0x0301, 0x01000001, 0, 0, later(5)));  // copy of record 0
  folder.writeEvents(events);
  {
    Scanner first;
    first.catchUp(folder);
  }
  ASSERT_EQ(recordCount(folder), 3u);
  Scanner again;
  again.catchUp(folder);
  EXPECT_EQ(recordCount(folder), 3u);
}

// Appends events, checksums set, to the event file `name`, whatever their months.
void appendEventsTo(const Folder& folder, const char* name,
                    const std::vector<vyr4xevent_struct>& events) {
  std::ofstream out(folder.path() / "Event-Data" / name, std::ios::binary | std::ios::app);
  for (vyr4xevent_struct e : events) {
    e.checksum = calcchecksum(e);
    const EventBytes bytes = toBytes(e);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_TRUE(out.flush());
}

// The history's events are on no file any more: a file that took the place of theirs by name
// (events of other transports at the same positions) or a later month's file holds nothing
// applied before, and the scan applies every event from the first. So do the files named before
// theirs that the writer went on in while the clock stood behind (every later file gone): the
// clock's month's from its first event, an earlier month's file applied before after its last
// event a record names, however far back in the history that record stands.
// (A file being derived again holds the same events at the same places: DamagedFilesAtStartUp.)
TEST(EventScanEngine, AFileInThePlaceOfTheAppliedOnesIsAppliedWhole) {
  const std::vector<vyr4xevent_struct> february = {
      event(23, 0x0301, 0x01002000, 0, 0, at(2024, 2, 20, 10)),
      event(23, 0x0301, 0x01002001, 0, 0, at(2024, 2, 20, 11))};
  struct Case {
    const char* name;
    std::vector<vyr4xevent_struct> events;
    const char* file;                        // the file they go into; null: their month's
    std::vector<vyr4xevent_struct> earlier;  // February's file, applied first
    std::uint32_t march;                     // March's events, applied after it
  } cases[] = {
      {"same month, other events", ends(0x20, 3, 100), nullptr, {}, 2},
      {"a later month", {event(23, 0x0301, 0x01000020, 0, 0, at(2024, 4, 2, 10))}, nullptr, {}, 2},
      {"the clock's month, years before", ends(0x20, 3, 100), "Vyr20Events200112.kvd", {}, 2},
      {"an earlier month's file", ends(0x3000, 3, 5000), "Vyr20Events202402.kvd", february,
       EventScanEngine::kResumeWindow + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    folder.writeEvents(ends(1, c.march, 0));
    if (!c.earlier.empty()) appendEventsTo(folder, "Vyr20Events202402.kvd", c.earlier);
    {
      Scanner first;
      first.catchUp(folder);
    }
    ASSERT_EQ(recordCount(folder), c.march + c.earlier.size());
    fs::remove(folder.path() / "Event-Data" / "Vyr20Events202403.kvd");
    if (c.file == nullptr) {
      folder.writeEvents(c.events);
    } else {
      appendEventsTo(folder, c.file, c.events);
    }
    Scanner again;
    again.engine.ScanEvents(true, folder.dir());
    EXPECT_EQ(again.engine.scanState(), 2);  // the resume point to be confirmed
    again.engine.ScanEvents(false, folder.dir());
    EXPECT_EQ(again.engine.scanState(), 1);
    again.catchUp(folder, false);
    EXPECT_EQ(again.engine.scanState(), 3);
    EXPECT_EQ(recordCount(folder), c.march + c.earlier.size() + c.events.size());
    EXPECT_TRUE(historySound(folder));
  }
}

// Transports across a month's end (five in March, five in April), each a recorded block and
// the events of its start, arrival and end, applied once by a first scanner.
struct MonthEnd {
  MonthEnd() {
    for (int i = 0; i < 10; ++i) {
      Block block;
      block.tan = 0x01000050 + static_cast<std::uint32_t>(i);
      const double t = (i < 5 ? at(2024, 3, 31, 23, 50) : at(2024, 4, 1, 0, 0)) + (i % 5) / 1440.0;
      const std::uint32_t recorded = folder.recordBlock(block, t);
      std::vector<vyr4xevent_struct>& month = i < 5 ? march : april;
      month.push_back(event(16, 0x0301, recorded, 0, recorded, t));
      month.push_back(event(18, 0x0301, block.tan, 0, 0, t + 1 / 86400.0));
      month.push_back(event(4, 0x0301, block.tan, 0, 0, t + 2 / 86400.0));
      tans.push_back(block.tan);
    }
    folder.writeEvents(march);
    folder.writeEvents(april);
    Scanner first;
    first.catchUp(folder);
  }
  fs::path file(const char* name) const { return folder.path() / "Event-Data" / name; }
  Folder folder;
  std::vector<vyr4xevent_struct> march;
  std::vector<vyr4xevent_struct> april;
  std::vector<std::uint32_t> tans;
};

// Each transport of the site has one record in the history, closed with its arrival.
void expectEachOnceWithItsArrival(const MonthEnd& site) {
  const auto records = test::HistoryByTan(site.folder.dir());
  EXPECT_EQ(records.size(), site.tans.size());
  for (std::uint32_t tan : site.tans) {
    EXPECT_EQ(records.count(tan), 1u) << std::hex << tan;
    const auto found = records.find(tan);
    if (found == records.end()) continue;
    EXPECT_EQ(found->second.flags, trflag::kClosed | trflag::kArrived) << std::hex << tan;
  }
  EXPECT_TRUE(historySound(site.folder));
}

// Events lost from the event files (a power cut after the month's end, a file set aside) are
// derived again from the recordings, after the last event still stored: into whichever file
// and at whichever index, at once or long after the scan started again (the event folder
// full). Each transport stays in the history once, with its arrival; what the history lost
// with its own tail comes back once.
TEST(EventScanEngine, EventsDerivedAgainAreAppliedOnce) {
  // Turns the scan takes before the events are derived again: 6000 are 90 s of 15 ms turns.
  constexpr int kNinetySeconds = 6000;
  struct Case {
    const char* name;
    std::uint64_t marchKept;    // events March keeps (its tail is lost)
    bool aprilRemoved;          // April's file set aside whole; else left empty
    std::uint32_t historyKept;  // records the history keeps
    int turnsBefore;            // turns before the lost events are derived again
  } cases[] = {
      {"power cut after the month's end, April's file empty", 9, false, 10, 0},
      {"the same, derived again after 90 s", 9, false, 10, kNinetySeconds},
      {"the same, the history's tail lost too", 9, false, 8, 0},
      {"April's file set aside, derived again after 90 s", 15, true, 10, kNinetySeconds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonthEnd site;
    fs::resize_file(site.file("Vyr20Events202403.kvd"), c.marchKept * kEventSize);
    if (c.aprilRemoved) {
      fs::remove(site.file("Vyr20Events202404.kvd"));
    } else {
      fs::resize_file(site.file("Vyr20Events202404.kvd"), 0);
    }
    fs::resize_file(site.folder.path() / "JobHist40.kvd", c.historyKept * kTransportSize);
    // What the CAN scanner derives again: March's lost tail (into April's file while that
    // exists, the newest), then April's events.
    std::vector<vyr4xevent_struct> again(site.march.begin() + c.marchKept, site.march.end());
    again.insert(again.end(), site.april.begin(), site.april.end());
    Scanner scanner;
    if (c.turnsBefore == 0) site.folder.writeEvents(again);
    scanner.engine.ScanEvents(true, site.folder.dir());
    for (int turn = 0; turn < c.turnsBefore; ++turn) {
      scanner.engine.ScanEvents(false, site.folder.dir());
    }
    if (c.turnsBefore != 0) site.folder.writeEvents(again);
    scanner.catchUp(site.folder, false);
    expectEachOnceWithItsArrival(site);
  }
}

// The history lost its tail while the event files kept theirs; the CAN scanner, whose resume
// found the recordings cut back too, derives the events from further back again, behind those
// still stored. The scan applies the stored ones (the history's lost records come back) and
// then their copies: each transport stays in the history once.
TEST(EventScanEngine, EventsDerivedAgainBehindTheStoredOnesAreAppliedOnce) {
  MonthEnd site;
  fs::resize_file(site.folder.path() / "JobHist40.kvd", 4 * kTransportSize);
  std::vector<vyr4xevent_struct> again(site.march.begin() + 9, site.march.end());
  again.insert(again.end(), site.april.begin(), site.april.end());
  site.folder.writeEvents(again);  // into April's file, the newest
  Scanner scanner;
  scanner.catchUp(site.folder);
  expectEachOnceWithItsArrival(site);
}

// The history's newest records as a power cut left them where no repair could cut them (its
// rename lost, a full disk): all zeros, or zeros from inside a record on. A start steps back over
// them to the newest sound record: the transports they held are applied again, once, with their
// arrivals, and none before them twice.
TEST(EventScanEngine, AStartStepsOverZeroedRecordsAtTheEndOfTheHistory) {
  struct Case {
    const char* name;
    std::size_t zeroFrom;  // byte of the history from which on it is zero
  };
  const Case cases[] = {{"whole records", 7 * kTransportSize},
                        {"from inside a record", 6 * kTransportSize + 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonthEnd site;
    const fs::path history = site.folder.path() / "JobHist40.kvd";
    const std::size_t size = fs::file_size(history);
    {
      std::fstream file(history, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(c.zeroFrom));
      const std::string zeros(size - c.zeroFrom, '\0');
      file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    Scanner again;
    again.catchUp(site.folder);
    std::map<std::uint32_t, std::vector<TransportFields>> records;  // those naming a transport
    std::ifstream in(history, std::ios::binary);
    TransportBytes raw;
    for (std::uint32_t n = 0; in.read(reinterpret_cast<char*>(raw.data()), raw.size()); ++n) {
      if (!transportAt(raw, n)) continue;
      TransportFields r;
      fromBytes(raw, r);
      records[r.tan].push_back(r);
    }
    EXPECT_EQ(records.size(), site.tans.size());
    for (std::uint32_t tan : site.tans) {
      ASSERT_EQ(records[tan].size(), 1u) << std::hex << tan;
      EXPECT_EQ(records[tan][0].flags, trflag::kClosed | trflag::kArrived) << std::hex << tan;
    }
  }
}

// An earlier month's file without a whole first event (emptied or torn by a power cut) holds no
// scan that starts from the first event: the events of the later file are applied.
TEST(EventScanEngine, AnEmptyOrTornEarlierFileHoldsNoScan) {
  struct Case {
    const char* name;
    std::string bytes;  // February's file
  } cases[] = {
      {"empty", ""},
      {"torn", std::string(10, '\x5a')},
      {"a damaged first event", std::string(3, '\x5a') + std::string(kEventSize - 3, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    folder.writeEvents(ends(1, 3, 0));
    std::ofstream(folder.path() / "Event-Data" / "Vyr20Events202402.kvd", std::ios::binary)
        << c.bytes;
    Scanner scanner;
    scanner.catchUp(folder);
    EXPECT_EQ(scanner.engine.scanState(), 3);
    EXPECT_EQ(recordCount(folder), 3u);
  }
}

TEST(EventScanEngine, UnknownCodesAreSkippedUntilTheNextStart) {
  Folder folder;
  folder.writeEvents({event(0, 0x0301, 1, 0, 0, later(0)), event(0, 0x0301, 1, 0, 0, later(1))});
  Scanner scanner;
  scanner.catchUp(folder);
  EXPECT_FALSE(scanner.engine.codeEnabled(0));
  scanner.engine.ScanEvents(true, folder.dir());
  EXPECT_TRUE(scanner.engine.codeEnabled(0));
  // Codes up to 255 are safe to hold in a file.
  folder.writeEvents({event(200, 0x0301, 1, 0, 0, later(2))});
  scanner.catchUp(folder, false);
  EXPECT_FALSE(scanner.engine.codeEnabled(200));
}

TEST(EventScanEngine, AnotherCustomerStartsWithNothingUnderWay) {
  Folder first;
  Folder second;
  Scanner scanner;
  xtransport40 r;
  r.tan = 0x01000005;
  r.station = 0x0301;
  scanner.store.fahrtdbinit(first.dir());
  ASSERT_EQ(scanner.store.writefahrt(r), 0);
  scanner.engine.ScanEvents(true, first.dir());
  EXPECT_EQ(scanner.tracker.activeCount(), 1u);  // left open: under way
  scanner.engine.ScanEvents(true, second.dir());
  EXPECT_EQ(scanner.tracker.activeCount(), 0u);
}

// Transports under way whose records are gone from the history (removed or repaired while the
// scan stood) are dropped at the scan start; the others stay under way.
TEST(EventScanEngine, ARestartDropsTransportsNoLongerOnFile) {
  Folder folder;
  Scanner scanner;
  scanner.engine.ScanEvents(true, folder.dir());
  for (std::uint32_t tan : {0x01000001u, 0x01000002u, 0x01000003u}) {
    xtransport40 r;
    r.tan = tan;
    r.station = 0x0301;
    r.flags = trflag::kClosed;
    ASSERT_EQ(scanner.store.writefahrt(r), 0);
    scanner.tracker.AddActive(r);
  }
  fs::resize_file(folder.path() / "JobHist40.kvd", 2 * 128);
  scanner.engine.ScanEvents(true, folder.dir());
  ASSERT_EQ(scanner.tracker.activeCount(), 2u);
  EXPECT_EQ(scanner.tracker.entry(0).tan, 0x01000001u);
  EXPECT_EQ(scanner.tracker.entry(1).tan, 0x01000002u);
  fs::remove(folder.path() / "JobHist40.kvd");
  scanner.store.closeall();  // as the stopped thread does
  scanner.engine.ScanEvents(true, folder.dir());
  EXPECT_EQ(scanner.tracker.activeCount(), 0u);
}

// A start (after a kill or a stop of the process) follows the records left open as transports
// under way, so their arrivals and ends after the resume point reach them, also when the clock
// was stepped days ahead since their start. Closing copies and transports left open while the
// history went on more than two days (their ends never came) are closed as before, and 0x8000
// goes from every closed record.
TEST(EventScanEngine, AStartFollowsTheTransportsUnderWayAgain) {
  Folder folder;
  folder.writeEvents({event(26, 0x0301, 1, 0, 0, kT), event(4, 0x0301, 0x0100000A, 0, 0, later(30)),
                      event(18, 0x0301, 0x0100000E, 0, 0, later(31)),
                      event(4, 0x0301, 0x0100000E, 0, 0, later(32)),
                      event(18, 0x0301, 0x0100000C, 0, 0, later(33)),
                      event(4, 0x0301, 0x0100000C, 0, 0, later(34))});
  struct Case {
    std::uint32_t tan;
    std::uint16_t flags;
    double lastTime;
    std::uint16_t after;
  } cases[] = {
      {0x0100000F, trflag::kActive, later(10),  // two days of traffic came after it
       trflag::kClosed | trflag::kClosedNoArrival},
      {0x0100000A, trflag::kActive | trflag::kArrived, later(10),
       trflag::kClosed | trflag::kArrived},
      {0x0100000B, trflag::kMarked, later(10),  // a closing copy
       trflag::kMarked | trflag::kClosed | trflag::kClosedNoArrival},
      {0x0100000C, trflag::kActive, later(10) - 3,  // started before the clock went 3 days ahead
       trflag::kClosed | trflag::kArrived},
      {0x0100000D, trflag::kActive | trflag::kClosed, later(10), trflag::kClosed},
      {0x0100000E, 0, later(20), trflag::kClosed | trflag::kArrived},
  };
  constexpr int kTraffic = 100;  // 50 hours
  std::vector<std::uint32_t> at;
  {
    TVyr4xFahrtDB writer;
    writer.fahrtdbinit(folder.dir());
    for (const Case& c : cases) {
      xtransport40 r;
      r.tan = c.tan;
      r.flags = c.flags;
      r.station = r.origin = 0x0301;
      r.carrierId = 0xFFFFFFFF;
      r.eventTime = kT;
      r.lastTime = c.lastTime;
      ASSERT_EQ(writer.writefahrt(r), 0);
      at.push_back(r.recNo);
      // Transports that came and went after the left-over one, one each half hour.
      for (int n = 1; at.size() == 1 && n <= kTraffic; ++n) {
        xtransport40 done;
        done.flags = trflag::kClosed | trflag::kArrived;
        done.carrierId = 0xFFFFFFFF;
        done.eventTime = later(n * 1800);
        ASSERT_EQ(writer.writefahrt(done), 0);
      }
    }
  }
  Scanner scanner;
  scanner.engine.ScanEvents(true, folder.dir());
  EXPECT_EQ(scanner.tracker.activeCount(), 3u);
  scanner.catchUp(folder, false);
  EXPECT_EQ(scanner.tracker.activeCount(), 0u);
  ASSERT_EQ(recordCount(folder), std::size(cases) + kTraffic);
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    EXPECT_EQ(recordAt(scanner.store, at[n]).flags, cases[n].after) << std::hex << cases[n].tan;
  }
}

TEST(EventScanEngine, AFullTurnIsCappedAndAStopEndsATurnEarly) {
  Folder folder;
  std::vector<vyr4xevent_struct> events;
  for (int i = 0; i < 10005; ++i) events.push_back(event(26, 0x0301, 1, 0, 0, later(i / 100)));
  folder.writeEvents(events);
  Scanner scanner;
  scanner.engine.ScanEvents(true, folder.dir());
  scanner.engine.ScanEvents(false, folder.dir());  // the first event
  const EventScanEngine::Turn turn = scanner.engine.ScanEvents(false, folder.dir());
  EXPECT_TRUE(turn.capped);
  EXPECT_EQ(turn.events, EventScanEngine::kMaxEvents);
  // A stop request ends a turn between two events.
  int allowed = 1;
  EXPECT_EQ(scanner.engine.ScanEvents(false, folder.dir(), [&] { return allowed-- > 0; }).events,
            1u);
  EXPECT_EQ(scanner.engine.ScanEvents(false, folder.dir()).events, 3u);
}

// Event times go back (end of daylight-saving time, a clock step): the resume point is the
// event's position, so neither restart applies an event twice.
TEST(EventScanEngine, TimesGoingBackInOneFileResumeByPosition) {
  Folder folder;
  Block a;
  a.tan = 0x01000031;
  Block b;
  b.tan = 0x01000032;
  const double ten50 = at(2024, 3, 5, 10, 50);
  const double ten10 = at(2024, 3, 5, 10, 10);
  const std::uint32_t atA = folder.recordBlock(a, ten50);
  const std::uint32_t atB = folder.recordBlock(b, ten10);
  folder.writeEvents({event(16, 0x0301, 0, 0, atA, ten50), event(16, 0x0301, 0, 0, atB, ten10)});
  {
    Scanner first;
    first.catchUp(folder);
  }
  ASSERT_EQ(recordCount(folder), 2u);
  for (int restart = 0; restart < 2; ++restart) {
    Scanner again;
    again.catchUp(folder);
    EXPECT_EQ(recordCount(folder), 2u) << restart;
  }
}

// A close command naming a record beyond the end is an event like any other: the scanner,
// the history's only writer, never waits for the file to grow.
TEST(EventScanEngine, CloseCommandsBeyondTheEndDoNotWait) {
  Folder folder;
  std::vector<vyr4xevent_struct> events = ends(1, 1, 0);
  for (int i = 0; i < 20; ++i) {
    events.push_back(event(i % 2 == 0 ? 27 : 33, 0x0301, 0x01000001, 1000 + i, 0, later(1)));
  }
  folder.writeEvents(events);
  Scanner scanner;
  int pauses = 0;
  scanner.store.setPause([&](std::uint32_t) { ++pauses; });
  scanner.catchUp(folder);
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(recordCount(folder), 1u);
}

// An append that fails (here: a torn history) reaches the tracker as nothing: the event is
// held and applied again once the history can be written, under its real record number.
TEST(EventScanEngine, AFailedAppendIsHeldAndAppliedAgain) {
  Folder folder;
  folder.writeEvents(ends(1, 1, 0));
  Block block;
  block.tan = 0x01000040;
  const std::uint32_t at = folder.recordBlock(block, later(2));
  Scanner scanner;
  scanner.catchUp(folder);
  ASSERT_EQ(recordCount(folder), 1u);
  const fs::path history = folder.path() / "JobHist40.kvd";
  fs::resize_file(history, 128 + 10);
  folder.writeEvents({event(16, 0x0301, 0, 0, at, later(2)), ends(2, 1, 3).front()});
  const EventScanEngine::Turn held = scanner.engine.ScanEvents(false, folder.dir());
  EXPECT_TRUE(held.held);
  EXPECT_EQ(scanner.tracker.activeCount(), 0u);
  EXPECT_TRUE(scanner.engine.ScanEvents(false, folder.dir()).held);  // still torn
  fs::resize_file(history, 128);
  scanner.catchUp(folder, false);
  ASSERT_EQ(recordCount(folder), 3u);
  EXPECT_EQ(recordAt(scanner.store, 1).tan, 0x01000040u);
  EXPECT_EQ(recordAt(scanner.store, 2).tan, 0x01000002u);
  ASSERT_EQ(scanner.tracker.activeCount(), 1u);
  EXPECT_EQ(scanner.tracker.entry(0).recNo, 1u);
  EXPECT_TRUE(historySound(folder));
}

// A block that names no carrier (a block '2' may) leaves the transport its carrier: a later
// transport of that carrier closes it with one closing copy, also when the server started
// again in between and rebuilt its carrier table from the records on file.
TEST(EventScanEngine, ABlockWithoutACarrierLeavesItSoTheNextTransportOfItClosesItOnce) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "a start in between" : "one run");
    Folder folder;
    Block a;
    a.tan = 0x0100000A;
    a.carrier = 17;
    Block update = a;
    update.carrier = 0xFFFFFFFF;
    Block b;
    b.tan = 0x0100000B;
    b.carrier = 17;
    std::vector<vyr4xevent_struct> before = ends(1, 1, 0);  // record 0: the history before
    before.push_back(event(16, 0x0301, 0, 0, folder.recordBlock(a, later(10)), later(10)));
    before.push_back(event(17, 0x0301, 0, 0, folder.recordBlock(update, later(20)), later(20)));
    folder.writeEvents(before);
    auto scanner = std::make_unique<Scanner>();
    scanner->catchUp(folder);
    folder.writeEvents({event(16, 0x0301, 0, 0, folder.recordBlock(b, later(30)), later(30)),
                        event(18, 0x0301, a.tan, 0, 0, later(40)),
                        event(4, 0x0301, a.tan, 0, 0, later(41))});
    if (restart) scanner = std::make_unique<Scanner>();
    scanner->catchUp(folder, restart);
    ASSERT_EQ(recordCount(folder), 4u);
    const xtransport40 own = recordAt(scanner->store, 1);
    EXPECT_EQ(own.carrierId, 17u);
    EXPECT_EQ(own.flags, trflag::kClosed | trflag::kArrived);
    const xtransport40 copy = recordAt(scanner->store, 3);
    EXPECT_EQ(copy.tan, a.tan);
    EXPECT_EQ(copy.flags & trflag::kMarked, trflag::kMarked);
    EXPECT_EQ(recordAt(scanner->store, 2).tan, b.tan);
  }
}

}  // namespace
}  // namespace vyr4
