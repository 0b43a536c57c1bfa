// Event files set aside whole: those named after a later month than the clock and the recorded
// data allow (EventFiles::setAsideLaterFiles), and those after a given one.
#include <algorithm>
#include <system_error>

#include "lib/history/event_files.h"
#include "lib/time/datetime.h"

namespace vyr4 {

std::vector<EventFiles::SetAside> EventFiles::setAsideLaterFiles(double newestData) {
  std::string last = newestPlausibleName();
  // Events keep their recorded times: a month the recordings reach is no stray's.
  if (const auto data = decodeDateTime(newestData)) {
    last = std::max(last, eventFileName(data->year, data->month));
  }
  return setAsideFilesAfter(last);
}

std::vector<EventFiles::SetAside> EventFiles::setAsideFilesAfter(const std::string& name) {
  std::vector<SetAside> setAside;
  std::vector<std::string> names;
  if (!listing(names)) return setAside;
  for (const std::string& later : names) {
    if (later > name) setAside.push_back(this->setAside(later));
  }
  return setAside;
}

EventFiles::SetAside EventFiles::setAside(const std::string& name) {
  closeall();
  SetAside file;
  file.path = pathOf(name).string();
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file.path, ec);
  file.events = ec ? 0 : size / kEventSize;
  file.moved = replaceKeepingOriginal(file.path, {}, repairObserver_);
  return file;
}

}  // namespace vyr4
