/*
 * Asks the Qt thread to exit Qt's event loop with `code`; without an application nothing happens.
 */
#include "platform/qtview/application.h"

#include <QCoreApplication>

#include "platform/qtview/qt_thread_call.h"

namespace vyr4::qtview {

void EndApplication(int code) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  RunOnQtThread(app, [code] { QCoreApplication::exit(code); });
}

}  // namespace vyr4::qtview
