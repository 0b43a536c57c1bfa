// The event scanner thread: following the event files, a stop served between full turns,
// IsStopped only once the files are closed, and Init without a customer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "eventscan_fixtures.h"
#include "lib/text/convert.h"
#include "server/can/eventscan/vyr4_ovano_eventscan.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/fixtures/no_disk_space.h"
#include "tests/fixtures/open_files.h"

namespace vyr4 {
namespace {

using namespace eventscan_test;
namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& condition) {
  return hubtest::WaitFor(condition);
}

const double kT = at(2024, 3, 5, 14);

std::vector<vyr4xevent_struct> ends(std::uint32_t count) {
  std::vector<vyr4xevent_struct> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    out.push_back(event(23, 0x0301, 0x01000001 + i, 0, 0, kT + i / 864000.0));
  }
  return out;
}

class EventScanThread : public ::testing::Test {
 protected:
  void start(std::function<void(const EventScanEngine::Turn&)> onTurn = {},
             std::function<void()> onIdle = {},
             std::size_t maxActive = TransportTracker::kMaxActive) {
    const auto said = [this](std::vector<std::string>& lines) {
      return [this, &lines](const std::u16string& line) {
        std::lock_guard guard(mutex);
        lines.push_back(uni2utf(line));
      };
    };
    scanner = std::make_unique<TVyr4OvanoEventScan>(
        [this] {
          std::lock_guard guard(mutex);
          return props;
        },
        systemClock(), said(logLines), said(operatorLines), maxActive);
    if (onTurn) scanner->setTurnObserver(std::move(onTurn));
    if (onIdle) scanner->setIdleObserver(std::move(onIdle));
    scanner->Start();
  }
  void select(bool selected) {
    std::lock_guard guard(mutex);
    props.CustomerDir = utf2uni(folder.dir());
    props.CustomerSel = selected ? 1 : 0;
  }
  std::size_t logLineCount() {
    std::lock_guard guard(mutex);
    return logLines.size();
  }
  ~EventScanThread() override { scanner.reset(); }

  Folder folder;
  std::mutex mutex;
  OvanoProperties props;
  std::unique_ptr<TVyr4OvanoEventScan> scanner;
  std::vector<std::string> logLines;
  std::vector<std::string> operatorLines;
};

TEST_F(EventScanThread, FollowsTheEventsAndHoldsNoFileWhenStopped) {
  folder.writeEvents(ends(3));
  select(true);
  start();
  EXPECT_TRUE(scanner->IsStopped());
  ASSERT_EQ(scanner->Init(), 0);
  EXPECT_FALSE(scanner->IsStopped());
  ASSERT_TRUE(waitFor([&] { return recordCount(folder) == 3; }));
  folder.writeEvents(ends(5));
  ASSERT_TRUE(waitFor([&] { return recordCount(folder) == 5; }));
  scanner->Stop();
  ASSERT_TRUE(waitFor([&] { return scanner->IsStopped(); }));
  EXPECT_EQ(test::OpenFilesBelow(folder.path()), 0);
}

TEST_F(EventScanThread, AStopIsServedBetweenFullTurns) {
  std::vector<vyr4xevent_struct> events;
  for (int i = 0; i < 25000; ++i) events.push_back(event(26, 0x0301, 1, 0, 0, kT + i / 8640000.0));
  folder.writeEvents(events);
  select(true);
  std::atomic<int> capped{0};
  start([&](const EventScanEngine::Turn& turn) {
    if (turn.capped && ++capped == 1) scanner->Stop();
  });
  ASSERT_EQ(scanner->Init(), 0);
  ASSERT_TRUE(waitFor([&] { return scanner->IsStopped(); }));
  EXPECT_EQ(capped.load(), 1);
}

// The scan waits at an event the history cannot take; that is said once with the file and
// the reason, in the log and on the operator lines, and once more when it goes on.
TEST_F(EventScanThread, AHistoryThatCannotBeWrittenIsSaidOnceAndItsEndOnce) {
  const fs::path history = folder.path() / "JobHist40.kvd";
  fs::create_directories(history);
  folder.writeEvents(ends(3));
  select(true);
  std::atomic<int> heldTurns{0};
  start([&](const EventScanEngine::Turn& turn) { heldTurns += turn.held ? 1 : 0; });
  ASSERT_EQ(scanner->Init(), 0);
  ASSERT_TRUE(waitFor([&] { return heldTurns.load() >= 3; }));
  fs::remove(history);
  ASSERT_TRUE(waitFor([&] { return recordCount(folder) == 3 && logLineCount() >= 2; }));
  scanner->Stop();
  ASSERT_TRUE(waitFor([&] { return scanner->IsStopped(); }));
  std::lock_guard guard(mutex);
  ASSERT_EQ(logLines.size(), 2u);
  EXPECT_EQ(logLines[0], "Event-Scan: the transport history cannot be written: " +
                             history.string() + ": Is a directory; waiting at event 0");
  EXPECT_EQ(logLines[1], "Event-Scan: the transport history is written again in " + folder.dir() +
                             "; the scan goes on from event 0");
  EXPECT_EQ(operatorLines, logLines);
}

// The disk fills in the middle of a history record: the wait is said once, and once there is
// room again the scan goes on by itself, with whole records only.
TEST_F(EventScanThread, AHistoryFullInTheMiddleOfARecordGoesOnOnceThereIsRoom) {
  const fs::path history = folder.path() / "JobHist40.kvd";
  folder.writeEvents(ends(1));
  select(true);
  std::atomic<int> heldTurns{0};
  start([&](const EventScanEngine::Turn& turn) { heldTurns += turn.held ? 1 : 0; });
  ASSERT_EQ(scanner->Init(), 0);
  ASSERT_TRUE(waitFor([&] { return recordCount(folder) == 1; }));
  const std::vector<vyr4xevent_struct> all = ends(3);
  {
    test::NoDiskSpace full(128 + 50);
    folder.writeEvents({all.begin() + 1, all.end()});  // 48 bytes, within the limit
    ASSERT_TRUE(waitFor([&] { return heldTurns.load() >= 3; }));
  }
  ASSERT_TRUE(waitFor([&] { return recordCount(folder) == 3 && logLineCount() >= 2; }));
  scanner->Stop();
  ASSERT_TRUE(waitFor([&] { return scanner->IsStopped(); }));
  EXPECT_EQ(fs::file_size(history), 3u * 128);
  EXPECT_TRUE(historySound(folder));
  std::lock_guard guard(mutex);
  ASSERT_EQ(logLines.size(), 2u);
  EXPECT_EQ(logLines[0], "Event-Scan: the transport history cannot be written: " +
                             history.string() + ": File too large; waiting at event 1");
  EXPECT_EQ(logLines[1], "Event-Scan: the transport history is written again in " + folder.dir() +
                             "; the scan goes on from event 1");
  EXPECT_EQ(operatorLines, logLines);
}

// The disk fills between a transport's record and the closing copy of the transport whose
// carrier it took: the copy waits, said once, and the records after it wait behind it; once there
// is room the copy lands once, in order, by itself, and that is said once too.
TEST_F(EventScanThread, AClosingCopyAFullDiskRefusesWaitsAndLandsOnceInOrder) {
  const fs::path history = folder.path() / "JobHist40.kvd";
  std::vector<vyr4xevent_struct> blocks;
  const auto transport = [&](std::uint32_t tan, std::uint32_t carrier, int seconds) {
    Block b;
    b.tan = tan;
    b.carrier = carrier;
    const std::uint32_t at = folder.recordBlock(b, later(seconds));
    blocks.push_back(event(16, 0x0301, 0, 0, at, later(seconds)));
  };
  transport(0x01000001, 0xFFFFFFFF, 0);  // record 0
  transport(0x01000002, 17, 1);          // record 1, under way
  transport(0x01000003, 17, 2);          // takes its carrier: record 2, then the copy
  transport(0x01000004, 0xFFFFFFFF, 3);
  folder.writeEvents({blocks.begin(), blocks.begin() + 2});
  select(true);
  std::atomic<int> heldTurns{0};
  start([&](const EventScanEngine::Turn& turn) { heldTurns += turn.held ? 1 : 0; });
  ASSERT_EQ(scanner->Init(), 0);
  ASSERT_TRUE(waitFor([&] { return recordCount(folder) == 2; }));
  {
    test::NoDiskSpace full(3 * 128 + 50);
    folder.writeEvents({blocks.begin() + 2, blocks.end()});  // 96 bytes, within the limit
    ASSERT_TRUE(waitFor([&] { return heldTurns.load() >= 3; }));
    EXPECT_EQ(recordCount(folder), 3u);
  }
  const auto said = [&](const std::string& part) {
    std::lock_guard guard(mutex);
    return std::count_if(operatorLines.begin(), operatorLines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  };
  ASSERT_TRUE(waitFor([&] {
    return recordCount(folder) >= 4 && said("the closing copies that waited are written") == 1;
  }));
  scanner->Stop();
  ASSERT_TRUE(waitFor([&] { return scanner->IsStopped(); }));
  EXPECT_TRUE(historySound(folder));
  TVyr4xFahrtDB store;
  store.fahrtdbinit(folder.dir());
  ASSERT_EQ(recordCount(folder), 5u);
  EXPECT_EQ(recordAt(store, 3).tan, 0x01000002u);
  EXPECT_EQ(recordAt(store, 3).flags & trflag::kMarked, trflag::kMarked);
  EXPECT_EQ(recordAt(store, 4).tan, 0x01000004u);
  EXPECT_EQ(said("Event-Scan: a closing copy of the carrier check cannot be written: " +
                 history.string() + ": File too large; it and the records after it are appended "
                 "in order once there is room"),
            1);
  EXPECT_EQ(said("Event-Scan: the closing copies that waited are written to " + history.string()),
            1);
  std::lock_guard guard(mutex);
  EXPECT_EQ(operatorLines, logLines);
}

// More transports under way than the table holds: said once, with how many are not followed,
// and once more when the table has room again (a zone's close freed it).
TEST_F(EventScanThread, AFullTableOfTransportsUnderWayIsSaidOnceAndItsEndOnce) {
  const std::uint32_t limit = 50;  // the table's limit: TransportTracker::kMaxActive in use
  const std::uint32_t total = limit + 5;
  std::vector<vyr4xevent_struct> events;
  for (std::uint32_t i = 0; i < total; ++i) {
    Block b;
    b.tan = 0x01000001 + i;
    const double t = kT + i / 864000.0;
    events.push_back(event(16, 0x0301, 0, 0, folder.recordBlock(b, t), t));
  }
  events.push_back(event(11, 0x0300, 5, 0, 0, kT + total / 864000.0));  // zone 3 closes
  folder.writeEvents(events);
  select(true);
  start({}, {}, limit);
  ASSERT_EQ(scanner->Init(), 0);
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard guard(mutex);
    return operatorLines.size() >= 2;
  }));
  scanner->Stop();
  ASSERT_TRUE(waitFor([&] { return scanner->IsStopped(); }));
  EXPECT_EQ(recordCount(folder), total);
  std::lock_guard guard(mutex);
  ASSERT_EQ(operatorLines.size(), 2u);
  EXPECT_EQ(operatorLines[0],
            "Event-Scan: the table of transports under way is full (50): 5 transports are not "
            "followed, their arrivals and ends do not reach them");
  EXPECT_EQ(operatorLines[1],
            "Event-Scan: the table of transports under way has room again; 5 transports were not "
            "followed");
  EXPECT_EQ(logLines, operatorLines);
}

// What a start finds is said once: an earlier event file stepped over with a torn end, and the
// event the history stopped at lost from the event files (where the scan goes on), then where it
// stands once it is derived again; the transports stay once.
TEST_F(EventScanThread, StartsOverTornOrLostEventFilesAreSaidOnce) {
  const fs::path events = folder.path() / "Event-Data";
  folder.writeEvents(ends(3));
  std::ofstream(events / "Vyr20Events202402.kvd", std::ios::binary) << std::string(10, 'x');
  select(true);
  start();
  const auto runUntil = [&](const std::function<bool()>& done) {
    ASSERT_EQ(scanner->Init(), 0);
    ASSERT_TRUE(waitFor(done));
    scanner->Stop();
    ASSERT_TRUE(waitFor([&] { return scanner->IsStopped(); }));
  };
  runUntil([&] { return recordCount(folder) == 3; });
  const fs::path march = events / "Vyr20Events202403.kvd";
  fs::remove(march);
  bool derivedAgain = false;
  runUntil([&] {
    if (logLineCount() < 2) return false;
    if (!std::exchange(derivedAgain, true)) folder.writeEvents(ends(3));
    return logLineCount() >= 3;
  });
  EXPECT_EQ(recordCount(folder), 3u);
  std::lock_guard guard(mutex);
  ASSERT_EQ(operatorLines.size(), 3u);
  EXPECT_EQ(operatorLines[0], "Event-Scan: " + (events / "Vyr20Events202402.kvd").string() +
                                  " ends in a torn record (10 bytes); a later event file exists, "
                                  "the scan goes on there");
  EXPECT_NE(
      operatorLines[1].find(") is on no event file; the scan goes on from the first event of " +
                            march.string() + ", and events derived again add no transport twice"),
      std::string::npos);
  EXPECT_NE(operatorLines[2].find(") is derived again as event 2 of " + march.string()),
            std::string::npos);
  EXPECT_EQ(logLines, operatorLines);
}

// A transport whose end never came, with two days of traffic after it: the next start closes it
// without arrival and says so once; the start after that has nothing to say.
TEST_F(EventScanThread, LeftOverTransportsClosedAtAStartAreSaidOnce) {
  Block abandoned;
  abandoned.tan = 0x01000100;
  std::vector<vyr4xevent_struct> events = {
      event(16, 0x0301, 0, 0, folder.recordBlock(abandoned, kT), kT)};
  for (std::uint32_t i = 1; i <= 100; ++i) {  // half an hour apart
    events.push_back(event(23, 0x0301, 0x01000000 + i, 0, 0, kT + i / 48.0));
  }
  folder.writeEvents(events);
  select(true);
  std::atomic<int> turns{0};
  start([&](const EventScanEngine::Turn&) { ++turns; });
  for (int run = 0; run < 3; ++run) {
    const int before = turns.load();
    ASSERT_EQ(scanner->Init(), 0);
    // Begun, resumed and followed.
    ASSERT_TRUE(waitFor([&] { return recordCount(folder) == 101 && turns.load() >= before + 3; }));
    scanner->Stop();
    ASSERT_TRUE(waitFor([&] { return scanner->IsStopped(); }));
  }
  TVyr4xFahrtDB reader;
  reader.fahrtdbinit(folder.dir());
  EXPECT_EQ(recordAt(reader, 0).flags, trflag::kClosed | trflag::kClosedNoArrival);
  std::lock_guard guard(mutex);
  EXPECT_EQ(operatorLines, std::vector<std::string>{
                               "Event-Scan: 1 transports left open while the history went on more "
                               "than 2 days (its gaps over an hour counted as an hour) are closed "
                               "without arrival"});
  EXPECT_EQ(logLines, operatorLines);
}

// An Init that comes while a stopped turn closes the files starts the scan: that turn does not
// leave it marked as stopped, so a stop is said to be done only once its turn has ended.
TEST_F(EventScanThread, AnInitWhileAStoppedTurnClosesTheFilesIsNotTakenForStopped) {
  folder.writeEvents(ends(3));
  select(true);
  // Shared with the observers: the scanner goes on with its stopped turns until the fixture
  // ends it, after this body's locals are gone.
  struct Seen {
    std::atomic<bool> initDone{false};
    std::atomic<int> initResult{-1};
    std::atomic<int> stoppedWithinATurn{-1};
  };
  const auto seen = std::make_shared<Seen>();
  start(
      [this, seen](const EventScanEngine::Turn& turn) {
        if (turn.events == 0 || seen->stoppedWithinATurn.load() != -1) return;
        scanner->Stop();
        seen->stoppedWithinATurn = scanner->IsStopped() ? 1 : 0;
      },
      [this, seen] {
        if (!seen->initDone.exchange(true)) seen->initResult = scanner->Init();
      });
  ASSERT_TRUE(waitFor([&] { return seen->stoppedWithinATurn.load() != -1; }));
  EXPECT_EQ(seen->initResult.load(), 0);
  EXPECT_EQ(seen->stoppedWithinATurn.load(), 0);
  ASSERT_TRUE(waitFor([&] { return scanner->IsStopped(); }));
  EXPECT_EQ(test::OpenFilesBelow(folder.path()), 0);
}

TEST_F(EventScanThread, InitWithoutCustomerKeepsItStopped) {
  select(false);
  start();
  EXPECT_EQ(scanner->Init(), 5);
  EXPECT_TRUE(waitFor([&] { return scanner->IsStopped(); }));
  EXPECT_FALSE(fs::exists(folder.path() / "JobHist40.kvd"));
}

}  // namespace
}  // namespace vyr4
