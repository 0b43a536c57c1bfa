#include "platform/qtview/application.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vyr4::qtview {

void EndApplication(int code) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(
      app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

}  // namespace vyr4::qtview
