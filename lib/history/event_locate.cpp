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

std::string EventFiles::locateEvent(double t, std::uint32_t index) {
  const std::string own = eventdbname(t);
  const auto holds = [&](const std::string& name) {
    vyr4xevent_struct event;
    std::uint32_t position = index;
    return readevent(event, evread::kAt, position, 0, pathOf(name).string()) == 0 &&
           event.time == t;
  };
  if (holds(own)) return own;
  std::vector<std::string> names;
  if (!listing(names)) return own;
  const std::string last = newestPlausibleName();
  for (auto it = std::upper_bound(names.begin(), names.end(), own);
       it != names.end() && *it <= last; ++it) {
    if (holds(*it)) return *it;
  }
  return own;
}

}  // namespace vyr4
