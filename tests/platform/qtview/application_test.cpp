#include "platform/qtview/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <thread>

#include "platform/forms/form.h"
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
  std::thread program;
  form.setOnCloseRequest([] { EndApplication(3); });
  FormView view(form,
                [&program](std::function<void()> work) { program = std::thread(std::move(work)); });
  view.show();
  QTimer::singleShot(0, &view, [&view] { view.close(); });
  // A safety net so that a broken end fails the test instead of hanging it.
  QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(99); });
  EXPECT_EQ(app.exec(), 3);
  program.join();
}

}  // namespace
}  // namespace vyr4::qtview
