#include "platform/qtview/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <thread>

#include "platform/forms/form.h"
#include "platform/loop/event_loop.h"
#include "platform/qtview/form_view.h"

namespace vyr4::qtview {
namespace {

// The user closes the window: the view hands the request to the program's thread, the program
// decides to end there, and Qt's loop ends although the view never accepted a close.
TEST(EndApplication, EndsQtsLoopFromTheProgramsThreadWhenTheUserClosesTheWindow) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "qtview_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  forms::Form form("Main", u"Sample", {10, 10, 400, 300});
  // The program's thread with its loop: the view posts there whatever it hands on (the
  // window's frame, the close request), one after another.
  plat::EventLoop programLoop;
  std::thread program([&programLoop] { programLoop.run(); });
  form.setOnCloseRequest([] { EndApplication(3); });
  FormView view(form,
                [&programLoop](std::function<void()> work) { programLoop.post(std::move(work)); });
  view.show();
  QTimer::singleShot(0, &view, [&view] { view.close(); });
  // A safety net so that a broken end fails the test instead of hanging it.
  QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(99); });
  EXPECT_EQ(app.exec(), 3);
  programLoop.stop();
  program.join();
}

}  // namespace
}  // namespace vyr4::qtview
