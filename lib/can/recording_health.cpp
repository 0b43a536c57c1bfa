#include "lib/can/recording_health.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/fs/keep_original.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kOpenRetryMs = 100;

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
