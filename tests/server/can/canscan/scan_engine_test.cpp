// The scan state machine over real recordings and event files: where a scan starts and
// resumes, retries, the record cap, enabled codes and month files.
#include "server/can/canscan/scan_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>

#include "lib/can/recording_format.h"
#include "lib/text/convert.h"
#include "scan_fixtures.h"
#include "tests/fixtures/no_disk_space.h"

namespace vyr4 {
namespace {

using namespace canscan_test;
namespace fs = std::filesystem;

std::vector<std::uint16_t> range(std::uint16_t first, std::uint16_t last) {
  std::vector<std::uint16_t> out(last - first + 1u);
  std::iota(out.begin(), out.end(), first);
  return out;
}

const double kHour = at(2024, 3, 5, 14);
const double kNextHour = at(2024, 3, 5, 15);

TEST(ScanEngine, StartsAtTheOldestRecordingWhenNoEventIsStored) {
  Customer customer;
  customer.recordRun(kHour, 1, 5);
  customer.recordRun(kNextHour, 6, 8);
  Scan scan(customer);
  scan.catchUp(true);
  EXPECT_EQ(customer.eventAddresses(), range(1, 8));  // the oldest record's event too
  const std::vector<vyr4xevent_struct> events = customer.events();
  EXPECT_EQ(events.front().value3, 0u);  // record position in its hourly file
  EXPECT_EQ(events.back().value3, 80u);
  EXPECT_EQ(events.back().code, 10);
}

// A power cut emptied or tore the oldest recording (and no event file is left): the scan starts
// at the first record of the first later recording that holds one.
TEST(ScanEngine, StartsAtTheFirstRecordingWithARecordWhenTheOldestHoldsNone) {
  for (const std::uintmax_t left : {0u, 25u}) {
    SCOPED_TRACE(left);
    Customer customer;
    customer.recordRun(kHour, 1, 5);
    fs::resize_file(customer.recording(kHour), left);
    customer.recordRun(kNextHour, 6, 8);
    Scan scan(customer);
    scan.catchUp(true);
    EXPECT_EQ(customer.eventAddresses(), range(6, 8));
  }
}

TEST(ScanEngine, ResumesAfterTheRecordOfTheLastStoredEvent) {
  Customer customer;
  customer.recordRun(kHour, 1, 5);
  {
    Scan first(customer);
    first.catchUp(true);
  }
  customer.recordRun(kHour + 10 / 86400.0, 6, 7);
  customer.recordRun(kNextHour, 8, 8);
  Scan again(customer);
  again.catchUp(true);
  EXPECT_EQ(customer.eventAddresses(), range(1, 8));  // nothing twice, nothing lost
}

// The scanner stopped after making a new month's event file but before its first events
// reached it: the scan resumes after the last stored event, not from the oldest recording.
TEST(ScanEngine, AnEmptyNewestEventFileKeepsTheResumePoint) {
  Customer customer;
  customer.recordRun(kHour, 1, 5);
  {
    Scan first(customer);
    first.catchUp(true);
  }
  std::ofstream(customer.path() / "Event-Data" / "Vyr20Events202404.kvd");
  customer.recordRun(kHour + 10 / 86400.0, 6, 7);
  Scan again(customer);
  again.catchUp(true);
  EXPECT_EQ(customer.eventAddresses(), range(1, 7));  // nothing twice, nothing lost
}

// A power cut took the record of the last stored event (and its recording's tail): the scan goes
// on after the newest stored event whose record is still there, so the frames recorded since
// are derived.
TEST(ScanEngine, AResumePointCutFromItsRecordingGoesOnAfterTheLastRecordLeft) {
  Customer customer;
  customer.recordRun(kHour, 1, 5);
  {
    Scan first(customer);
    first.catchUp(true);
  }
  // The stored event names a position past the end of its recording.
  fs::resize_file(customer.recording(kHour), 3 * 40);
  customer.recordRun(kNextHour, 20, 22);
  Scan again(customer);
  again.catchUp(true);
  customer.recordRun(kNextHour + 10 / 86400.0, 23, 24);
  again.catchUp();
  const std::vector<std::uint16_t> all = customer.eventAddresses();
  EXPECT_EQ(std::vector<std::uint16_t>(all.begin() + 5, all.end()), range(20, 24));
}

// The same while the clock stood behind the recordings: the frames went into the newest file,
// whose hour their times do not name; the scan goes on from that file's first record.
TEST(ScanEngine, AResumePointCutFromTheNewestFileWhileBehindGoesOnFromItsStart) {
  Customer customer;
  const auto appendBehind = [&](std::uint16_t first, std::uint16_t last) {
    std::string bytes;
    for (std::uint16_t a = first; a <= last; ++a) {
      appendRecords(*frame(kHour + a / 86400.0, a), bytes);
    }
    std::ofstream(customer.recording(kNextHour), std::ios::binary | std::ios::app) << bytes;
  };
  customer.recordRun(kNextHour, 1, 1);
  appendBehind(2, 5);
  {
    Scan first(customer);
    first.catchUp(true);
  }
  fs::resize_file(customer.recording(kNextHour), 0);
  appendBehind(20, 22);
  Scan again(customer);
  again.catchUp(true);
  const std::vector<std::uint16_t> all = customer.eventAddresses();
  // Its first record is derived too.
  EXPECT_EQ(std::vector<std::uint16_t>(all.begin() + 5, all.end()), range(20, 22));
}

// A power cut emptied the recording of every stored event, and the disk, full at the restart,
// left the next hour's recording empty: the frames recorded since lie in the first later
// recording that holds a record, whether they were there when the scan resumed or came after.
TEST(ScanEngine, AResumePointWhoseRecordingWasEmptiedGoesOnInTheFirstLaterOneWithARecord) {
  const double kThirdHour = at(2024, 3, 5, 16);
  for (const bool recordedBeforeTheResume : {true, false}) {
    SCOPED_TRACE(recordedBeforeTheResume);
    Customer customer;
    customer.recordRun(kHour, 1, 5);
    {
      Scan first(customer);
      first.catchUp(true);
    }
    fs::resize_file(customer.recording(kHour), 0);
    std::ofstream(customer.recording(kNextHour));
    if (recordedBeforeTheResume) customer.recordRun(kThirdHour, 20, 22);
    Scan again(customer);
    if (recordedBeforeTheResume) {
      again.catchUp(true);
    } else {
      for (int i = 0; i < 5; ++i) again.engine.ScanStep(i == 0, customer.dir());
      EXPECT_EQ(again.engine.scanState(), 3);  // waits for the first record
      customer.recordRun(kThirdHour, 20, 22);
      again.catchUp();
    }
    customer.recordRun(kThirdHour + 10 / 86400.0, 23, 24);
    again.catchUp();
    const std::vector<std::uint16_t> all = customer.eventAddresses();
    EXPECT_EQ(std::vector<std::uint16_t>(all.begin() + 5, all.end()), range(20, 24));
  }
}

TEST(ScanEngine, WaitsForAFirstRecording) {
  Customer customer;
  Scan scan(customer);
  EXPECT_EQ(scan.engine.ScanStep(true, customer.dir()).pauseMs, 0u);
  EXPECT_EQ(scan.engine.scanState(), 1);
  EXPECT_EQ(scan.engine.ScanStep(false, customer.dir()).pauseMs, 0u);  // no file: no pause
  EXPECT_EQ(scan.engine.scanState(), 1);
  // An oldest file whose first record is invalid: retried every 250 ms.
  fs::create_directories(customer.path() / "CAN-Data");
  std::ofstream(customer.recording(kHour), std::ios::binary) << std::string(40, '\x7f');
  EXPECT_EQ(scan.engine.ScanStep(false, customer.dir()).pauseMs, ScanEngine::kRetryPauseMs);
  EXPECT_EQ(scan.engine.scanState(), 1);
  EXPECT_TRUE(customer.events().empty());
}

TEST(ScanEngine, UnknownCodesAreSkippedUntilTheNextStart) {
  Customer customer;
  customer.recordRun(kHour, 1, 1);
  customer.record(*frame(kHour + 2 / 86400.0, 2, 99));
  customer.record(*frame(kHour + 3 / 86400.0, 3, 81, {}));
  // A receive error neither gives an event nor disables its code.
  auto error = frame(kHour + 4 / 86400.0, 4, 201, {'1'});
  error->setFlags(0x80);
  error->setChecksum(calccanchecksum(*error));
  customer.record(*error);
  Scan scan(customer);
  scan.catchUp(true);
  EXPECT_FALSE(scan.engine.codeEnabled(99));
  EXPECT_TRUE(scan.engine.codeEnabled(201));
  EXPECT_EQ(customer.eventAddresses(), (std::vector<std::uint16_t>{1, 3}));
  scan.engine.ScanStep(true, customer.dir());
  EXPECT_TRUE(scan.engine.codeEnabled(99));
}

// A special-form frame of command 71 leaves command 71 enabled: later zone states still count.
TEST(ScanEngine, SpecialFormOfAnotherCommandKeepsItEnabled) {
  Customer customer;
  customer.recordRun(kHour, 1, 1);
  auto special = frame(kHour + 1 / 86400.0, 252, 71, {5});
  special->setAddr2(252);
  special->b[23] = 255;
  special->setChecksum(calccanchecksum(*special));
  customer.record(*special);
  customer.record(*frame(kHour + 2 / 86400.0, 0x0301, 71, {4}));
  Scan scan(customer);
  scan.catchUp(true);
  const std::vector<vyr4xevent_struct> events = customer.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].code, 11);
  EXPECT_EQ(events[1].value1, 4u);
}

TEST(ScanEngine, EventsOfAMonthBoundaryGoToTwoFiles) {
  Customer customer;
  customer.recordRun(at(2024, 3, 31, 23, 58), 1, 1);
  customer.record(*frame(at(2024, 3, 31, 23, 59), 2));
  customer.record(*frame(at(2024, 4, 1, 0, 0), 3));
  Scan scan(customer);
  scan.catchUp(true);
  EXPECT_EQ(fs::file_size(customer.path() / "Event-Data" / "Vyr20Events202403.kvd"), 48u);
  EXPECT_EQ(fs::file_size(customer.path() / "Event-Data" / "Vyr20Events202404.kvd"), 24u);
}

// A block that the gateway wrote into the newest file while the clock stood behind it: its
// event points at that file (value 2 names its hour) and keeps the frame's own time.
TEST(ScanEngine, ABlockInALaterFileNamesThatFilesHour) {
  Customer customer;
  customer.recordRun(kNextHour, 1, 2);
  auto block = frame(kHour + 0.5 / 24, 0x0301, 201, {'1', 1, 0, 0, 5});
  block->b[16] = 1;
  block->setChecksum(calccanchecksum(*block));
  std::string bytes;
  appendRecords(*block, bytes);
  std::ofstream(customer.recording(kNextHour), std::ios::binary | std::ios::app) << bytes;
  Scan scan(customer);
  scan.catchUp(true);
  const std::vector<vyr4xevent_struct> events = customer.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].code, 16);
  EXPECT_EQ(events[2].value1, 80u);
  EXPECT_EQ(events[2].value2, (24u << 24) + (3u << 16) + (5u << 8) + 15u);
  EXPECT_EQ(events[2].time, block->rxtime());
}

TEST(ScanEngine, AStepHandlesAtMostTheRecordCap) {
  Customer customer;
  customer.recordRun(kHour, 1, 25001);
  Scan scan(customer);
  scan.engine.ScanStep(true, customer.dir());
  scan.engine.ScanStep(false, customer.dir());  // the oldest record
  const ScanEngine::Step step = scan.engine.ScanStep(false, customer.dir());
  EXPECT_TRUE(step.capped);
  EXPECT_EQ(step.records, ScanEngine::kMaxRecords);
  EXPECT_EQ(step.pauseMs, 0u);
  EXPECT_EQ(customer.events().size(), ScanEngine::kMaxRecords + 1);  // handed over with the step
  scan.catchUp();
  EXPECT_EQ(customer.events().size(), 25001u);
}

// Events that cannot be stored hold the scan at their record: it reads on only once they are
// stored, so when the fault is gone every event is in its file once, in order. The failure
// is said once (file and reason) and its end once, in the log and on the operator lines.
TEST(ScanEngine, WaitsAtAnEventItCannotStoreAndLosesNothing) {
  const fs::path april = fs::path("Event-Data") / "Vyr20Events202403.kvd";
  struct Case {
    const char* what;
    std::function<void(const fs::path& customer)> fault;
    std::function<void(const fs::path& customer)> mend;
    const char* reason;
  };
  const Case cases[] = {
      {"Event-Data is a file",
       [](const fs::path& c) { std::ofstream(c / "Event-Data") << "a file"; },
       [](const fs::path& c) { fs::remove(c / "Event-Data"); }, ": Not a directory"},
      {"the month's file is a folder",
       [&](const fs::path& c) { fs::create_directories(c / april); },
       [&](const fs::path& c) { fs::remove(c / april); }, ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Customer customer;
    customer.recordRun(kHour, 1, 30);
    c.fault(customer.path());
    std::vector<std::u16string> logLines;
    std::vector<std::u16string> operatorLines;
    TVyr4xCAN can;
    TVyr4xFahrtDB store;
    ScanEngine engine(can, store,
                      {[&](const std::u16string& l) { logLines.push_back(l); },
                       [&](const std::u16string& l) { operatorLines.push_back(l); }});
    for (int i = 0; i < 6; ++i) {
      const ScanEngine::Step step = engine.ScanStep(i == 0, customer.dir());
      if (i >= 3) {
        EXPECT_EQ(step.pauseMs, ScanEngine::kRetryPauseMs);
      }
    }
    EXPECT_TRUE(engine.waiting());
    EXPECT_EQ(engine.canPos(), 0u);  // at the record whose event is held
    ASSERT_EQ(logLines.size(), 1u);
    const std::string failure = uni2utf(logLines[0]);
    EXPECT_NE(failure.find((customer.path() / april).string() + c.reason), std::string::npos)
        << failure;
    EXPECT_NE(failure.find(customer.recording(kHour).string() + " position 0"), std::string::npos)
        << failure;

    c.mend(customer.path());
    for (int i = 0; i < 4; ++i) engine.ScanStep(false, customer.dir());
    EXPECT_FALSE(engine.waiting());
    EXPECT_EQ(customer.eventAddresses(), range(1, 30));
    ASSERT_EQ(logLines.size(), 2u);
    EXPECT_NE(uni2utf(logLines[1]).find("stored again"), std::string::npos);
    EXPECT_EQ(operatorLines, logLines);
  }
}

// A full disk in the middle of a step: the events written stay, the rest follow once there is
// space; a restart meanwhile derives again only what is not stored.
TEST(ScanEngine, AFullDiskLosesNoEventAndWritesNoneTwice) {
  Customer customer;
  customer.recordRun(kHour, 1, 3);
  Scan scan(customer);
  scan.catchUp(true);
  customer.recordRun(kHour + 10 / 86400.0, 4, 200);
  {
    test::NoDiskSpace full(fs::file_size(customer.path() / "Event-Data" / "Vyr20Events202403.kvd") +
                           10 * 24 + 5);
    for (int i = 0; i < 3; ++i) scan.engine.ScanStep(false, customer.dir());
    EXPECT_TRUE(scan.engine.waiting());
    EXPECT_EQ(customer.events().size(), 13u);  // 3 before, 10 whole ones of the burst
  }
  scan.catchUp();
  EXPECT_EQ(customer.eventAddresses(), range(1, 200));
  // Full again, then a restart: what was collected is dropped and derived again.
  customer.recordRun(kHour + 30 / 86400.0, 201, 220);
  {
    test::NoDiskSpace full;
    for (int i = 0; i < 2; ++i) scan.engine.ScanStep(false, customer.dir());
    EXPECT_TRUE(scan.engine.waiting());
    scan.engine.ScanStep(true, customer.dir());
  }
  scan.catchUp();
  EXPECT_EQ(customer.eventAddresses(), range(1, 220));
}

}  // namespace
}  // namespace vyr4
