// The scanners started as the server starts them (the file-health run, then both armed) while
// the clock stands weeks or days behind the recorded data, or days ahead of it, and once more
// after the clock is right again (set an hour after the first data). Frames are recorded through
// the gateway's recorder on the same clock, also while the scanners stand; transports under way
// cross each start. Every transport reaches the history once, with its arrival and end, and no
// recorded frame or event file is set aside or cut. The same after a power cut just after a
// month's end that leaves the event files and the history with other tails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

#include "eventscan_fixtures.h"
#include "lib/can/recording_format.h"
#include "lib/history/event_record.h"
#include "lib/text/convert.h"
#include "server/can/canscan/vyr4_ovano_canscan.h"
#include "server/can/eventscan/vyr4_ovano_eventscan.h"
#include "server/can/gateway/hourly_recorder.h"
#include "tests/fixtures/history_records.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/server/can/gateway/gateway_test_util.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;
using eventscan_test::at;
using eventscan_test::Folder;

constexpr std::uint8_t kZone = 3;
constexpr double kSecond = 1.0 / 86400;

// Both scanners on the folder, started after the file-health run, on `clock`.
class Scanners {
 public:
  Scanners(const Folder& folder, const Clock& clock) {
    props_.CustomerDir = utf2uni(folder.dir());
    props_.CustomerSel = 1;
    const auto source = [this] { return props_; };
    const auto quiet = [](const std::u16string&) {};
    can_ = std::make_unique<TVyr4OvanoCANscan>(source, clock, quiet, quiet);
    events_ = std::make_unique<TVyr4OvanoEventScan>(source, clock, quiet, quiet);
    can_->Start();
    events_->Start();
    can_->RequestFileHealth();
    EXPECT_TRUE(hubtest::WaitFor([this] { return can_->GetFileHealthStep() == 0; }));
    EXPECT_EQ(can_->Init(), 0);
    EXPECT_EQ(events_->Init(), 0);
  }

 private:
  OvanoProperties props_;  // set before the threads start, read only after
  std::unique_ptr<TVyr4OvanoCANscan> can_;
  std::unique_ptr<TVyr4OvanoEventScan> events_;
};

// The gateway's recorder on the test's clock: each frame received at the clock's now, which
// moves a second per transport.
class Controller {
 public:
  Controller(const Folder& folder, ManualClock& clock)
      : clock_(clock),
        recorder_(ReportSinks{[this](const std::u16string& line) { lines_.push_back(line); }, {}}) {
    recorder_.SetFolder(folder.path());
  }
  void Send(const std::string& wire) {
    auto f = std::make_unique<canmsg40_stuct>();
    std::memcpy(f->b.data(), wire.data(), wire.size());
    f->setRxtime(clock_.now());
    f->setController(7);
    f->setChecksum(calccanchecksum(*f));
    ASSERT_EQ(recorder_.Write(*f), 0);
    ASSERT_EQ(recorder_.Flush(), 0);
    records_ += recordCount(wire.size());
  }
  void Start(std::uint32_t tan) {
    Send(gwtest::TransportBlock(tan, kZone));
    clock_.setNow(clock_.now() + kSecond);
  }
  void Finish(std::uint32_t tan) {
    Send(gwtest::TransportArrival(tan, kZone));
    Send(gwtest::TransportEnd(tan, kZone));
    clock_.setNow(clock_.now() + kSecond);
  }
  std::uint64_t records() const { return records_; }
  const std::vector<std::u16string>& lines() const { return lines_; }

 private:
  ManualClock& clock_;
  std::vector<std::u16string> lines_;
  HourlyRecorder recorder_;
  std::uint64_t records_ = 0;
};

std::uint64_t recordedRecords(const Folder& folder) {
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder.path() / "CAN-Data")) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes / canrecord::kRecordSize;
}

struct Offset {
  const char* name;
  double days;
  bool whileRunning;  // the clock steps while the scanners run, before they are started again
  // The transports under way when the clock steps arrive only after the next start.
  bool underWayAcross = false;
};

class ClockOffsets : public testing::TestWithParam<Offset> {};

TEST_P(ClockOffsets, EveryTransportReachesTheHistoryOnce) {
  const Offset& c = GetParam();
  const double t0 = at(2026, 12, 20, 10);
  Folder folder;
  ManualClock clock(t0);
  Controller cc(folder, clock);
  std::uint32_t next = 0x01000001;
  std::vector<std::uint32_t> all;
  std::vector<std::uint32_t> underWay;
  const auto start = [&](int count) {
    for (int i = 0; i < count; ++i) {
      cc.Start(next);
      underWay.push_back(next);
      all.push_back(next++);
    }
  };
  std::vector<std::uint32_t> acrossStep;  // under way across the step and the next start
  const auto finishUnderWay = [&] {
    for (std::uint32_t tan : underWay) cc.Finish(tan);
    underWay.clear();
  };
  const auto isOpen = [&](std::uint32_t tan) {
    return std::find(underWay.begin(), underWay.end(), tan) != underWay.end() ||
           std::find(acrossStep.begin(), acrossStep.end(), tan) != acrossStep.end();
  };
  // Every transport but those under way closed with its arrival, each once.
  const auto settled = [&] {
    const auto records = test::HistoryByTan(folder.dir());
    for (std::uint32_t tan : all) {
      if (records.count(tan) != 1) return false;
      const bool open = isOpen(tan);
      if (!open && records.find(tan)->second.flags != (trflag::kClosed | trflag::kArrived)) {
        return false;
      }
    }
    return true;
  };
  const auto waitSettled = [&] { return hubtest::WaitFor(settled); };

  cc.Send(gwtest::CcFrame(30, 81, {}, gwtest::TransportStation(kZone)));  // no transport's
  {
    Scanners scanners(folder, clock);
    start(30);
    finishUnderWay();
    start(5);
    ASSERT_TRUE(waitSettled());
    if (c.whileRunning) {
      clock.setNow(t0 + c.days);
      if (c.underWayAcross) acrossStep.swap(underWay);
      finishUnderWay();
      start(20);
      finishUnderWay();
      start(5);
      ASSERT_TRUE(waitSettled());
    }
  }
  underWay.insert(underWay.end(), acrossStep.begin(), acrossStep.end());
  acrossStep.clear();
  clock.setNow(t0 + c.days);
  // Recorded while the scanners stand, derived after their start.
  finishUnderWay();
  start(20);
  finishUnderWay();
  start(5);
  {
    Scanners scanners(folder, clock);
    start(20);
    finishUnderWay();
    start(5);
    ASSERT_TRUE(waitSettled());
  }
  clock.setNow(t0 + 1.0 / 24);  // right again, an hour on
  finishUnderWay();
  start(10);
  {
    Scanners scanners(folder, clock);
    finishUnderWay();
    start(10);
    finishUnderWay();
    ASSERT_TRUE(waitSettled());
  }

  const auto records = test::HistoryByTan(folder.dir());
  EXPECT_EQ(records.size(), all.size());
  for (std::uint32_t tan : all) {
    ASSERT_EQ(records.count(tan), 1u) << std::hex << tan;
    EXPECT_EQ(records.find(tan)->second.flags, trflag::kClosed | trflag::kArrived)
        << std::hex << tan;
  }
  EXPECT_EQ(recordedRecords(folder), cc.records());
  EXPECT_FALSE(fs::exists(folder.path() / "CAN-Data" / "damaged"));
  EXPECT_FALSE(fs::exists(folder.path() / "Event-Data" / "damaged"));
  // The recorder said the stretch behind the newest data once (at the second start, or after the
  // clock was put right from ahead).
  std::size_t behind = 0;
  for (const std::u16string& line : cc.lines()) {
    behind += line.find(u") stands behind the newest recorded data") != std::u16string::npos;
  }
  EXPECT_EQ(behind, 1u);
}

// Rows: weeks behind across a month's end (set while the scanners stand, or while they run and
// then started again still behind), days behind within the month, days ahead (then the clock
// put right stands behind the data recorded ahead), and days ahead while running with
// transports under way across the step and the next start (their records days older than the
// newest one).
INSTANTIATE_TEST_SUITE_P(
    Start, ClockOffsets,
    testing::Values(Offset{"FortyDaysBehind", -40, false},
                    Offset{"FortyDaysBehindWhileRunning", -40, true},
                    Offset{"ThreeDaysBehind", -3, false}, Offset{"ThreeDaysAhead", 3, false},
                    Offset{"ThreeDaysAheadUnderWayAcrossARestart", 3, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct Cut {
  const char* name;
  std::uint64_t decemberLost;  // events lost from the tail of December's file
  std::uint64_t historyLost;   // records lost from the tail of the history
  bool januaryEmptied = true;  // January's event file left empty (else kept whole)
  std::uint64_t recordingLost = 0;  // records lost from the tail of the newest recording
  double clockAfter = 0;  // the clock at the next start (0: where it stood)
  int whileDown = 0;      // transports recorded before the scanners start again
};

class PowerCut : public testing::TestWithParam<Cut> {};

// A power cut just after a year's (and month's) end, with the scanners stopped by it: January's
// event file is left empty, December's loses its tail, the history may lose its own. At the
// next start the CAN scanner derives the lost events again after the last one stored, into
// January's file at other positions: every transport reaches the history once, with its
// arrival, also those the history lost and those that follow. Rows: the history's tail lost
// too; the clock reset to 2001 at the start; the newest recording's tail lost instead (the
// frames of the last stored events gone, those recorded after the restart in their place);
// every tail but the history's lost with the clock in 1970. Transports are recorded before the
// scanners start again (the gateway is up first).
TEST_P(PowerCut, EveryTransportReachesTheHistoryOnce) {
  const Cut& c = GetParam();
  Folder folder;
  ManualClock clock(at(2026, 12, 31, 23, 59, 10));
  auto cc = std::make_unique<Controller>(folder, clock);
  std::uint32_t next = 0x01000001;
  std::vector<std::uint32_t> all;
  const auto transports = [&](int count) {
    for (int i = 0; i < count; ++i) {
      cc->Start(next);
      cc->Finish(next);
      all.push_back(next++);
    }
  };
  std::string why;
  const auto settled = [&] {
    const auto records = test::HistoryByTan(folder.dir());
    for (std::uint32_t tan : all) {
      if (records.count(tan) != 1 ||
          records.find(tan)->second.flags != (trflag::kClosed | trflag::kArrived)) {
        std::ostringstream what;
        what << std::hex << tan << std::dec << ": " << records.count(tan) << " records";
        why = what.str();
        return false;
      }
    }
    return true;
  };
  cc->Send(gwtest::CcFrame(30, 81, {}, gwtest::TransportStation(kZone)));  // no transport's
  {
    Scanners scanners(folder, clock);
    transports(60);  // 30 in December, 30 in January
    ASSERT_TRUE(hubtest::WaitFor(settled));
  }
  cc.reset();
  const fs::path events = folder.path() / "Event-Data";
  const fs::path december = events / "Vyr20Events202612.kvd";
  fs::resize_file(december, fs::file_size(december) - c.decemberLost * kEventSize);
  if (c.januaryEmptied) fs::resize_file(events / "Vyr20Events202701.kvd", 0);
  const fs::path history = folder.path() / "JobHist40.kvd";
  fs::resize_file(history, fs::file_size(history) - c.historyLost * kTransportSize);
  const fs::path recording = folder.path() / "CAN-Data" / candbname(clock.now());
  fs::resize_file(recording, fs::file_size(recording) - c.recordingLost * canrecord::kRecordSize);
  if (c.clockAfter != 0) clock.setNow(c.clockAfter);
  cc = std::make_unique<Controller>(folder, clock);
  transports(c.whileDown);
  {
    Scanners scanners(folder, clock);
    transports(10);
    ASSERT_TRUE(hubtest::WaitFor(settled)) << why;
  }
  const auto records = test::HistoryByTan(folder.dir());
  EXPECT_EQ(records.size(), all.size());
  EXPECT_TRUE(eventscan_test::historySound(folder));
}

INSTANTIATE_TEST_SUITE_P(MonthEnd, PowerCut,
                         testing::Values(Cut{"NewMonthEmptyOldMonthsTailLost", 30, 0},
                                         Cut{"TheHistorysTailLostToo", 30, 5},
                                         Cut{"ClockResetTo2001AtTheStart", 30, 5, true, 0,
                                             at(2001, 3, 4, 10), 5},
                                         Cut{"TheRecordingsTailLostToo", 0, 0, false, 8, 0, 5},
                                         Cut{"EveryTailButTheHistorysLostClockIn1970", 30, 0,
                                             true, 8, at(1970, 1, 1, 0, 0, 5), 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// A site that has recorded for days: 200 or 240 hourly recordings, each with 40 transports that
// reached the history, and then the clock far from the newest recording. The gateway appends
// to that newest file while the clock stands behind it, so the frames of blocks lie in a file
// named days, weeks or years after their hour, and the files of their own hours (where they
// exist) hold other frames at the same positions.
struct SitePhase {
  double days;    // the clock := t0 + days, or 2001-03-04 10:00 + days - kIn2001 (days >= kIn2001)
  bool restart;   // the scanners end first, frames are recorded while they stand, then they
                  // start again (the file-health run first) on the phase's clock
  int hours = 0;  // then the clock runs on for so many hours, two transports in each
};

constexpr double kIn2001 = 1e6;  // a phase's days from here on count from 2001-03-04 10:00

struct SiteStory {
  const char* name;
  int days;         // days of recordings before t0's day
  int hoursPerDay;  // hours recorded each of those days, the last of the day
  std::vector<SitePhase> phases;
  bool before2007;  // the clock stands before 2007 in a phase
};

void PrintTo(const SiteStory& story, std::ostream* os) {
  *os << story.name;
}

class SiteClocks : public testing::TestWithParam<SiteStory> {};

TEST_P(SiteClocks, EveryTransportReachesTheHistoryOnceFromItsOwnFrames) {
  const SiteStory& story = GetParam();
  const double t0 = at(2026, 12, 20, 10);
  const double midnight = at(2026, 12, 20, 0);
  Folder folder;
  ManualClock clock(t0);
  Controller cc(folder, clock);
  std::uint32_t next = 0x01000001;
  std::vector<std::uint32_t> all;
  std::vector<std::uint32_t> underWay;
  std::map<std::uint32_t, std::pair<double, double>> times;  // block's and arrival's
  const auto start = [&](int count) {
    for (int i = 0; i < count; ++i) {
      times[next].first = clock.now();
      cc.Start(next);
      underWay.push_back(next);
      all.push_back(next++);
    }
  };
  const auto finishUnderWay = [&] {
    for (std::uint32_t tan : underWay) {
      times[tan].second = clock.now();
      cc.Finish(tan);
    }
    underWay.clear();
  };
  // Every transport once, from its own block (its start time), and every one but those under
  // way closed with its arrival at its arrival's time; no other record.
  std::string why;
  const auto settled = [&] {
    const auto records = test::HistoryByTan(folder.dir());
    if (records.size() != all.size()) {
      why = std::to_string(records.size()) + " records for " + std::to_string(all.size());
      return false;
    }
    for (std::uint32_t tan : all) {
      std::ostringstream what;
      what << std::hex << tan << std::dec << ": ";
      if (records.count(tan) != 1) {
        why = what.str() + std::to_string(records.count(tan)) + " records";
        return false;
      }
      const xtransport40& r = records.find(tan)->second;
      if (r.startTime != times[tan].first) {
        why = what.str() + "started " + std::to_string(r.startTime);
        return false;
      }
      const bool open = std::find(underWay.begin(), underWay.end(), tan) != underWay.end();
      if (!open &&
          (r.flags != (trflag::kClosed | trflag::kArrived) || r.lastTime != times[tan].second)) {
        why = what.str() + "flags " + std::to_string(r.flags) + ", last " +
              std::to_string(r.lastTime);
        return false;
      }
    }
    return true;
  };
  // Only a hang misses the wait (a backlog of a site's days takes a while).
  const auto waitSettled = [&] {
    const bool done = hubtest::WaitFor(settled);
    EXPECT_TRUE(done) << why;
    return done;
  };

  // The site's recordings, each hour's transports begun and ended in it, after a frame of no
  // transport.
  clock.setNow(midnight - story.days + (24 - story.hoursPerDay) / 24.0);
  cc.Send(gwtest::CcFrame(30, 81, {}, gwtest::TransportStation(kZone)));
  for (int d = story.days; d >= 1; --d) {
    for (int h = 24 - story.hoursPerDay; h < 24; ++h) {
      clock.setNow(midnight - d + h / 24.0 + 1.0 / 1440);
      start(40);
      finishUnderWay();
    }
  }
  clock.setNow(t0);
  auto scanners = std::make_unique<Scanners>(folder, clock);
  start(5);
  finishUnderWay();
  start(2);
  cc.Send(gwtest::CcFrame(30, 81, {}, gwtest::TransportStation(kZone)));
  ASSERT_TRUE(waitSettled());

  for (const SitePhase& phase : story.phases) {
    if (phase.restart) scanners.reset();
    clock.setNow(phase.days >= kIn2001 ? at(2001, 3, 4, 10) + phase.days - kIn2001
                                       : t0 + phase.days);
    if (phase.restart) {
      // Recorded while the scanners stand, derived after their start.
      finishUnderWay();
      start(10);
      scanners = std::make_unique<Scanners>(folder, clock);
    }
    const double from = clock.now();
    for (int h = 1; h <= phase.hours; ++h) {
      finishUnderWay();
      start(2);
      clock.setNow(from + h / 24.0);
    }
    finishUnderWay();
    start(20);
    finishUnderWay();
    start(5);
    // The last event before a stop is not a block's (whose event names its recording).
    cc.Send(gwtest::CcFrame(30, 81, {}, gwtest::TransportStation(kZone)));
    ASSERT_TRUE(waitSettled()) << phase.days;
  }
  finishUnderWay();
  ASSERT_TRUE(waitSettled());
  scanners.reset();

  EXPECT_EQ(recordedRecords(folder), cc.records());
  EXPECT_FALSE(fs::exists(folder.path() / "CAN-Data" / "damaged"));
  EXPECT_FALSE(fs::exists(folder.path() / "Event-Data" / "damaged"));
  // Each stretch said once, and its end once.
  const auto said = [&](std::u16string_view what) {
    return std::count_if(cc.lines().begin(), cc.lines().end(), [&](const std::u16string& line) {
      return line.find(what) != std::u16string::npos;
    });
  };
  EXPECT_EQ(said(u") stands behind the newest recorded data"), 1);
  EXPECT_EQ(said(u") stands before 2007-01-01"), story.before2007 ? 1 : 0);
  EXPECT_EQ(said(u") no longer stands before 2007-01-01"), story.before2007 ? 1 : 0);
}

// Rows: stepped back 9 days while running on 200 recordings (20 hours a day, so the hour
// stepped to has its own file), then started again while behind, then put right; started 40
// days behind on 240 recordings and again, then put right; 8 days ahead while running for 200
// hours, then put right (so its hour's file, recorded while ahead, holds other frames, and the
// newest file lies 8 days on) and started again; started in 2001 (a dead battery) and again, put
// right while running, then started again; 3 days ahead while running, started again ahead
// and once more put right, with transports under way across each start.
INSTANTIATE_TEST_SUITE_P(
    Site, SiteClocks,
    testing::Values(
        SiteStory{"NineDaysBehindOn200",
                  10,
                  20,
                  {{-9, false}, {-9 + 2.0 / 24, true}, {1.0 / 24, false}},
                  false},
        SiteStory{"FortyDaysBehindAtStartOn240",
                  10,
                  24,
                  {{-40, true}, {-40 + 2.0 / 24, true}, {1.0 / 24, false}},
                  false},
        SiteStory{"AheadEightDaysThenRight",
                  10,
                  20,
                  {{8, false, 200}, {201.0 / 24, false}, {203.0 / 24, true}},
                  false},
        SiteStory{
            "Year2001ThenRightWithRestart",
            10,
            20,
            {{kIn2001, true}, {kIn2001 + 2.0 / 24, true}, {1.0 / 24, false}, {3.0 / 24, true}},
            true},
        SiteStory{"ThreeDaysAheadThenRestartsOn200",
                  10,
                  20,
                  {{3, false}, {3 + 2.0 / 24, true}, {1.0 / 24, true}},
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vyr4
