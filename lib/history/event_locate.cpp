// Finding the file of an event by its time and position (EventFiles::locateEvent).
#include <algorithm>

#include "lib/history/event_files.h"

namespace vyr4 {

std::string EventFiles::newestPlausibleName() const {
  const double soon = clock_.now() + 2;
  return eventdbname(soon);
}

std::string EventFiles::lastFileName() const {
  return lastPath_.empty() ? std::string() : std::filesystem::path(lastPath_).filename().string();
}

bool EventFiles::holdsEvent(const std::string& name, double t, std::uint32_t index) {
  vyr4xevent_struct event;
  std::uint32_t position = index;
  return readevent(event, evread::kAt, position, 0, pathOf(name).string()) == 0 && event.time == t;
}

std::string EventFiles::locateEvent(double t, std::uint32_t index) {
  const std::string own = eventdbname(t);
  if (holdsEvent(own, t, index)) return own;
  // Events of one stretch behind the clock sit in one file: the file found last goes first.
  if (!located_.empty() && located_ != own && holdsEvent(located_, t, index)) return located_;
  std::vector<std::string> names;
  if (!listing(names)) return {};
  // Later files first (the writer kept to the newest while the clock stood behind it), then the
  // earlier ones, newest first (a time more than two days ahead of the clock was named after
  // the clock's month).
  const auto split = std::upper_bound(names.begin(), names.end(), own);
  std::vector<std::string> order(split, names.end());
  order.insert(order.end(), std::make_reverse_iterator(split), names.rend());
  for (const std::string& name : order) {
    if (name == own || name == located_ || !holdsEvent(name, t, index)) continue;
    located_ = name;
    return name;
  }
  return {};
}

}  // namespace vyr4
