// Bytes of two recording files (hours 15 and 16 of one day) read back in every mode: no
// crash, no read or write outside the frame buffer, and every frame read as valid carries a
// matching checksum and a length the buffer can hold.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "lib/can/recording_reader.h"
#include "lib/time/datetime.h"

using namespace vyr4;
namespace fs = std::filesystem;

namespace {

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "vyr4_can_fuzz_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base = pattern;
    fs::create_directories(base / "CAN-Data");
    hour15 = *encodeDateTime({2022, 2, 17, 15, 0, 0, 0});
    hour16 = *encodeDateTime({2022, 2, 17, 16, 0, 0, 0});
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  void write(double hour, const std::uint8_t* bytes, std::size_t n) const {
    std::FILE* f = std::fopen((base / "CAN-Data" / candbname(hour)).c_str(), "wb");
    if (f == nullptr) std::abort();
    if (n > 0 && std::fwrite(bytes, 1, n, f) != n) std::abort();
    std::fclose(f);
  }
  fs::path base;
  double hour15 = 0;
  double hour16 = 0;
};

// Whether reading on may give more: a frame or an invalid record that later reads step over.
bool goesOn(CanReadResult r) {
  return r == CanReadResult::Ok || r == CanReadResult::Invalid;
}

void check(const canmsg40_stuct& frame, CanReadResult r) {
  if (r != CanReadResult::Ok) return;
  if (frame.length() < canframe::kMinLength || frame.length() > canframe::kMaxLength ||
      frame.checksum() != calccanchecksum(frame) || frame.kind() != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Folder folder;
  static auto frame = std::make_unique<canmsg40_stuct>();
  if (size < 2) return 0;
  // Byte 0 splits the rest between the two files.
  const std::size_t first = (size - 1) * data[0] / 255;
  folder.write(folder.hour15, data + 1, first);
  folder.write(folder.hour16, data + 1 + first, size - 1 - first);

  // One reader for every input (its buffers are made once); each input starts it afresh.
  static CanRecordingReader reader;
  reader.shutdown();
  reader.resetState();
  reader.caninit(folder.base, 0);
  CanReadResult r = reader.readcan(*frame, canread::kFirst, 0, 0);
  check(*frame, r);
  for (int i = 0; i < 100 && goesOn(r); ++i) {
    r = reader.readcan(*frame, canread::kNext, 0, 0);
    check(*frame, r);
  }
  r = reader.readcan(*frame, canread::kNewest, 0, 0);
  check(*frame, r);
  for (int i = 0; i < 100 && goesOn(r); ++i) {
    r = reader.readcan(*frame, canread::kPrevious, 0, 0);
    check(*frame, r);
  }
  for (std::uint32_t at = 0; at < size; at += 40) {
    check(*frame, reader.readcan(*frame, canread::kAt, at, folder.hour15));
  }
  check(*frame, reader.readcan(*frame, canread::kLastOfHour, 0, folder.hour16));
  return 0;
}
