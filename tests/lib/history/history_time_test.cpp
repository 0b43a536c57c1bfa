// History time read back from a history file: the first record after which the history went on
// no more than two days, whatever the clock did and whatever copies stand among the records.
#include "lib/history/history_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history_fixtures.h"
#include "lib/history/transport_history.h"

namespace vyr4 {
namespace {

using namespace history_test;

constexpr double kMinute = 1.0 / 1440;
const double kT = at(2024, 3, 5, 6);

struct Made {
  double eventTime;
  double lastTime;
  std::uint16_t flags;
};

// A transport's own record, `minutes` after kT.
Made own(double minutes) {
  return {kT + minutes * kMinute, kT + minutes * kMinute, trflag::kClosed | trflag::kArrived};
}

// `count` transports, one each half hour from kT.
std::vector<Made> halfHourly(int count) {
  std::vector<Made> out;
  for (int i = 0; i < count; ++i) out.push_back(own(30.0 * i));
  return out;
}

TEST(HistoryTime, TheFirstRecordWithinTwoDays) {
  struct Case {
    const char* name;
    std::vector<Made> records;
    std::uint32_t first;
  };
  std::vector<Case> cases;
  // No record has exactly two days after it: the sums are not judged on rounding.
  {
    // 99 gaps of half an hour and a last of 15 minutes: the records before the fifth have
    // more than 48 hours after them.
    std::vector<Made> r = halfHourly(100);
    r.push_back(own(2985));
    cases.push_back({"steady traffic", r, 4});
    r.resize(96);
    r.push_back(own(2865));
    cases.push_back({"less than two days", r, 0});
  }
  {
    std::vector<Made> r = halfHourly(100);
    r.push_back(own(2985));
    for (std::size_t i = 51; i < r.size(); ++i) r[i].eventTime += 3;
    cases.push_back({"a step of three days ahead counts an hour", r, 5});
  }
  {
    std::vector<Made> r = halfHourly(100);
    for (const double minutes : {0, 30, 60, 75}) r.push_back(own(minutes - 365 * 1440));
    cases.push_back({"a step of a year back counts none", r, 6});
  }
  {
    // Three nights of ten hours without traffic, each counting an hour.
    std::vector<Made> r;
    for (int day = 0; day < 3; ++day) {
      for (int i = 0; i < 29; ++i) r.push_back(own(day * 1440 + 30.0 * i));  // 14 hours
    }
    cases.push_back({"quiet nights", r, 0});
    r.push_back(own(3 * 1440));
    r.push_back(own(3 * 1440 + 30));
    // 14 + 3 x 1 + 2 x 14 + 0.5 = 45.5 hours after the first: the morning's records stay.
    cases.push_back({"quiet nights and a morning", r, 0});
    for (int i = 2; i < 12; ++i) r.push_back(own(3 * 1440 + 30.0 * i));
    r.push_back(own(3 * 1440 + 345));
    // 50.75 hours after the first record: it and the next five are left over.
    cases.push_back({"quiet nights and a morning's traffic", r, 6});
  }
  {
    // After every tenth transport, a closing copy of the first one (a rebuild's, with its time).
    std::vector<Made> r;
    for (int i = 0; i < 100; ++i) {
      r.push_back(own(30.0 * i));
      if (i % 10 == 9) r.push_back({kT, kT, trflag::kMarked | trflag::kClosed});
    }
    r.push_back(own(2985));
    cases.push_back({"closing copies count none", r, 4});
  }
  {
    // A transport every 10 minutes, each ended 25 minutes after its start by an end's copy of
    // its record (its start's event, made at its end), behind the next two starts.
    std::vector<Made> r;
    for (int i = 0; i < 300; ++i) {
      r.push_back(own(10.0 * i));
      if (i >= 2) {
        const double start = kT + 10.0 * (i - 2) * kMinute;
        r.push_back({start, start + 25 * kMinute, trflag::kClosed | trflag::kEnded23});
      }
    }
    r.push_back(own(3002));
    // Those made before minute 122 have more than two days after them, the last of them the
    // 13th start (minute 120, record 22).
    cases.push_back({"ends' copies count at their ends", r, 23});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    TransportHistory history;
    history.setDirectory(tmp.dir());
    for (std::size_t n = 0; n < c.records.size(); ++n) {
      xtransport40 r;
      r.tan = static_cast<std::uint32_t>(0x01000001 + n);
      r.carrierId = 0xFFFFFFFF;
      r.eventTime = c.records[n].eventTime;
      r.lastTime = c.records[n].lastTime;
      r.flags = c.records[n].flags;
      ASSERT_EQ(history.writefahrt(r), 0);
    }
    EXPECT_EQ(history.firstWithinHistoryTime(2), c.first);
  }
}

}  // namespace
}  // namespace vyr4
