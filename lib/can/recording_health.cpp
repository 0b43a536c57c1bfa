/*
 * Checks the newest recording of the reader's folder and repairs it when it is damaged. check
 * finds and opens the newest file, retrying, then tests its size and its last frame. A file too
 * short for one record is only set aside. Any other damaged file is copied frame by frame from its
 * start into the repair file by rewrite, and that copy then replaces it.
 */
#include "lib/can/recording_health.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/fs/keep_original.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

// Pause between failed open attempts; the default 22 attempts give 21 pauses, about 2.1 s.
constexpr std::uint32_t kOpenRetryMs = 100;

void pauseFor(const CanHealthOptions& options, std::uint32_t ms) {
  if (options.pause) {
    options.pause(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// Gives CannotWrite; `error` is the errno taken where the step failed, since later calls may
// change errno.
CanHealthResult cannotRepair(const CanHealthOptions& options, const std::string& path,
                             const std::string& what, int error) {
  sayHealth(options.report, cannotRepairLine(path, what, error));
  return CanHealthResult::CannotWrite;
}

CanHealthResult rewrite(CanRecordingReader& reader, RecordWriter& repair, const std::string& path,
                        std::int64_t size, canmsg40_stuct& frame, const CanHealthOptions& options) {
  const std::string repairPath = repairPathOf(path);
  if (!repair.open(repairPath, RecordWriter::Mode::Truncate)) {
    return cannotRepair(options, path, repairPath, errno);
  }
  bool written = true;
  std::uint64_t frames = 0;
  std::uint64_t kept = 0;
  // A t of 0 reads at position 0 of the current path that findcan chose. The loop stops at the
  // first read that is not Ok, so only the leading readable frames are kept.
  CanReadResult r = reader.readcan(frame, canread::kAt, 0, 0);
  while (r == CanReadResult::Ok) {
    if (!repair.append(frame)) {
      written = false;
      break;
    }
    ++frames;
    kept += recordBytes(frame);
    r = reader.readcan(frame, canread::kNext, 0, 0);
  }
  int error = errno;
  reader.shutdown();
  if (written && !repair.finish()) {
    written = false;
    error = errno;
  }
  std::error_code ec;
  // The original is replaced only after every append and the finish succeeded; otherwise the
  // repair file is abandoned and removed.
  if (!written || !replaceKeepingOriginal(path, repairPath)) {
    if (written) error = errno;
    repair.abandon();
    fs::remove(repairPath, ec);
    return cannotRepair(options, path, repairPath, error);
  }
  // Clamped so that a kept count above the size gives 0, not a wrapped value; for example, size
  // 4000 and kept 3880 give 120 bytes, about 3 records.
  const std::uint64_t dropped =
      static_cast<std::uint64_t>(size) - std::min<std::uint64_t>(kept, size);
  sayHealth(options.report,
            repairedLine(path, static_cast<std::uint64_t>(size),
                         "the first " + std::to_string(frames) + " frames (" +
                             std::to_string(kept) + " bytes) are kept",
                         dropped,
                         "about " + std::to_string(dropped / canrecord::kRecordSize) + " records"));
  return CanHealthResult::Done;
}

CanHealthResult check(CanRecordingReader& reader, RecordWriter& repair,
                      const CanHealthOptions& options) {
  // Each attempt lists the folder again, so a newer file that appears meanwhile is the one opened.
  for (int attempt = 1;; ++attempt) {
    const CanFindResult found = reader.findcan(0, canread::kNewest);
    if (found == CanFindResult::NoFolder) return CanHealthResult::NoFolder;
    if (found != CanFindResult::Found) return CanHealthResult::NoFile;
    if (reader.opencanfilebyname(reader.getcanfilename()) == CanOpenResult::Open) break;
    if (attempt >= options.openAttempts) {
      sayHealth(options.report, "File health: " + reader.getcanfilename() +
                                    " cannot be opened for its check: " + std::strerror(errno));
      return CanHealthResult::CannotWrite;
    }
    pauseFor(options, kOpenRetryMs);
  }
  const std::string path = reader.getcanfilename();
  const std::int64_t size = reader.file().size();
  if (size < 0) return CanHealthResult::CannotWrite;
  if (size == 0) return CanHealthResult::Done;

  auto frame = std::make_unique<canmsg40_stuct>();
  // The last frame is read only when the size is a whole number of records; kNewest reads the last
  // record and walks back to its head.
  const bool damaged = size % static_cast<std::int64_t>(canrecord::kRecordSize) != 0 ||
                       reader.readcan(*frame, canread::kNewest, 0, 0) != CanReadResult::Ok;
  if (!damaged) return CanHealthResult::Done;
  // Under 40 bytes there is no record to copy, so the file is let go and moved aside without any
  // replacement.
  if (size < static_cast<std::int64_t>(canrecord::kRecordSize)) {
    reader.shutdown();
    if (!replaceKeepingOriginal(path, {})) return cannotRepair(options, path, "set aside", errno);
    sayHealth(options.report, setAsideLine(path, static_cast<std::uint64_t>(size)));
    return CanHealthResult::Done;
  }
  return rewrite(reader, repair, path, size, *frame, options);
}

}  // namespace

std::string repairPathOf(const std::string& path) {
  // A path under 4 characters gives just "_new.can".
  return path.substr(0, path.size() >= 4 ? path.size() - 4 : 0) + "_new.can";
}

CanHealthResult checkNewestRecording(CanRecordingReader& reader, RecordWriter& repair,
                                     const CanHealthOptions& options) {
  // check returns early without closing the reader, so it is closed here on every path.
  const CanHealthResult result = check(reader, repair, options);
  reader.shutdown();
  return result;
}

}  // namespace vyr4
