/*
 * Finds the whole CAN frames in each recording of a folder. It maps each frame's key, its bytes
 * from the flags offset on, to the file and head record that hold it. readBack parses again only
 * the files whose size or write time changed since the last call, reuses the cached frames of the
 * rest, and drops files that are gone. The files_ cache is the only state kept between calls.
 */
#include "recorded_frames.h"

#include <fstream>
#include <iterator>

#include "lib/can/recording_format.h"

namespace vyr4::sim {

namespace fs = std::filesystem;

namespace {

// The whole frames of one recording: each head record of kind 0 or 1 whose continuation
// records all follow it. A record that starts no whole frame is stepped over.
std::vector<std::pair<std::string, std::uint64_t>> framesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Integer division drops a trailing partial record.
  const std::size_t records = bytes.size() / canrecord::kRecordSize;
  const auto at = [&](std::size_t i) {
    return reinterpret_cast<const std::uint8_t*>(bytes.data()) + i * canrecord::kRecordSize;
  };
  std::vector<std::pair<std::string, std::uint64_t>> frames;
  for (std::size_t i = 0; i < records; ++i) {
    const std::uint8_t kind = at(i)[canframe::kOffsetKind];
    if (kind != canrecord::kKindHead && kind != canrecord::kKindOldHead) continue;
    canmsg40_stuct frame;
    std::copy(at(i), at(i) + canrecord::kRecordSize, frame.b.begin());
    RecordAssembler assembler;
    // Heads the assembler rejects, and frames shorter than kMinLength, are skipped.
    if (!assembler.begin(frame) || frame.length() < canframe::kMinLength) continue;
    std::size_t next = i + 1;
    while (assembler.missing() > 0 && next < records && assembler.add(frame, at(next))) ++next;
    if (assembler.missing() > 0) continue;
    frames.emplace_back(frameKey(frame), i);
    // After a whole frame, the scan resumes past its last continuation record.
    i = next - 1;
  }
  return frames;
}

}  // namespace

std::string frameKey(const canmsg40_stuct& frame) {
  const std::size_t length = frame.length();
  // A frame no longer than the flags offset has no key and gives the empty string.
  if (length <= canframe::kOffsetFlags) return {};
  return std::string(reinterpret_cast<const char*>(frame.b.data()) + canframe::kOffsetFlags,
                     length - canframe::kOffsetFlags);
}

std::map<std::string, FramePlace> RecordedFrames::readBack(const fs::path& folder) {
  std::map<std::string, File> now;
  std::error_code ec;
  // With the error code, a folder that cannot be read yields no files instead of throwing.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    File file;
    file.size = entry.file_size(ec);
    file.changed = entry.last_write_time(ec);
    const auto known = files_.find(name);
    if (known != files_.end() && known->second.size == file.size &&
        known->second.changed == file.changed) {
      file.frames = std::move(known->second.frames);
    } else {
      file.frames = framesOf(entry.path());
    }
    now.emplace(name, std::move(file));
  }
  files_ = std::move(now);
  std::map<std::string, FramePlace> frames;
  for (const auto& [name, file] : files_) {
    // emplace keeps the first place of a key met twice: the first file in name order, then the
    // first record in that file.
    for (const auto& [key, record] : file.frames) frames.emplace(key, FramePlace{name, record});
  }
  return frames;
}

}  // namespace vyr4::sim
