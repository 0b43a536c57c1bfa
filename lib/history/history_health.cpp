// The file-health check of the transport history (TransportHistory::fahrtdbfilehealth).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "lib/history/record_scan.h"
#include "lib/history/repair_file.h"
#include "lib/history/transport_history.h"

namespace vyr4 {
namespace {

bool soundAt(const std::uint8_t* bytes, std::uint64_t position) {
  TransportBytes raw;
  std::copy_n(bytes, raw.size(), raw.begin());
  TransportFields fields;
  fromBytes(raw, fields);
  return !allZero(raw) && calctrchecksum(raw) == raw[1] && raw[0] == 0 && fields.recNo == position;
}

// TornTail: every whole record is sound, and part of a record follows them (a power cut's).
enum class Verdict { Sound, TornTail, Broken, ReadError };

Verdict examine(const DataFile& file, std::int64_t size) {
  const bool torn = size % static_cast<std::int64_t>(kTransportSize) != 0;
  RecordScan scan(file, kTransportSize);
  const std::uint8_t* bytes = nullptr;
  for (;;) {
    const DataFile::Io io = scan.next(bytes);
    if (io == DataFile::Io::Error) return Verdict::ReadError;
    if (io == DataFile::Io::End) return torn ? Verdict::TornTail : Verdict::Sound;
    if (!soundAt(bytes, scan.position() - 1)) return Verdict::Broken;
  }
}

// "File health: <path> was damaged (<size> bytes): <records> records are kept; the <dropped>
// bytes behind them are dropped (a torn record at the end), cut in place: <reason>".
std::string cutInPlaceLine(const std::string& path, std::uint64_t size, std::uint64_t records,
                           int error) {
  return "File health: " + path + " was damaged (" + std::to_string(size) + " bytes): " +
         std::to_string(records) + " records are kept; the " +
         std::to_string(size - records * kTransportSize) +
         " bytes behind them are dropped (a torn record at the end), cut in place: the damaged "
         "file could not be kept (" +
         std::strerror(error) + ")";
}

// What a repair copied: the records written, and how many of them are placeholders.
struct Copied {
  std::uint64_t records = 0;
  std::uint64_t placeholders = 0;
};

// Copies every whole record in its place: a readable one with `recNo` set to its position, an
// unreadable one (checksum, `state`, all zero) as a placeholder. A torn last record and a run
// of all-zero records at the end (a crash's leftover, not transports) are cut.
bool copyRecords(const DataFile& file, RepairFile& repair, TanRing& ring, Copied& copied) {
  RecordScan scan(file, kTransportSize);
  const std::uint8_t* bytes = nullptr;
  std::uint32_t zeroRun = 0;  // all-zero records not yet written
  for (;;) {
    const DataFile::Io io = scan.next(bytes);
    if (io == DataFile::Io::Error) return false;
    if (io == DataFile::Io::End) return true;
    const auto position = static_cast<std::uint32_t>(scan.position() - 1);
    TransportBytes raw;
    std::copy_n(bytes, raw.size(), raw.begin());
    if (allZero(raw)) {
      ++zeroRun;
      continue;
    }
    // Zeros with a record behind them are damaged records in the middle.
    for (; zeroRun > 0; --zeroRun) {
      const TransportBytes placeholder = placeholderRecord(position - zeroRun);
      if (!repair.add(placeholder.data(), placeholder.size())) return false;
      ++copied.records;
      ++copied.placeholders;
    }
    if (calctrchecksum(raw) != raw[1] || raw[0] != 0) {
      raw = placeholderRecord(position);
      ++copied.placeholders;
    } else {
      TransportFields fields;
      fromBytes(raw, fields);
      fields.recNo = position;
      fields.checksum = calctrchecksum(fields);
      raw = toBytes(fields);
      ring.search(fields.tan, position);
    }
    if (!repair.add(raw.data(), raw.size())) return false;
    ++copied.records;
  }
}

}  // namespace

int TransportHistory::fahrtdbfilehealth() {
  if (openfahrtdbread() != 0) return 3;
  const std::int64_t size = history_.size();
  if (size < 0) return 5;
  if (size == 0) return 0;
  const Verdict verdict = examine(history_, size);
  if (verdict == Verdict::ReadError) return 5;
  if (verdict == Verdict::Sound) {
    // The transports under way stay open for the event scanner, which follows them again.
    initTANindex([](const xtransport40&) { return true; });
    return 0;
  }
  if (size < static_cast<std::int64_t>(kTransportSize)) {
    closeall();
    if (!replaceKeepingOriginal(historyPath_, {}, repairObserver_)) {
      sayHealth(healthReport_, cannotRepairLine(historyPath_, "set aside", errno));
      return 5;
    }
    sayHealth(healthReport_, setAsideLine(historyPath_, static_cast<std::uint64_t>(size)));
    return 0;
  }
  RepairFile repair(historyPath_);
  const std::string repairPath = RepairFile::pathFor(historyPath_);
  // Without room for the repaired copy (a disk still full after a power cut), a torn tail
  // behind sound records is cut in place: it would hold every later append until a restart.
  const auto cannotRepair = [&] {
    const int error = errno;
    const std::uint64_t records = static_cast<std::uint64_t>(size) / kTransportSize;
    std::error_code ec;
    if (verdict == Verdict::TornTail) {
      closeall();
      resetReading();
      std::filesystem::resize_file(historyPath_, records * kTransportSize, ec);
      if (!ec) {
        sayHealth(healthReport_, cutInPlaceLine(historyPath_, static_cast<std::uint64_t>(size),
                                                records, error));
        initTANindex([](const xtransport40&) { return true; });
        return 0;
      }
    }
    sayHealth(healthReport_, cannotRepairLine(historyPath_, repairPath, error));
    return 5;
  };
  if (!repair.create()) return cannotRepair();
  ring_.clear();
  Copied copied;
  if (!copyRecords(history_, repair, ring_, copied)) return cannotRepair();
  closeall();
  resetReading();
  if (!repair.replaceOriginal(repairObserver_)) return cannotRepair();
  std::string kept = std::to_string(copied.records) + " records are kept";
  if (copied.placeholders != 0) {
    kept += ", " + std::to_string(copied.placeholders) +
            " of them unreadable and kept as empty placeholders";
  }
  sayHealth(healthReport_,
            repairedLine(historyPath_, static_cast<std::uint64_t>(size), kept,
                         static_cast<std::uint64_t>(size) - copied.records * kTransportSize,
                         "a torn record or records of zeros at the end"));
  return 0;
}

}  // namespace vyr4
