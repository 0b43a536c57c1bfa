// The event scanner's state machine over real event files and histories: where it starts and
// resumes, codes disabled until a restart, a restart after closing copies, another customer.
#include "server/can/eventscan/event_scan_engine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "eventscan_fixtures.h"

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

TEST(EventScanEngine, AMissingEventFileStartsFromTheFirstEvent) {
  Folder folder;
  folder.writeEvents(ends(1, 2, 0));
  {
    Scanner first;
    first.catchUp(folder);
  }
  fs::remove(folder.path() / "Event-Data" / "Vyr20Events202403.kvd");
  folder.writeEvents({event(23, 0x0301, 0x01000020, 0, 0, at(2024, 4, 2, 10))});
  Scanner again;
  again.engine.ScanEvents(true, folder.dir());
  EXPECT_EQ(again.engine.scanState(), 2);
  again.engine.ScanEvents(false, folder.dir());
  EXPECT_EQ(again.engine.scanState(), 1);
  again.catchUp(folder, false);
  EXPECT_EQ(recordCount(folder), 3u);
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
  scanner.tracker.AddActive(r);
  EXPECT_EQ(scanner.tracker.activeCount(), 1u);
  scanner.engine.ScanEvents(true, second.dir());
  EXPECT_EQ(scanner.tracker.activeCount(), 0u);
}

TEST(EventScanEngine, AFullTurnIsCapped) {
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
  EXPECT_EQ(scanner.engine.ScanEvents(false, folder.dir()).events, 4u);
}

}  // namespace
}  // namespace vyr4
