#include "platform/qtview/qt_thread_call.h"

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <utility>

namespace vyr4::qtview {

namespace {

// The function Qt keeps. Its flags live in the object itself, so that reaching them reads
// nothing that another thread wrote without order.
class HandedWork {
 public:
  explicit HandedWork(std::function<void()> work) : work_(std::move(work)) {}
  // Qt moves the function into the object it queues: from here on the work is Qt's.
  HandedWork(HandedWork&& other) noexcept : work_(std::move(other.work_)) {
    handed_.store(true, std::memory_order_release);
  }
  HandedWork& operator=(HandedWork&&) = delete;
  HandedWork(const HandedWork&) = delete;
  HandedWork& operator=(const HandedWork&) = delete;
  ~HandedWork() { static_cast<void>(called_.load(std::memory_order_acquire)); }

  void operator()() {
    static_cast<void>(handed_.load(std::memory_order_acquire));
    if (work_) work_();
    called_.store(true, std::memory_order_release);
  }

 private:
  std::atomic<bool> handed_{false};
  std::atomic<bool> called_{false};
  std::function<void()> work_;
};

}  // namespace

bool RunOnQtThread(QObject* context, std::function<void()> work) {
  return QMetaObject::invokeMethod(context, HandedWork(std::move(work)), Qt::QueuedConnection);
}

}  // namespace vyr4::qtview
