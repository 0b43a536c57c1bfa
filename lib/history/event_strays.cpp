// Event files named after a later month than the clock allows (EventFiles::setAsideLaterFiles).
#include <system_error>

#include "lib/history/event_files.h"

namespace vyr4 {

std::vector<EventFiles::SetAside> EventFiles::setAsideLaterFiles() {
  std::vector<SetAside> setAside;
  std::vector<std::string> names;
  if (!listing(names)) return setAside;
  const std::string last = newestPlausibleName();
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
