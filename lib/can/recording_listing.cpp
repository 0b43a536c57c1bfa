/*
 * Scans a recording folder once per call with opendir/readdir, passing on only names that
 * isRecordingName accepts. listRecordings keeps running minimum, maximum and neighbour names,
 * compared byte-wise. recordingsAfter collects, sorts and truncates. A folder that cannot be
 * opened yields empty results.
 */
#include "lib/can/recording_listing.h"

#include <dirent.h>

#include <algorithm>
#include <functional>
#include <string_view>

#include "lib/can/recording_format.h"

namespace vyr4 {
namespace {

// Calls `visit` with every recording name of the folder (in the folder's own order).
void eachRecording(const std::filesystem::path& folder,
                   const std::function<void(std::string_view)>& visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (isRecordingName(name)) visit(name);
  }
  ::closedir(dir);
}

}  // namespace

RecordingListing listRecordings(const std::filesystem::path& folder, const std::string& current,
                                const std::string& target) {
  RecordingListing l;
  eachRecording(folder, [&](std::string_view name) {
    // before is the largest name below current, after the smallest above it; e.g. names H10, H12,
    // H15 with current H12 give H10 and H15. An empty current leaves before empty and makes after
    // the smallest name.
    if (l.first.empty() || name < l.first) l.first = name;
    if (l.last.empty() || name > l.last) l.last = name;
    if (name == current) l.currentListed = true;
    if (name == target) l.targetListed = true;
    if (name < current && (l.before.empty() || name > l.before)) l.before = name;
    if (name > current && (l.after.empty() || name < l.after)) l.after = name;
  });
  return l;
}

std::string newestRecording(const std::filesystem::path& folder) {
  return listRecordings(folder, {}, {}).last;
}

std::vector<std::string> recordingsAfter(const std::filesystem::path& folder,
                                         const std::string& anchor, std::size_t max) {
  std::vector<std::string> names;
  eachRecording(folder, [&](std::string_view name) {
    if (name > anchor) names.emplace_back(name);
  });
  // Sorted after collecting because readdir gives names in no set order; resize keeps the first
  // `max`.
  std::sort(names.begin(), names.end());
  if (names.size() > max) names.resize(max);
  return names;
}

}  // namespace vyr4
