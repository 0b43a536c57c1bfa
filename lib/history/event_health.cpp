// The file-health check of the newest event file (EventFiles::eventfilehealth).
#include <cerrno>

#include "lib/history/event_files.h"
#include "lib/history/record_scan.h"
#include "lib/history/repair_file.h"

namespace vyr4 {
namespace {

// Index of the last whole record with a good checksum (-1: none); false on a read failure.
bool findLastIntact(const DataFile& file, std::int64_t& lastIntact) {
  RecordScan scan(file, kEventSize, EventFiles::kBlockEvents);
  const std::uint8_t* bytes = nullptr;
  lastIntact = -1;
  for (;;) {
    const DataFile::Io io = scan.next(bytes);
    if (io == DataFile::Io::Error) return false;
    if (io == DataFile::Io::End) return true;
    if (eventIntact(bytes)) lastIntact = static_cast<std::int64_t>(scan.position()) - 1;
  }
}

// Copies the first `count` records.
bool copyEvents(const DataFile& file, std::int64_t count, RepairFile& repair) {
  RecordScan scan(file, kEventSize, EventFiles::kBlockEvents);
  const std::uint8_t* bytes = nullptr;
  for (std::int64_t i = 0; i < count; ++i) {
    if (scan.next(bytes) != DataFile::Io::Ok || !repair.add(bytes, kEventSize)) return false;
  }
  return true;
}

bool lastRecordIntact(const DataFile& file, std::int64_t size) {
  EventBytes bytes{};
  return file.readAt(static_cast<std::uint64_t>(size) - kEventSize, bytes.data(), bytes.size()) ==
             DataFile::Io::Ok &&
         eventIntact(bytes.data());
}

}  // namespace

// A damaged file keeps every whole record up to its last intact one (a damaged record in
// the middle stays where it is, readers step over it); the torn or damaged end is dropped.
int EventFiles::eventfilehealth() {
  std::string path;
  (void)flushevents();
  if (findevent(0, evfind::kLast, path) != 0) return 5;
  DataFile file;
  if (!file.open(path, false)) return 3;
  const std::int64_t size = file.size();
  if (size < 0) return 3;
  if (size == 0) return 0;
  const auto eventSize = static_cast<std::int64_t>(kEventSize);
  if (size % eventSize == 0 && lastRecordIntact(file, size)) return 0;
  closeall();
  if (size < eventSize) {
    file.close();
    if (!replaceKeepingOriginal(path, {}, repairObserver_)) {
      sayHealth(healthReport_, cannotRepairLine(path, "set aside", errno));
      return 5;
    }
    sayHealth(healthReport_, setAsideLine(path, static_cast<std::uint64_t>(size)));
    return 0;
  }
  std::int64_t lastIntact = -1;
  if (!findLastIntact(file, lastIntact)) {
    sayHealth(healthReport_, cannotRepairLine(path, "read", errno));
    return 5;
  }
  RepairFile repair(path);
  const std::int64_t kept = lastIntact + 1;
  if (!repair.create() || !copyEvents(file, kept, repair)) {
    sayHealth(healthReport_, cannotRepairLine(path, RepairFile::pathFor(path), errno));
    return 5;
  }
  file.close();
  if (!repair.replaceOriginal(repairObserver_)) {
    sayHealth(healthReport_, cannotRepairLine(path, RepairFile::pathFor(path), errno));
    return 5;
  }
  const auto dropped = static_cast<std::uint64_t>(size - kept * eventSize);
  sayHealth(healthReport_,
            repairedLine(path, static_cast<std::uint64_t>(size),
                         "the first " + std::to_string(kept) + " events are kept", dropped,
                         "about " + std::to_string(dropped / kEventSize) + " events"));
  return 0;
}

}  // namespace vyr4
