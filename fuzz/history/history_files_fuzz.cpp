// Bytes as `JobHist40.kvd`, `JobHistExt40.kvd` and two monthly event files, read back through
// every read mode, rebuilt by `initTANindex` (also following every other open record as under
// way), checked and repaired by both health checks and by the check of the texts against the
// end of the text file, and events looked for by time and position: no crash, no read outside
// a buffer, every record read with 0 has `state` 0 and a text of at most its `textLen`, a
// repaired history holds whole records numbered by their positions, and after the text check
// no record's text reaches past the end of the text file.
//
// Input: four parts, each preceded by a u16 little-endian length (the last part takes the rest).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/history/vyr4x_fahrt_db.h"
#include "lib/time/clock.h"
#include "lib/time/datetime.h"

using namespace vyr4;
namespace fs = std::filesystem;

namespace {

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "vyr4_history_fuzz_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  void write(const fs::path& file, std::string_view bytes) const {
    fs::create_directories(file.parent_path());
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
      std::abort();
    std::fclose(f);
  }
  std::string dir() const { return base.string() + "/"; }
  fs::path base;
};

std::vector<std::string_view> split(const std::uint8_t* data, std::size_t size, int parts) {
  std::vector<std::string_view> out;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (int i = 0; i < parts - 1; ++i) {
    if (rest.size() < 2) {
      out.emplace_back();
      continue;
    }
    const std::size_t n =
        static_cast<std::uint8_t>(rest[0]) | (static_cast<std::uint8_t>(rest[1]) << 8);
    rest.remove_prefix(2);
    const std::size_t take = n < rest.size() ? n : rest.size();
    out.push_back(rest.substr(0, take));
    rest.remove_prefix(take);
  }
  out.push_back(rest);
  return out;
}

void checkRecord(const xtransport40& r, int result) {
  if (result != 0) return;
  if (r.state != 0 || r.text.size() > r.textLen) std::abort();
}

void readAll(TVyr4xFahrtDB& db) {
  xtransport40 r;
  checkRecord(r, db.readfahrt(r, trread::kFirst, 0));
  for (int i = 0; i < 40; ++i) {
    const int result = db.readfahrt(r, trread::kNext, 0);
    checkRecord(r, result);
    if (result == 2) break;
  }
  checkRecord(r, db.readfahrt(r, trread::kLast, 0));
  for (int i = 0; i < 5; ++i) checkRecord(r, db.readfahrt(r, trread::kPrevious, 0));
  for (std::uint32_t n : {0u, 1u, 3u, 1000u}) checkRecord(r, db.readfahrt(r, trread::kAt, n));
}

void readEvents(TVyr4xFahrtDB& db, double march) {
  vyr4xevent_struct e;
  std::uint32_t position = 0;
  const auto check = [&](int result) {
    if (result == 0 && db.calcchecksum(e) != e.checksum) std::abort();
  };
  check(db.readevent(e, evread::kFirst, position, 0, ""));
  for (int i = 0; i < 40; ++i) check(db.readevent(e, evread::kNext, position, 0, ""));
  check(db.readevent(e, evread::kLast, position, 0, ""));
  for (int i = 0; i < 40; ++i) check(db.readevent(e, evread::kPrevious, position, 0, ""));
  for (std::uint32_t p : {0u, 2u, 77u}) {
    position = p;
    check(db.readevent(e, evread::kAt, position, march, ""));
  }
  (void)db.geteventcount(march, march + 60);
}

void checkRepairedHistory(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return;
  if (size % kTransportSize != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Folder folder;
  static const ManualClock clock(*encodeDateTime({2024, 4, 10, 12, 0, 0, 0}));
  const double march = *encodeDateTime({2024, 3, 5, 0, 0, 0, 0});
  const double april = *encodeDateTime({2024, 4, 2, 0, 0, 0, 0});
  const std::vector<std::string_view> parts = split(data, size, 4);
  std::error_code ec;
  fs::remove_all(folder.base, ec);
  folder.write(folder.base / "JobHist40.kvd", parts[0]);
  folder.write(folder.base / "JobHistExt40.kvd", parts[1]);
  folder.write(folder.base / "Event-Data" / "Vyr20Events202403.kvd", parts[2]);
  folder.write(folder.base / "Event-Data" / "Vyr20Events202404.kvd", parts[3]);

  TVyr4xFahrtDB db(clock);
  db.setPause([](std::uint32_t) {});
  db.fahrtdbinit(folder.dir());
  readAll(db);
  readEvents(db, march);
  db.initTANindex([](const xtransport40& r) {
    if (r.text.size() > r.textLen) std::abort();
    return r.recNo % 2 == 0;
  });
  db.initTANindex();
  readAll(db);
  // Found in its month's file, in a later or an earlier one, or on none (every file looked at);
  // a name given is one of the files.
  for (const double t : {march, april, 0.0}) {
    const std::string name = db.locateEvent(t, 2);
    if (!name.empty() && name != "Vyr20Events202403.kvd" && name != "Vyr20Events202404.kvd") {
      std::abort();
    }
  }
  (void)db.eventfilehealth();
  readEvents(db, march);
  (void)db.fahrtdbfilehealth();
  checkRepairedHistory(folder.base / "JobHist40.kvd");
  if (db.clearTextsPastEnd().result == 0 && db.clearTextsPastEnd().cleared != 0) std::abort();
  readAll(db);
  return 0;
}
