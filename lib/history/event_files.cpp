#include "lib/history/event_files.h"

#include <algorithm>
#include <system_error>

#include "lib/time/datetime.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

}  // namespace

EventFiles::EventFiles(const Clock& clock) : clock_(clock) {}

EventFiles::~EventFiles() {
  closeall();
}

void EventFiles::setDirectory(const std::string& directory) {
  if (directory == directory_) return;
  closeall();
  directory_ = directory;
  folder_ = fs::path(directory) / kEventFolder;
  currentFile_.clear();
  located_.clear();
  lastEvent_ = {};
  lastPos_ = 0;
  lastPath_.clear();
}

void EventFiles::closeall() {
  // What cannot be written now is dropped: its events are derived again from the recordings
  // when the scan starts anew after the last stored event.
  (void)flushevents();
  pending_.clear();
  append_.close();
  read_.close();
  dropBlock();
}

EventMonth EventFiles::appendMonth(double t, double now) {
  EventMonth month = eventMonth(t, now);
  if (!append_.isOpen() || !newestKnown_) {
    std::vector<std::string> names;
    newest_ = {};
    newestKnown_ = listing(names) && !names.empty();
    if (newestKnown_) newest_ = eventFileMonth(names.back()).value_or(EventMonth{});
  }
  const std::string name = eventFileName(month.year, month.month);
  if (newestKnown_ && name < eventFileName(newest_.year, newest_.month)) {
    month.year = newest_.year;
    month.month = newest_.month;
  }
  newest_ = month;
  newestKnown_ = true;
  return month;
}

int EventFiles::openwriteevent(double t) {
  // Times the open file takes go the fast way; any other time is named anew.
  if (append_.isOpen() && t >= appendFrom_ && t < appendUntil_) return 0;
  if (directory_.empty()) return 1;
  const double now = clock_.now();
  const EventMonth month = appendMonth(t, now);
  const std::string path = pathOf(eventFileName(month.year, month.month)).string();
  if (!append_.isOpen() || append_.path() != path) {
    // The events collected for the open file go first; another file waits until they can.
    if (flushevents() != 0) return 1;
    append_.close();
    appendFrom_ = appendUntil_ = 0;
    std::error_code ec;
    fs::create_directories(folder_, ec);  // an open failure below tells
    if (!append_.open(path, true)) return 1;
  }
  if (month.ofTime) {
    // The file is the newest: every earlier time goes into it too.
    const int nextYear = month.month == 12 ? month.year + 1 : month.year;
    const int nextMonth = month.month == 12 ? 1 : month.month + 1;
    appendFrom_ = 0;
    appendUntil_ = std::min(encodeDate(nextYear, nextMonth, 1).value_or(0), now + 2);
  }
  return 0;
}

int EventFiles::writeevent(vyr4xevent_struct event) {
  if (openwriteevent(event.time) != 0) return 1;
  // A full collection goes to the file first; while it cannot, the event is not taken.
  if (pending_.size() >= kMaxPending * kEventSize && flushevents() != 0) return 1;
  event.checksum = calcchecksum(event);
  const EventBytes bytes = toBytes(event);
  pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return 0;
}

int EventFiles::flushevents() {
  if (pending_.empty()) return 0;
  if (append_.replacedOnDisk()) {
    // Removed (by age) or replaced since it was opened: what is collected goes into the file
    // that has its name now, made anew when it is gone, and not into one no name reaches.
    const std::string path = append_.path();
    append_.close();
    appendFrom_ = appendUntil_ = 0;
    std::error_code ec;
    fs::create_directories(folder_, ec);  // an open failure below tells
    if (!append_.open(path, true)) return 1;
  }
  const std::size_t written = append_.appendRecords(pending_.data(), pending_.size(), kEventSize);
  pending_.erase(0, written);
  return pending_.empty() ? 0 : 1;
}

int EventFiles::openreadevent(double t, const std::string& name) {
  const std::string path = name.empty() ? pathOf(eventdbname(t)).string() : name;
  if (read_.isOpen() && read_.path() == path) return 0;
  dropBlock();
  read_.close();
  if (path.empty() || directory_.empty()) return 1;
  return read_.open(path, false) ? 0 : 1;
}

bool EventFiles::listing(std::vector<std::string>& names) const {
  names.clear();
  std::error_code ec;
  fs::directory_iterator it(folder_, ec);
  if (ec || directory_.empty()) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    std::string name = it->path().filename().string();
    if (isEventFileName(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return true;
}

int EventFiles::findevent(double t, int mode, std::string& name) {
  (void)flushevents();
  std::vector<std::string> names;
  if (!listing(names)) return 4;
  if (names.empty()) return 1;
  auto found = names.end();
  const auto current = std::find(names.begin(), names.end(), currentFile_);
  switch (mode) {
    case evfind::kFirst:
      found = names.begin();
      break;
    case evfind::kBefore:
      if (current != names.end() && current != names.begin()) found = current - 1;
      break;
    case evfind::kOfTime:
      found = std::find(names.begin(), names.end(), eventdbname(t));
      break;
    case evfind::kAfter:
      if (current != names.end() && current + 1 != names.end()) found = current + 1;
      break;
    case evfind::kLast:
      found = names.end() - 1;
      break;
    default:
      break;
  }
  if (found == names.end()) return 1;
  currentFile_ = *found;
  name = pathOf(*found).string();
  return 0;
}

int EventFiles::neighbour(const std::string& path, int direction, std::string& found) {
  std::vector<std::string> names;
  if (!listing(names)) return 1;
  const auto at = std::find(names.begin(), names.end(), fs::path(path).filename().string());
  if (at == names.end()) return 1;
  const auto index = (at - names.begin()) + direction;
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(names.size())) return 2;
  currentFile_ = names[static_cast<std::size_t>(index)];
  found = pathOf(currentFile_).string();
  return 0;
}

EventFiles::Slot EventFiles::readSlot(std::uint64_t index, const std::uint8_t*& bytes) {
  if (index < blockStart_ || index >= blockStart_ + blockCount_) {
    std::int64_t size = readSize();
    if (size < 0) return Slot::Error;
    if ((index + 1) * kEventSize > static_cast<std::uint64_t>(size) && read_.replacedOnDisk()) {
      const std::string path = read_.path();
      read_.close();
      dropBlock();
      if (!read_.open(path, false)) return Slot::Error;
      size = readSize();
      // A repair keeps the events before the torn end; a file that does not hold the last event
      // read at its place was made anew (the old one removed by age): it is read from its start.
      if (path == lastPath_ && !holdsLastEvent()) {
        readFromStart_ = true;
        return Slot::End;
      }
    }
    const std::uint64_t whole =
        static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)) / kEventSize;
    if (index >= whole) return Slot::End;
    // A walk backwards (an index before the block held) gets a block that ends at the index,
    // so it too reads once per block and not once per event.
    std::uint64_t start = index;
    if (blockCount_ != 0 && index < blockStart_) {
      start = index + 1 > kBlockEvents ? index + 1 - kBlockEvents : 0;
    }
    const std::uint64_t count = std::min<std::uint64_t>(whole - start, kBlockEvents);
    block_.resize(static_cast<std::size_t>(count) * kEventSize);
    const std::int64_t got = read_.readSome(start * kEventSize, block_.data(), block_.size());
    if (got < 0) return Slot::Error;
    blockStart_ = start;
    blockCount_ = static_cast<std::uint64_t>(got) / kEventSize;
    if (index >= blockStart_ + blockCount_) return Slot::End;
  }
  bytes = block_.data() + (index - blockStart_) * kEventSize;
  return eventIntact(bytes) ? Slot::Ok : Slot::Bad;
}

void EventFiles::accept(vyr4xevent_struct& event, const std::uint8_t* bytes, std::uint64_t index,
                        std::uint32_t& position) {
  event = eventFromBytes(bytes);
  lastEvent_ = event;
  lastPos_ = static_cast<std::uint32_t>(index);
  if (lastPath_ != read_.path()) {
    lastPath_ = read_.path();
    currentFile_ = fs::path(lastPath_).filename().string();
  }
  position = lastPos_;
}

int EventFiles::take(vyr4xevent_struct& event, std::uint64_t index, std::uint32_t& position) {
  const std::uint8_t* bytes = nullptr;
  const Slot slot = readSlot(index, bytes);
  if (slot == Slot::End || slot == Slot::Error) return 1;
  if (slot == Slot::Bad) {
    position = lastPos_;
    return 1;
  }
  accept(event, bytes, index, position);
  return 0;
}

int EventFiles::openLastEventFile() {
  // Positions count in the file the last event was read from; a new instance has read none
  // and names the file of time 0, which does not exist.
  return lastPath_.empty() ? openreadevent(lastEvent_.time, "") : openreadevent(0, lastPath_);
}

int EventFiles::readNext(vyr4xevent_struct& event, std::uint32_t& position) {
  if (openLastEventFile() != 0) {
    // The file was removed (by age) after its last event was read: what follows lies in the
    // files named after it.
    std::error_code ec;
    if (lastPath_.empty() || fs::exists(lastPath_, ec) || ec) return 1;
    return readFirstFrom(event, position, fs::path(lastPath_).filename().string()) == 0 ? 0 : 1;
  }
  return readOnFrom(static_cast<std::uint64_t>(lastPos_) + 1, event, position);
}

bool EventFiles::holdsLastEvent() const {
  std::uint8_t bytes[kEventSize];
  return read_.readSome(static_cast<std::uint64_t>(lastPos_) * kEventSize, bytes, kEventSize) ==
             static_cast<std::int64_t>(kEventSize) &&
         eventFromBytes(bytes) == lastEvent_;
}

int EventFiles::readOnFrom(std::uint64_t index, vyr4xevent_struct& event, std::uint32_t& position) {
  readFromStart_ = false;
  for (;;) {
    const std::uint8_t* bytes = nullptr;
    const Slot slot = readSlot(index, bytes);
    if (readFromStart_) {
      readFromStart_ = false;
      index = 0;
      continue;
    }
    if (slot == Slot::Ok) {
      accept(event, bytes, index, position);
      return 0;
    }
    if (slot == Slot::Error) return 1;
    std::string next;
    const std::int64_t size = readSize();
    if (slot == Slot::Bad) {
      // A damaged record is stepped over when a whole record follows it or the file is done.
      const bool followed = (index + 2) * kEventSize <= static_cast<std::uint64_t>(size);
      if (followed) {
        ++index;
        continue;
      }
      position = lastPos_;
      if (neighbour(read_.path(), +1, next) != 0) return 1;
    } else {
      const bool torn = static_cast<std::uint64_t>(size) > index * kEventSize;
      const int found = neighbour(read_.path(), +1, next);
      if (found != 0) return torn || found == 1 ? 1 : 2;
      // The later file came after the writer's last append here: a record that completed since
      // the size was taken is read first.
      const std::int64_t final = readSize();
      if (final >= static_cast<std::int64_t>((index + 1) * kEventSize)) continue;
      if (stepObserver_ && (final == 0 || final % static_cast<std::int64_t>(kEventSize) != 0)) {
        stepObserver_(read_.path(), final);
      }
    }
    if (openreadevent(0, next) != 0) return 1;
    index = 0;
  }
}

int EventFiles::readFirstFrom(vyr4xevent_struct& event, std::uint32_t& position,
                              const std::string& name) {
  (void)flushevents();
  std::vector<std::string> names;
  if (!listing(names)) return 1;
  const auto first = std::lower_bound(names.begin(), names.end(), name);
  if (first == names.end()) return 2;
  currentFile_ = *first;
  if (openreadevent(0, pathOf(*first).string()) != 0) return 1;
  return readOnFrom(0, event, position);
}

int EventFiles::readPrevious(vyr4xevent_struct& event, std::uint32_t& position) {
  if (openLastEventFile() != 0) return 1;
  std::uint64_t index = lastPos_;
  for (;;) {
    // A file without a whole record (emptied or torn by a power cut, or made for a month and
    // never written) holds no earlier event: the file before it does, as for readLast.
    while (index == 0) {
      std::string previous;
      if (neighbour(read_.path(), -1, previous) != 0) return 2;
      if (openreadevent(0, previous) != 0) return 1;
      const std::int64_t size = readSize();
      if (size < 0) return 1;
      index = static_cast<std::uint64_t>(size) / kEventSize;
    }
    --index;
    const std::uint8_t* bytes = nullptr;
    const Slot slot = readSlot(index, bytes);
    if (slot == Slot::Ok) {
      accept(event, bytes, index, position);
      return 0;
    }
    if (slot != Slot::Bad) return 1;  // a damaged record has a whole record behind it: skipped
  }
}

int EventFiles::readLast(vyr4xevent_struct& event, std::uint32_t& position) {
  std::string path;
  if (findevent(0, evfind::kLast, path) != 0) return 1;
  for (;;) {
    if (openreadevent(0, path) != 0) return 1;
    const std::int64_t size = readSize();
    // Damaged records at the end (zeros a power cut left) are stepped over.
    if (size >= static_cast<std::int64_t>(kEventSize) &&
        takeBackFrom(static_cast<std::uint64_t>(size) / kEventSize - 1, event, position) == 0) {
      return 0;
    }
    // A file without a whole record (made for a month, then the process stopped before its
    // first events reached it, or emptied by a power cut) holds no last event: the file before
    // it does.
    std::string previous;
    if (size < 0 || neighbour(path, -1, previous) != 0) return 1;
    path = std::move(previous);
  }
}

int EventFiles::takeBackFrom(std::uint64_t index, vyr4xevent_struct& event,
                             std::uint32_t& position) {
  for (std::uint64_t i = index + 1; i-- > 0;) {
    const std::uint8_t* bytes = nullptr;
    const Slot slot = readSlot(i, bytes);
    if (slot == Slot::Ok) {
      accept(event, bytes, i, position);
      return 0;
    }
    if (slot != Slot::Bad) return 1;
  }
  return 1;
}

int EventFiles::readLastOf(const std::string& name, vyr4xevent_struct& event,
                           std::uint32_t& position) {
  (void)flushevents();
  if (openreadevent(0, pathOf(name).string()) != 0) return 1;
  const std::int64_t size = readSize();
  if (size < static_cast<std::int64_t>(kEventSize)) return 1;
  return takeBackFrom(static_cast<std::uint64_t>(size) / kEventSize - 1, event, position);
}

std::vector<std::string> EventFiles::fileNames() const {
  std::vector<std::string> names;
  if (!listing(names)) names.clear();
  return names;
}

int EventFiles::readevent(vyr4xevent_struct& event, int mode, std::uint32_t& position, double t,
                          const std::string& name) {
  (void)flushevents();
  std::string path;
  switch (mode) {
    case evread::kFirst:
      // An earlier file without a whole first event (emptied or torn by a power cut, say)
      // holds no reader: the first event is the first whole one.
      return readFirstFrom(event, position, "") == 0 ? 0 : 1;
    case evread::kPrevious:
      return readPrevious(event, position);
    case evread::kAt: {
      if (openreadevent(t, name) != 0) return 1;
      return take(event, position, position);
    }
    case evread::kNext:
      return readNext(event, position);
    case evread::kLast:
      return readLast(event, position);
    default:
      return 1;
  }
}

std::uint32_t EventFiles::geteventcount(double from, double to) {
  (void)flushevents();
  const std::optional<DateTimeParts> start = decodeDateTime(from);
  if (!start || !(to == to)) return 0;
  std::uint64_t count = 0;
  int year = start->year;
  int month = start->month;
  // The month of `from` always counts; each later month while its date exists and is not
  // after `to`.
  for (int guard = 0; guard < 120000; ++guard) {
    const std::optional<double> date = encodeDate(year, month, start->day);
    if (!date || (guard > 0 && *date > to)) break;
    std::error_code ec;
    const auto size = fs::file_size(pathOf(eventFileName(year, month)), ec);
    if (!ec) count += size / kEventSize;
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFF));
}

}  // namespace vyr4
