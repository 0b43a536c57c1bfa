// Transports left open at a start: followed again while under way, and closed without arrival
// once the history went on more than two days after them, told in history time (gaps between
// records capped at an hour, a gap back none), so that the clock's steps decide nothing. A site's
// traffic on a real folder: each start's block recorded with its event, the arrivals and ends as
// the CAN scanner derives them, the history read back after each start of the server.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "eventscan_fixtures.h"
#include "server/can/eventscan/event_scan_engine.h"
#include "tests/fixtures/history_records.h"

namespace vyr4 {
namespace {

using namespace eventscan_test;

constexpr double kSecond = 1.0 / 86400;
constexpr double kMinute = 60 * kSecond;
constexpr double kHour = 1.0 / 24;
constexpr std::uint16_t kStation = 0x0301;

// The transports of zone 3 and the event scanner of a server that is started again now and then:
// as a new process (the table of transports under way empty) or as a new scan in the same
// process (the table kept, as after a change of the settings).
class Site {
 public:
  // A new transport's TAN.
  std::uint32_t start(double time) {
    Block block;
    block.tan = next_++;
    queued_.push_back(event(16, kStation, 0, 0, folder_.recordBlock(block, time), time));
    return block.tan;
  }
  // Its arrival and its end.
  void finish(std::uint32_t tan, double time) {
    queued_.push_back(event(18, kStation, tan, 0, 0, time));
    queued_.push_back(event(4, kStation, tan, 0, 0, time + kSecond));
  }
  // Transports `tans` finish two seconds apart from `time` on, and the scan follows; all reach
  // their arrivals.
  void finishAll(const std::vector<std::uint32_t>& tans, double time) {
    for (std::size_t i = 0; i < tans.size(); ++i) {
      finish(tans[i], time + static_cast<double>(i) * 2 * kSecond);
    }
    follow();
    expectArrived(tans);
  }
  // The events so far reach the event file; the scan follows them.
  void follow() {
    folder_.writeEvents(queued_);
    queued_.clear();
    turns(false);
  }
  void restart(bool newProcess) {
    folder_.writeEvents(queued_);
    queued_.clear();
    if (newProcess || !server_) server_ = std::make_unique<Server>();
    turns(true);
  }
  // The record of transport `tan` (copies aside) and whether the scan follows it.
  xtransport40 record(std::uint32_t tan) const {
    const auto records = test::HistoryByTan(folder_.dir());
    const auto [first, last] = records.equal_range(tan);
    std::vector<xtransport40> own;
    for (auto it = first; it != last; ++it) {
      if ((it->second.flags & trflag::kMarked) == 0) own.push_back(it->second);
    }
    EXPECT_EQ(own.size(), 1u) << std::hex << tan;
    return own.empty() ? xtransport40{} : own.front();
  }
  bool followed(std::uint32_t tan) const { return server_->tracker.holdsRecord(record(tan).recNo); }
  std::size_t followedCount() const { return server_->tracker.activeCount(); }
  // The counts of the starts that said they closed left-over transports.
  const std::vector<std::uint64_t>& leftOverSaid() const { return leftOverSaid_; }
  // Every transport finished has its one record, closed with its arrival.
  void expectArrived(const std::vector<std::uint32_t>& tans) const {
    const auto records = test::HistoryByTan(folder_.dir());
    for (std::uint32_t tan : tans) {
      ASSERT_EQ(records.count(tan), 1u) << std::hex << tan;
      EXPECT_EQ(records.find(tan)->second.flags, trflag::kClosed | trflag::kArrived)
          << std::hex << tan;
    }
  }

 private:
  struct Server {
    Server() : tracker(store), engine(store, tracker) {}
    TVyr4xFahrtDB store;
    TransportTracker tracker;
    EventScanEngine engine;
  };
  // Turns until the scan has nothing more (with no event yet it waits for the first).
  void turns(bool restart) {
    for (int i = 0; i < 1000; ++i) {
      const int state = server_->engine.scanState();
      const bool waiting = !(restart && i == 0) && (state == 1 || state == 3);
      const EventScanEngine::Turn turn =
          server_->engine.ScanEvents(restart && i == 0, folder_.dir());
      for (const EventScanEngine::Notice& n : server_->engine.takeNotices()) {
        if (n.kind == EventScanEngine::Notice::Kind::LeftOver) leftOverSaid_.push_back(n.count);
      }
      if (waiting && turn.events == 0) return;
    }
    ADD_FAILURE() << "the scan does not catch up";
  }

  Folder folder_;
  std::unique_ptr<Server> server_;
  std::vector<vyr4xevent_struct> queued_;
  std::uint32_t next_ = 0x01000001;
  std::vector<std::uint64_t> leftOverSaid_;
};

enum class Mornings { NewProcess, NewScan, NoStart };

// A site of 300 transports a day (06:00 to 22:00, each a few minutes under way) whose server is
// started again each morning at 05:00, or runs on. One transport of the first day never arrives
// nor ends: it is followed on days 2 and 3 and closed without arrival by the morning of day 4
// or 5, said once; every other transport is closed with its arrival and is not followed.
void abandonedOnABusySite(Mornings mornings) {
  Site site;
  const double firstDay = at(2024, 3, 4, 0);
  std::vector<std::uint32_t> finished;
  std::uint32_t abandoned = 0;
  for (int day = 0; day < 5; ++day) {
    if (day == 0 || mornings != Mornings::NoStart) {
      site.restart(mornings == Mornings::NewProcess || day == 0);
    }
    if (day > 0) {
      const bool closed = (site.record(abandoned).flags & trflag::kClosed) != 0;
      SCOPED_TRACE("the morning of day " + std::to_string(day + 1));
      if (day <= 2 || !closed) {
        EXPECT_LE(day, 3) << "still open";
        EXPECT_FALSE(closed);
        EXPECT_TRUE(site.followed(abandoned));
        EXPECT_EQ(site.followedCount(), 1u);
        EXPECT_TRUE(site.leftOverSaid().empty());
      } else {
        EXPECT_EQ(site.record(abandoned).flags, trflag::kClosed | trflag::kClosedNoArrival);
        EXPECT_EQ(site.followedCount(), 0u);
        EXPECT_EQ(site.leftOverSaid(), std::vector<std::uint64_t>{1});
      }
    }
    for (int i = 0; i < 300; ++i) {
      const double t = firstDay + day + 6 * kHour + i * 192 * kSecond;
      if (day == 0 && i == 75) abandoned = site.start(t - 30 * kSecond);  // 10:00
      finished.push_back(site.start(t));
      site.finish(finished.back(), t + 150 * kSecond);
    }
    site.follow();
  }
  site.expectArrived(finished);
}

// 300 transports under way when the clock steps three days ahead, and the server started again
// five minutes later while the next transports have started on the new clock: all are followed
// and reach their arrivals.
void underWayAcrossAForwardStep(bool newProcess) {
  Site site;
  const double t = at(2024, 3, 5, 12);
  site.restart(true);
  for (int i = 0; i < 100; ++i) {  // the morning's traffic
    const double time = t - 5 * kHour + i * 3 * kMinute;
    site.finish(site.start(time), time + kMinute);
  }
  std::vector<std::uint32_t> all;
  for (int i = 0; i < 300; ++i) all.push_back(site.start(t + i * 2 * kSecond));
  site.follow();
  const double ahead = t + 3 + 10 * kMinute;  // the clock steps at 12:10
  for (int i = 0; i < 10; ++i) all.push_back(site.start(ahead + i * 20 * kSecond));
  site.follow();
  site.restart(newProcess);
  EXPECT_EQ(site.followedCount(), all.size());
  site.finishAll(all, ahead + 6 * kMinute);
  EXPECT_TRUE(site.leftOverSaid().empty());
}

// The clock flaps a day ahead and back eight times within 30 minutes, and the server is started
// again after each flap: the transports under way from before the flaps and those started on
// either clock are all followed to their arrivals; none is closed as left over.
void clockFlaps(bool newProcess) {
  Site site;
  const double t = at(2024, 3, 5, 12);
  site.restart(true);
  std::vector<std::uint32_t> all;
  for (int i = 0; i < 50; ++i) all.push_back(site.start(t + i * 2 * kSecond));
  double trueNow = t + 2 * kMinute;
  for (int flap = 0; flap < 8; ++flap) {
    for (const double offset : {1.0, 0.0}) {
      for (int i = 0; i < 3; ++i) {
        trueNow += 20 * kSecond;
        all.push_back(site.start(trueNow + offset));
      }
      trueNow += 30 * kSecond;
      site.follow();
    }
    site.restart(newProcess);
    EXPECT_EQ(site.followedCount(), all.size()) << "flap " << flap;
  }
  EXPECT_LT(trueNow, t + 30 * kMinute);
  site.finishAll(all, trueNow);
  EXPECT_TRUE(site.leftOverSaid().empty());
}

TEST(LeftOverTransports, AreToldByHistoryTimeNotByTheClock) {
  struct Case {
    const char* name;
    std::function<void()> story;
  } cases[] = {
      {"abandoned on a busy site, a new process each morning",
       [] { abandonedOnABusySite(Mornings::NewProcess); }},
      {"abandoned on a busy site, a new scan each morning",
       [] { abandonedOnABusySite(Mornings::NewScan); }},
      {"abandoned on a busy site, no start for days",
       [] { abandonedOnABusySite(Mornings::NoStart); }},
      {"under way across a 3-day step ahead", [] { underWayAcrossAForwardStep(true); }},
      {"eight flaps of a day within 30 minutes", [] { clockFlaps(true); }},
      {"eight flaps, a new scan after each", [] { clockFlaps(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.story();
  }
}

}  // namespace
}  // namespace vyr4
