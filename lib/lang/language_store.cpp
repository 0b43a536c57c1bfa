/*
 * Caches LanguageLoad results by folders and language pair, and checks each cached result against
 * stat stamps of the three files. load stamps the files first and returns a matching entry whose
 * stamps are equal. Otherwise it drops that entry, reloads, and stores the new load unless a file
 * was modified within kRecentNs of now. The list keeps at most kMaxEntries entries and drops the
 * oldest.
 */
#include "lib/lang/language_store.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

namespace vyr4 {

namespace {

std::int64_t nanoseconds(const timespec& t) {
  // Seconds and nanoseconds become one count, so stamps compare as single numbers.
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

LanguageStore::Stamps LanguageStore::stampFiles(const LanguageDirs& dirs) {
  const std::filesystem::path paths[] = {
      dirs.home / kMainLanguageFile, dirs.ini / kCommonOverrideFile, dirs.ini / kUserOverrideFile};
  Stamps stamps;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    struct stat st {};
    // A missing file keeps the default stamp with exists false, so a file that is still missing
    // compares equal.
    if (::stat(paths[i].c_str(), &st) != 0) continue;
    stamps[i] = {true,
                 static_cast<std::uint64_t>(st.st_dev),
                 static_cast<std::uint64_t>(st.st_ino),
                 static_cast<std::uint64_t>(st.st_size),
                 nanoseconds(st.st_mtim),
                 nanoseconds(st.st_ctim)};
  }
  return stamps;
}

bool LanguageStore::modifiedRecently(const Stamps& stamps) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The real-time clock, because file modification times are wall-clock times.
  const std::int64_t recent = nanoseconds(now) - kRecentNs;
  return std::any_of(stamps.begin(), stamps.end(),
                     [&](const FileStamp& s) { return s.exists && s.modifiedNs >= recent; });
}

LanguageLoad LanguageStore::load(const LanguageDirs& dirs, std::uint8_t primary,
                                 std::uint8_t fallback) {
  const std::lock_guard lock(mutex_);
  // Taken before reading: a file changed while it is read gets a new stamp and is read again
  // at the next load.
  const Stamps stamps = stampFiles(dirs);
  const auto same = [&](const Entry& e) {
    return e.dirs == dirs && e.primary == primary && e.fallback == fallback;
  };
  const auto found = std::find_if(entries_.begin(), entries_.end(), same);
  if (found != entries_.end()) {
    if (found->stamps == stamps) return found->load;
    // The stale entry is removed before the reload, so it is gone even when the new load is not
    // stored.
    entries_.erase(found);
  }
  LanguageLoad load = loadLanguageFiles(dirs, primary, fallback);
  if (modifiedRecently(stamps)) return load;
  // Drops the front, the oldest entry, so the list never grows past kMaxEntries.
  if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin());
  entries_.push_back({dirs, primary, fallback, stamps, load});
  return load;
}

LanguageStore& LanguageStore::shared() {
  static LanguageStore store;
  return store;
}

}  // namespace vyr4
