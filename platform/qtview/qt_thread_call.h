// Work handed to the Qt thread from another thread (a queued QMetaObject::invokeMethod).
//
// Qt carries a queued function to its thread and frees it on whichever thread drops the last
// reference, through a queue and a reference count inside its own library, out of
// ThreadSanitizer's sight: to TSan the function would be written by one thread, called by
// another and freed by either in no known order. The function made here marks both hand-overs
// itself, so that the order Qt keeps is seen: a release once it is in Qt's hands and an acquire
// before the call; a release after the call and an acquire before it is destroyed.
// Thread: any thread.
#pragma once

#include <functional>

class QObject;

namespace vyr4::qtview {

// Queues `work` to run on the thread of `context` (Qt's thread for the application), also
// when called from that thread: it runs from Qt's event loop, never inside the caller.
// False when Qt refused it (no such object).
bool RunOnQtThread(QObject* context, std::function<void()> work);

}  // namespace vyr4::qtview
