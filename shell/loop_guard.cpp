/*
 * Formats exceptions, with their nested ones, as operator lines, and keeps an event loop running
 * when a handler throws.
 */
#include "shell/loop_guard.h"

#include <cstdio>

#include "lib/text/convert.h"
#include "lib/time/datetime.h"

namespace vyr4 {

namespace {

std::u16string timeText(double now) {
  const std::optional<DateTimeParts> t = decodeDateTime(now);
  // A time that does not decode is shown as "?".
  if (!t) return u"?";
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t->year, t->month, t->day,
                t->hour, t->minute, t->second);
  return utf2uni(text);
}

// The message of `error` and of every exception nested in it, one a line.
void appendFullText(const std::exception& error, std::u16string& text) {
  if (!text.empty()) text += u"\r\n";
  text += utf2uni(error.what());
  try {
    // The nested exception is rethrown only when error carries one. A nested value that is not a
    // std::exception ends the chain without text.
    std::rethrow_if_nested(error);
  } catch (const std::exception& nested) {
    appendFullText(nested, text);
  } catch (...) {
  }
}

}  // namespace

std::u16string ExceptionLine(double now, const std::exception* error) {
  if (error == nullptr) return u"Throw Exception: " + timeText(now);
  std::u16string full;
  appendFullText(*error, full);
  // The outer message appears twice. For example, "save" nesting "disk full" gives "Exception:
  // <time> save\r\ndisk full - save".
  return u"Exception: " + timeText(now) + u" " + full + u" - " + utf2uni(error->what());
}

void RunLoopReportingExceptions(plat::EventLoop& loop, const Clock& clock,
                                const std::function<void(const std::u16string&)>& report) {
  for (;;) {
    try {
      loop.run();
      // A normal return from run() means the loop was stopped. After a caught exception, run() is
      // entered again.
      return;
    } catch (const std::exception& error) {
      report(ExceptionLine(clock.now(), &error));
    } catch (...) {
      report(ExceptionLine(clock.now(), nullptr));
    }
  }
}

}  // namespace vyr4
