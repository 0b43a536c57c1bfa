/*
 * Posts three handlers to a plain event loop: one throws a nested standard exception, one throws
 * an int, and the last stops the loop. `RunLoopReportingExceptions` must report each throw through
 * the callback, stamped with the clock's time, and keep the loop running so the last handler still
 * runs.
 */
#include "shell/loop_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "lib/time/datetime.h"

namespace vyr4 {
namespace {

TEST(LoopGuard, AnExceptionOfAHandlerIsReportedAndTheLoopGoesOn) {
  plat::EventLoop loop;
  ManualClock clock(*encodeDateTime({2026, 12, 14, 8, 5, 9, 0}));
  std::vector<std::u16string> reports;
  bool later = false;
  loop.post([] {
    try {
      throw std::runtime_error("file gone");
    } catch (...) {
      std::throw_with_nested(std::runtime_error("step failed"));
    }
  });
  loop.post([] { throw 42; });
  loop.post([&] {
    later = true;
    loop.stop();
  });
  RunLoopReportingExceptions(loop, clock,
                             [&](const std::u16string& line) { reports.push_back(line); });
  EXPECT_TRUE(later);
  // A nested exception reports the outer message, then the inner and outer messages joined. A
  // thrown int gives a line without any message.
  EXPECT_EQ(reports, (std::vector<std::u16string>{
                         u"Exception: 2026-12-14 08:05:09 step failed\r\nfile gone - step failed",
                         u"Throw Exception: 2026-12-14 08:05:09"}));
}

}  // namespace
}  // namespace vyr4
