#include "lib/can/recording_health.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kOpenRetryMs = 100;

// A name in the damaged folder that no earlier damaged copy holds.
fs::path freeDamagedName(const fs::path& folder, const fs::path& name) {
  std::error_code ec;
  fs::path candidate = folder / name;
  for (int n = 1; fs::exists(candidate, ec); ++n) {
    candidate = folder / (name.string() + "." + std::to_string(n));
  }
  return candidate;
}

// Keeps the original under CAN-Data/damaged/ and puts the replacement in its place.
bool replaceKeepingOriginal(const fs::path& original, const fs::path& replacement) {
  std::error_code ec;
  const fs::path damagedFolder = original.parent_path() / kDamagedFolder;
  fs::create_directories(damagedFolder, ec);
  const fs::path kept = freeDamagedName(damagedFolder, original.filename());
  if (replacement.empty()) {
    fs::rename(original, kept, ec);
    return !ec;
  }
  // A second link keeps the original while the rename replaces it in one step.
  fs::create_hard_link(original, kept, ec);
  if (!ec) {
    fs::rename(replacement, original, ec);
    if (!ec) return true;
    fs::remove(kept, ec);
    return false;
  }
  fs::rename(original, kept, ec);
  if (ec) return false;
  fs::rename(replacement, original, ec);
  if (!ec) return true;
  fs::rename(kept, original, ec);
  return false;
}

void pauseFor(const CanHealthOptions& options, std::uint32_t ms) {
  if (options.pause) {
    options.pause(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

CanHealthResult rewrite(CanRecordingReader& reader, RecordWriter& repair, const std::string& path,
                        canmsg40_stuct& frame) {
  const std::string repairPath = repairPathOf(path);
  if (!repair.open(repairPath, RecordWriter::Mode::Truncate)) return CanHealthResult::CannotWrite;
  bool written = true;
  CanReadResult r = reader.readcan(frame, canread::kAt, 0, 0);
  while (r == CanReadResult::Ok) {
    if (!repair.append(frame)) {
      written = false;
      break;
    }
    r = reader.readcan(frame, canread::kNext, 0, 0);
  }
  reader.shutdown();
  written = repair.finish() && written;
  std::error_code ec;
  if (!written || !replaceKeepingOriginal(path, repairPath)) {
    repair.abandon();
    fs::remove(repairPath, ec);
    return CanHealthResult::CannotWrite;
  }
  return CanHealthResult::Done;
}

CanHealthResult check(CanRecordingReader& reader, RecordWriter& repair,
                      const CanHealthOptions& options) {
  for (int attempt = 1;; ++attempt) {
    const CanFindResult found = reader.findcan(0, canread::kNewest);
    if (found == CanFindResult::NoFolder) return CanHealthResult::NoFolder;
    if (found != CanFindResult::Found) return CanHealthResult::NoFile;
    if (reader.opencanfilebyname(reader.getcanfilename()) == CanOpenResult::Open) break;
    if (attempt >= options.openAttempts) return CanHealthResult::CannotWrite;
    pauseFor(options, kOpenRetryMs);
  }
  const std::string path = reader.getcanfilename();
  const std::int64_t size = reader.file().size();
  if (size < 0) return CanHealthResult::CannotWrite;
  if (size == 0) return CanHealthResult::Done;

  auto frame = std::make_unique<canmsg40_stuct>();
  const bool damaged = size % static_cast<std::int64_t>(canrecord::kRecordSize) != 0 ||
                       reader.readcan(*frame, canread::kNewest, 0, 0) != CanReadResult::Ok;
  if (!damaged) return CanHealthResult::Done;
  if (size < static_cast<std::int64_t>(canrecord::kRecordSize)) {
    reader.shutdown();
    return replaceKeepingOriginal(path, {}) ? CanHealthResult::Done : CanHealthResult::CannotWrite;
  }
  return rewrite(reader, repair, path, *frame);
}

}  // namespace

std::string repairPathOf(const std::string& path) {
  return path.substr(0, path.size() >= 4 ? path.size() - 4 : 0) + "_new.can";
}

CanHealthResult checkNewestRecording(CanRecordingReader& reader, RecordWriter& repair,
                                     const CanHealthOptions& options) {
  const CanHealthResult result = check(reader, repair, options);
  reader.shutdown();
  return result;
}

}  // namespace vyr4
