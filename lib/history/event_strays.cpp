// Event files named after a later month than the clock and the recorded data allow
// (EventFiles::setAsideLaterFiles).
#include <algorithm>
#include <system_error>

#include "lib/history/event_files.h"
#include "lib/time/datetime.h"

namespace vyr4 {

std::vector<EventFiles::SetAside> EventFiles::setAsideLaterFiles(double newestData) {
  std::vector<SetAside> setAside;
  std::vector<std::string> names;
  if (!listing(names)) return setAside;
  std::string last = newestPlausibleName();
  // Events keep their recorded times: a month the recordings reach is no stray's.
  if (const auto data = decodeDateTime(newestData)) {
    last = std::max(last, eventFileName(data->year, data->month));
  }
  for (const std::string& name : names) {
    if (name <= last) continue;
    closeall();
    SetAside file;
    file.path = pathOf(name).string();
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file.path, ec);
    file.events = ec ? 0 : size / kEventSize;
    file.moved = replaceKeepingOriginal(file.path, {}, repairObserver_);
    setAside.push_back(std::move(file));
  }
  return setAside;
}

}  // namespace vyr4
