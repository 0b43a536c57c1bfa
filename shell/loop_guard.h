// The last-resort handler of a program's main loop. An exception that escapes an
// event handler (a timer, a socket event, a hub message) is reported as one operator
// line and the loop goes on, so one failing event never ends the program.
// Thread: the loop's own thread.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "lib/time/clock.h"
#include "platform/loop/event_loop.h"

namespace vyr4 {

// "Exception: " + date and time + " " + the full text (the message, then the messages of the
// exceptions nested in it, one a line) + " - " + the message; "Throw Exception: " + date and
// time for a thrown value that is no exception object (`error` null).
std::u16string ExceptionLine(double now, const std::exception* error);

// Runs `loop` until it is stopped; every exception that escapes a handler goes to `report`
// as its ExceptionLine and the loop runs on.
void RunLoopReportingExceptions(plat::EventLoop& loop, const Clock& clock,
                                const std::function<void(const std::u16string&)>& report);

}  // namespace vyr4
