// The check at a start that the monthly event files join up, over real recordings and the event
// files a scan wrote across a month's end, cut as a power cut leaves them; then the scan that
// starts after it.
#include "server/can/canscan/event_file_joins.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "scan_fixtures.h"

namespace vyr4 {
namespace {

using namespace canscan_test;
namespace fs = std::filesystem;

const double kMarch = at(2024, 3, 31, 23, 58);
const double kApril = at(2024, 4, 1, 0, 0);
constexpr std::uint16_t kZone = 0x0301;

// March: a frame of a command the derivation does not know (no event), frames of addresses 2 to
// 5 and a zone's state twice (an event for the first only); April: frames 6 to 8.
void recordMonthEnd(const Customer& customer) {
  customer.record(*frame(kMarch, 1, 99));
  customer.recordRun(kMarch + 1 / 86400.0, 2, 5);
  customer.record(*frame(kMarch + 60 / 86400.0, kZone, 71, {4}));
  customer.record(*frame(kMarch + 61 / 86400.0, kZone, 71, {4}));
  customer.recordRun(kApril, 6, 8);
}

struct Case {
  const char* what;
  std::uint64_t marchKept;  // events March's file keeps (of 5)
  std::uint64_t aprilKept;  // events April's file keeps (of 3)
  std::uint64_t aprilRecordsKept;  // records April's recording keeps (of 3)
  bool setAside;
  std::vector<std::uint16_t> events;  // the events' addresses after the next scan
};

const std::vector<std::uint16_t> kAll = {2, 3, 4, 5, kZone, 6, 7, 8};

const Case kCases[] = {
    {"March's tail cut, April keeps its first events", 2, 3, 3, true, kAll},
    {"whole files, the zone's state repeated before the month's end", 5, 3, 3, false, kAll},
    {"April's tail cut", 5, 1, 3, false, kAll},
    {"March's tail cut, April's frames cut from their recording", 2, 3, 0, false,
     {2, 3, 6, 7, 8, 4, 5, kZone}},
};

TEST(EventFileJoins, AFileAfterACutTailIsSetAsideAndDerivedAgain) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Customer customer;
    recordMonthEnd(customer);
    Scan(customer).catchUp(true);
    const fs::path events = customer.path() / "Event-Data";
    ASSERT_EQ(fs::file_size(events / "Vyr20Events202403.kvd"), 5 * kEventSize);
    fs::resize_file(events / "Vyr20Events202403.kvd", c.marchKept * kEventSize);
    fs::resize_file(events / "Vyr20Events202404.kvd", c.aprilKept * kEventSize);
    fs::resize_file(customer.recording(kApril), c.aprilRecordsKept * 40);

    Scan again(customer);
    again.can.caninit(customer.path(), 0);
    again.store.fahrtdbinit(customer.dir());
    const std::vector<CutEventJoin> cut = SetAsideAfterCutEventJoins(again.can, again.store);
    again.store.closeall();
    ASSERT_EQ(cut.size(), c.setAside ? 1u : 0u);
    if (c.setAside) {
      EXPECT_EQ(cut[0].earlier, (events / "Vyr20Events202403.kvd").string());
      ASSERT_EQ(cut[0].setAside.size(), 1u);
      EXPECT_TRUE(cut[0].setAside[0].moved);
      EXPECT_EQ(cut[0].setAside[0].events, c.aprilKept);
      EXPECT_TRUE(fs::exists(events / "damaged" / "Vyr20Events202404.kvd"));
    }
    again.catchUp(true);
    EXPECT_EQ(customer.eventAddresses(), c.events);  // nothing lost, nothing twice
  }
}

}  // namespace
}  // namespace vyr4
