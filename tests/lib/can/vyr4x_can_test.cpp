/*
 * Checks that TVyr4xCAN stamps incoming frames with the clock it was built with, and that caninit
 * passes its minimum date on to reading from the CAN-Data folder. The test feeds one frame through
 * rawcanin and canrecdata, then writes a two-record file and reads it with two different minimum
 * dates.
 */
#include "lib/can/vyr4x_can.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib/time/clock.h"
#include "tests/lib/can/can_fixtures.h"

namespace vyr4 {
namespace {

using can_test::at;

// The component wires its clock and minimum date into the codec and the reader.
TEST(TVyr4xCAN, StampsFramesWithItsClockAndReadsWithItsMinimumDate) {
  ManualClock clock(at(2022, 2, 17, 16, 30));
  TVyr4xCAN can(clock);
  auto frame = std::make_unique<canmsg40_stuct>();
  ASSERT_EQ(can.rawcanin(can_test::plainStream(*can_test::makeFrame(30, 0, 1))),
            CanInResult::Complete);
  EXPECT_EQ(can.canrecdata(*frame), CanInResult::Incomplete);
  // The received frame takes its receive time from the ManualClock, so it equals the clock's fixed
  // time.
  EXPECT_EQ(frame->rxtime(), clock.now());

  can_test::TempFolder tmp;
  std::filesystem::create_directories(tmp.path() / "CAN-Data");
  std::string bytes = can_test::recordsOf(*can_test::makeFrame(26, at(2022, 2, 17, 15, 10), 1)) +
                      can_test::recordsOf(*can_test::makeFrame(26, at(2022, 2, 17, 15, 40), 2));
  // The file name comes from candbname for the 15:00 hour and holds two records, at 15:10 and at
  // 15:40.
  can_test::writeBytes(tmp.path() / "CAN-Data" / can.candbname(at(2022, 2, 17, 15)), bytes);

  can.caninit(tmp.path(), at(2022, 2, 17, 15, 30));
  EXPECT_EQ(can.minzeit(), at(2022, 2, 17, 15, 30));
  // With a minimum date of 15:30, the first record (15:10) is too old to read, so kFirst fails
  // while kNewest still finds the 15:40 record.
  EXPECT_EQ(can.readcan(*frame, canread::kFirst, 0, 0), CanReadResult::Invalid);
  EXPECT_EQ(can.readcan(*frame, canread::kNewest, 0, 0), CanReadResult::Ok);
  EXPECT_EQ(can.getpos(), 40u);
  // The second caninit uses a path with a trailing slash and a zero minimum date, after which the
  // 15:10 record reads again.
  can.caninit(utf2uni(tmp.path().string() + "/"), 0);
  EXPECT_EQ(can.readcan(*frame, canread::kFirst, 0, 0), CanReadResult::Ok);
}

}  // namespace
}  // namespace vyr4
