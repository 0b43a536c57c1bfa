#include "platform/qtview/qt_thread_call.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <memory>
#include <thread>
#include <vector>

namespace vyr4::qtview {
namespace {

// Work handed over from another thread, each with captures of its own, runs on Qt's thread in
// the order handed; work handed on Qt's thread runs later from its loop, not inside the call.
// (Under ThreadSanitizer this is also the check that a capture freed by the handing thread
// is seen to be freed after its call.)
TEST(RunOnQtThread, RunsHandedWorkOnQtsThreadInOrderAndNeverInsideTheCall) {
  int argc = 1;
  char name[] = "qtview_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const std::thread::id qtThread = std::this_thread::get_id();
  constexpr int kHanded = 200;
  std::vector<int> ran;  // on Qt's thread only
  bool allOnQtsThread = true;

  bool insideTheCall = true;
  ASSERT_TRUE(RunOnQtThread(&app, [&] { EXPECT_FALSE(insideTheCall); }));
  insideTheCall = false;
  std::thread handing([&] {
    for (int i = 0; i < kHanded; ++i) {
      RunOnQtThread(&app, [&, number = std::make_shared<int>(i)] {
        allOnQtsThread = allOnQtsThread && std::this_thread::get_id() == qtThread;
        ran.push_back(*number);
        if (ran.size() == kHanded) QCoreApplication::exit(0);
      });
    }
  });
  // A safety net so that lost work fails the test instead of hanging it.
  QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(99); });
  EXPECT_EQ(app.exec(), 0);
  handing.join();
  EXPECT_TRUE(allOnQtsThread);
  ASSERT_EQ(ran.size(), std::size_t{kHanded});
  for (int i = 0; i < kHanded; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace vyr4::qtview
