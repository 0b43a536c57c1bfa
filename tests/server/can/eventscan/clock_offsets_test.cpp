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
#include <memory>
#include <mutex>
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
    EXPECT_TRUE(hubtest::WaitFor([this] { return can_->GetFileHealthStep() == 0; },
                                 std::chrono::seconds(30)));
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
  const auto waitSettled = [&] { return hubtest::WaitFor(settled, std::chrono::seconds(60)); };

  cc.Send(gwtest::CcFrame(30, 81, {}, gwtest::TransportStation(kZone)));  // gives no event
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
};

class PowerCut : public testing::TestWithParam<Cut> {};

// A power cut just after a year's (and month's) end, with the scanners stopped by it: January's
// event file is left empty, December's loses its tail, the history may lose its own. At the
// next start the CAN scanner derives the lost events again after the last one stored, into
// January's file at other positions: every transport reaches the history once, with its
// arrival, also those the history lost and those that follow.
TEST_P(PowerCut, EveryTransportReachesTheHistoryOnce) {
  const Cut& c = GetParam();
  Folder folder;
  ManualClock clock(at(2026, 12, 31, 23, 59, 10));
  Controller cc(folder, clock);
  std::uint32_t next = 0x01000001;
  std::vector<std::uint32_t> all;
  const auto transports = [&](int count) {
    for (int i = 0; i < count; ++i) {
      cc.Start(next);
      cc.Finish(next);
      all.push_back(next++);
    }
  };
  const auto settled = [&] {
    const auto records = test::HistoryByTan(folder.dir());
    for (std::uint32_t tan : all) {
      if (records.count(tan) != 1 ||
          records.find(tan)->second.flags != (trflag::kClosed | trflag::kArrived)) {
        return false;
      }
    }
    return true;
  };
  cc.Send(gwtest::CcFrame(30, 81, {}, gwtest::TransportStation(kZone)));  // gives no event
  {
    Scanners scanners(folder, clock);
    transports(60);  // 30 in December, 30 in January
    ASSERT_TRUE(hubtest::WaitFor(settled, std::chrono::seconds(60)));
  }
  const fs::path events = folder.path() / "Event-Data";
  const fs::path december = events / "Vyr20Events202612.kvd";
  fs::resize_file(december, fs::file_size(december) - c.decemberLost * kEventSize);
  fs::resize_file(events / "Vyr20Events202701.kvd", 0);
  const fs::path history = folder.path() / "JobHist40.kvd";
  fs::resize_file(history, fs::file_size(history) - c.historyLost * kTransportSize);
  {
    Scanners scanners(folder, clock);
    transports(10);
    ASSERT_TRUE(hubtest::WaitFor(settled, std::chrono::seconds(60)));
  }
  const auto records = test::HistoryByTan(folder.dir());
  EXPECT_EQ(records.size(), all.size());
  EXPECT_TRUE(eventscan_test::historySound(folder));
}

INSTANTIATE_TEST_SUITE_P(MonthEnd, PowerCut,
                         testing::Values(Cut{"NewMonthEmptyOldMonthsTailLost", 30, 0},
                                         Cut{"TheHistorysTailLostToo", 30, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vyr4
