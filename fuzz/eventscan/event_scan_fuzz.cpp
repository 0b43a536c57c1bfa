// Arbitrary device events and recorded frames through the handlers of the event scanner: the
// history stays sound (whole records, each at its position with its checksum) and nothing is
// read or written outside a buffer.
//
// Input: a u16 little-endian length, that many bytes as the recording of 2024-03-05 14:00,
// then events of 24 bytes each; an event's time is kept within that hour so that frames are
// read back from the recording.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "lib/can/recording_format.h"
#include "lib/time/datetime.h"
#include "server/can/eventscan/transport_tracker.h"

using namespace vyr4;
namespace fs = std::filesystem;

namespace {

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "vyr4_eventscan_fuzz_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  fs::path base;
};

void writeFile(const fs::path& file, const std::uint8_t* bytes, std::size_t n) {
  fs::create_directories(file.parent_path());
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (n > 0 && std::fwrite(bytes, 1, n, f) != n) std::abort();
  std::fclose(f);
}

void checkHistory(const fs::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return;
  TransportBytes raw;
  for (std::uint32_t n = 0;; ++n) {
    const std::size_t got = std::fread(raw.data(), 1, raw.size(), f);
    if (got == 0) break;
    TransportFields r;
    fromBytes(raw, r);
    if (got != raw.size() || r.recNo != n || raw[1] != calctrchecksum(raw)) std::abort();
  }
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Folder folder;
  static const double hour = *encodeDateTime({2024, 3, 5, 14, 0, 0, 0});
  if (size < 2) return 0;
  const std::size_t recording = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  std::error_code ec;
  fs::remove_all(folder.base, ec);
  writeFile(folder.base / "CAN-Data" / candbname(hour), data + 2, recording);
  {
    TVyr4xFahrtDB store;
    store.setPause([](std::uint32_t) {});
    store.fahrtdbinit(folder.base.string() + "/");
    TransportTracker tracker(store);
    for (std::size_t at = 2 + recording; at + kEventSize <= size; at += kEventSize) {
      vyr4xevent_struct e = eventFromBytes(data + at);
      e.time = hour + (e.value3 % 3600000) / 86400000.0;
      e.value3 %= 4096;
      (void)tracker.ApplyEvent(e, static_cast<std::uint32_t>(at));
    }
  }
  checkHistory(folder.base / "JobHist40.kvd");
  return 0;
}
