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

// DamagedEnd: every record is sound up to `soundEnd`, and behind them stands no sound record,
// only damaged or all-zero ones and part of a record (what a power cut leaves at the end).
enum class Verdict { Sound, DamagedEnd, Broken, ReadError };

struct Examined {
  Verdict verdict = Verdict::Sound;
  std::uint64_t soundEnd = 0;  // bytes up to the end of the last sound record
  bool zeros = false;          // all-zero records stand behind it
  bool damaged = false;        // damaged records other than all-zero ones stand behind it
};

Examined examine(const DataFile& file, std::int64_t size) {
  Examined found;
  RecordScan scan(file, kTransportSize);
  const std::uint8_t* bytes = nullptr;
  for (;;) {
    const DataFile::Io io = scan.next(bytes);
    if (io == DataFile::Io::Error) return {Verdict::ReadError};
    if (io == DataFile::Io::End) break;
    TransportBytes raw;
    std::copy_n(bytes, raw.size(), raw.begin());
    if (soundAt(bytes, scan.position() - 1)) {
      if (found.zeros || found.damaged) return {Verdict::Broken};
      found.soundEnd = scan.position() * kTransportSize;
    } else if (allZero(raw)) {
      found.zeros = true;
    } else {
      found.damaged = true;
    }
  }
  const bool whole = found.soundEnd == static_cast<std::uint64_t>(size);
  found.verdict = whole ? Verdict::Sound : Verdict::DamagedEnd;
  return found;
}

// "File health: <path> was damaged (<size> bytes): <records> records are kept; the <dropped>
// bytes behind them are dropped (a torn record at the end), cut in place: <reason>", naming the
// records of zeros or damaged records when such stood there.
std::string cutInPlaceLine(const std::string& path, std::uint64_t size, const Examined& examined,
                           int error) {
  const char* what = examined.damaged ? "damaged records"
                     : examined.zeros ? "records of zeros"
                                      : "a torn record";
  return "File health: " + path + " was damaged (" + std::to_string(size) + " bytes): " +
         std::to_string(examined.soundEnd / kTransportSize) + " records are kept; the " +
         std::to_string(size - examined.soundEnd) + " bytes behind them are dropped (" + what +
         " at the end), cut in place: the damaged file could not be kept (" +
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
  const Examined examined = examine(history_, size);
  if (examined.verdict == Verdict::ReadError) return 5;
  if (examined.verdict == Verdict::Sound) {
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
  // Without room for the repaired copy (a disk still full after a power cut, which may also
  // have lost the rename of an earlier repair), what stands behind the last sound record is cut
  // in place when no sound record follows it: a torn part would hold every later append until a
  // restart, and a damaged or all-zero record would stop a reader in order before the records
  // appended behind it. The events of the records cut are applied again by the event scanner,
  // which resumes after the furthest event the sound records name.
  const auto cannotRepair = [&] {
    const int error = errno;
    std::error_code ec;
    if (examined.verdict == Verdict::DamagedEnd) {
      closeall();
      resetReading();
      std::filesystem::resize_file(historyPath_, examined.soundEnd, ec);
      if (!ec) {
        sayHealth(healthReport_,
                  cutInPlaceLine(historyPath_, static_cast<std::uint64_t>(size), examined, error));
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
