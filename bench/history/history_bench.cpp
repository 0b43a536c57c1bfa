// Figures of the history store as the scanners use it: following a month of events (the event
// scanner), appending events with one hand-over per step (the CAN scanner), appending and
// rewriting transport records, and the index rebuild with the health check of a history of
// 1,000,000 records (run at every customer selection). Files on the local disk, nothing synced.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "lib/history/vyr4x_fahrt_db.h"
#include "lib/time/clock.h"
#include "lib/time/datetime.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kMonthEvents = 10000000;
constexpr std::uint32_t kHistoryRecords = 1000000;

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "vyr4_history_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string dir() const { return path_.string() + "/"; }
  const fs::path& path() const { return path_; }
  void clear() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path_)) fs::remove_all(entry.path(), ec);
  }

 private:
  fs::path path_;
};

const ManualClock& benchClock() {
  static const ManualClock clock(*encodeDateTime({2024, 4, 10, 12, 0, 0, 0}));
  return clock;
}

double march() {
  return *encodeDateTime({2024, 3, 1, 0, 0, 0, 0});
}

// Read back: the events a fresh store reads from the folder, first to last.
std::uint32_t EventsIn(const Folder& folder) {
  TVyr4xFahrtDB db(benchClock());
  db.fahrtdbinit(folder.dir());
  vyr4xevent_struct e;
  std::uint32_t position = 0, n = 0;
  for (int r = db.readevent(e, evread::kFirst, position, 0, ""); r == 0;
       r = db.readevent(e, evread::kNext, position, 0, "")) {
    ++n;
  }
  return n;
}

// Read back: the transport records in the folder's history file, and how many of them have
// `tags` as their tag count.
std::pair<std::uint32_t, std::uint32_t> RecordsIn(const Folder& folder, std::uint8_t tags) {
  std::FILE* f = std::fopen((folder.path() / "JobHist40.kvd").c_str(), "rb");
  if (f == nullptr) return {0, 0};
  TransportBytes b;
  std::uint32_t records = 0, tagged = 0;
  while (std::fread(b.data(), 1, b.size(), f) == b.size()) {
    TransportFields r;
    fromBytes(b, r);
    ++records;
    if (r.tagCount == tags) ++tagged;
  }
  std::fclose(f);
  return {records, tagged};
}

vyr4xevent_struct eventNo(std::uint32_t i, double start) {
  vyr4xevent_struct e;
  e.address = static_cast<std::uint16_t>(i * 7);
  e.code = static_cast<std::uint8_t>(i % 36);
  e.value1 = i;
  e.value2 = i * 3;
  e.value3 = i * 40;
  e.time = start + (i * (30.0 / kMonthEvents));
  return e;
}

// A month of 10M events (240 MB) in a folder of its own, made once.
const Folder& monthOfEvents() {
  static const Folder folder = [] {
    Folder f;
    TVyr4xFahrtDB db(benchClock());
    db.fahrtdbinit(f.dir());
    for (std::uint32_t i = 0; i < kMonthEvents; ++i) {
      if (db.writeevent(eventNo(i, march())) != 0) std::abort();
    }
    if (db.flushevents() != 0) std::abort();
    return f;
  }();
  return folder;
}

void BM_ReadEventNextOverAMonth(benchmark::State& state) {
  const Folder& folder = monthOfEvents();
  std::int64_t events = 0, lost = 0;
  for (auto _ : state) {
    TVyr4xFahrtDB db(benchClock());
    db.fahrtdbinit(folder.dir());
    vyr4xevent_struct e;
    std::uint32_t position = 0;
    int r = db.readevent(e, evread::kFirst, position, 0, "");
    std::uint32_t n = 0;
    while (r == 0) {
      ++n;
      r = db.readevent(e, evread::kNext, position, 0, "");
    }
    events += n;
    lost += kMonthEvents - n;
  }
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
  state.counters["events_lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_ReadEventNextOverAMonth)->Unit(benchmark::kMillisecond)->Iterations(2);

// A store on an emptied folder, made outside the timing.
std::unique_ptr<TVyr4xFahrtDB> emptyStore(benchmark::State& state, const Folder& folder) {
  state.PauseTiming();
  folder.clear();
  auto db = std::make_unique<TVyr4xFahrtDB>(benchClock());
  db->fahrtdbinit(folder.dir());
  state.ResumeTiming();
  return db;
}

// Appends with a hand-over to the file every `state.range(0)` events.
void BM_WriteEvent(benchmark::State& state) {
  const auto flushEvery = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t count = flushEvery == 1 ? 200000 : 2000000;
  Folder folder;
  std::int64_t events = 0, lost = 0;
  for (auto _ : state) {
    const auto db = emptyStore(state, folder);
    for (std::uint32_t i = 0; i < count; ++i) {
      (void)db->writeevent(eventNo(i, march()));
      if ((i + 1) % flushEvery == 0) (void)db->flushevents();
    }
    (void)db->flushevents();
    events += count;
    state.PauseTiming();
    lost += count - EventsIn(folder);
    state.ResumeTiming();
  }
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
  state.counters["events_lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_WriteEvent)->Arg(10000)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

xtransport40 transportNo(std::uint32_t i) {
  xtransport40 r;
  r.tan = 0x01000000 + (i / 4 + 1);  // four records per transport
  r.carrierId = i % 5000;
  r.station = 0x0101;
  r.origin = 0x0202;
  r.flags = trflag::kClosed | trflag::kArrived;
  if (i % 8 == 0) r.text = "carrier content";
  return r;
}

void BM_WriteFahrt(benchmark::State& state) {
  constexpr std::uint32_t kCount = 200000;
  Folder folder;
  std::int64_t records = 0, lost = 0;
  for (auto _ : state) {
    const auto db = emptyStore(state, folder);
    for (std::uint32_t i = 0; i < kCount; ++i) {
      xtransport40 r = transportNo(i);
      if (db->writefahrt(r) != 0) std::abort();
    }
    records += kCount;
    state.PauseTiming();
    db->closeall();
    lost += kCount - RecordsIn(folder, 0).first;
    state.ResumeTiming();
  }
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
  state.counters["records_lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_WriteFahrt)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EditFahrt(benchmark::State& state) {
  constexpr std::uint32_t kCount = 200000;
  Folder folder;
  TVyr4xFahrtDB db(benchClock());
  db.fahrtdbinit(folder.dir());
  for (std::uint32_t i = 0; i < kCount; ++i) {
    xtransport40 r = transportNo(i);
    if (db.writefahrt(r) != 0) std::abort();
  }
  std::int64_t records = 0;
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < kCount; ++i) {
      xtransport40 r = transportNo(i);
      r.recNo = i;
      r.tagCount = 1;
      if (db.editfahrt(r) != 0) std::abort();
    }
    records += kCount;
  }
  db.closeall();
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
  // Read back: every record rewritten (tag count 1) and none appended.
  const auto [held, edited] = RecordsIn(folder, 1);
  state.counters["records_lost"] =
      static_cast<double>(kCount) - edited + std::abs(static_cast<double>(held) - kCount);
}
BENCHMARK(BM_EditFahrt)->Unit(benchmark::kMillisecond)->Iterations(2);

// A sound history of 1M records (128 MB), made once.
const Folder& largeHistory() {
  static const Folder folder = [] {
    Folder f;
    std::string bytes;
    bytes.reserve(std::size_t{kHistoryRecords} * kTransportSize);
    for (std::uint32_t i = 0; i < kHistoryRecords; ++i) {
      TransportFields r = transportNo(i);
      r.recNo = i;
      r.prevRec = i;
      r.checksum = calctrchecksum(r);
      const TransportBytes b = toBytes(r);
      bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    std::FILE* file = std::fopen((f.path() / "JobHist40.kvd").c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      std::abort();
    }
    std::fclose(file);
    return f;
  }();
  return folder;
}

// fahrtdbfilehealth of a sound history (which rebuilds the indexes with initTANindex).
void BM_HealthAndRebuildOfAMillion(benchmark::State& state) {
  const Folder& folder = largeHistory();
  for (auto _ : state) {
    TVyr4xFahrtDB db(benchClock());
    db.fahrtdbinit(folder.dir());
    if (db.fahrtdbfilehealth() != 0) state.SkipWithError("health check failed");
  }
  state.counters["records_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kHistoryRecords, benchmark::Counter::kIsRate);
  // Read back: a sound history keeps every record.
  state.counters["records_lost"] =
      static_cast<double>(kHistoryRecords) - RecordsIn(folder, 0).first;
}
BENCHMARK(BM_HealthAndRebuildOfAMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InitTanIndexOfAMillion(benchmark::State& state) {
  const Folder& folder = largeHistory();
  for (auto _ : state) {
    TVyr4xFahrtDB db(benchClock());
    db.fahrtdbinit(folder.dir());
    db.initTANindex();
  }
}
BENCHMARK(BM_InitTanIndexOfAMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

// The boundary of the transports left over at a start, read back from the newest record: a
// site's traffic (a record every 3 minutes: two days are 960 records back), and a history whose
// records all have one time (no history time passes: every record is read).
void BM_FirstWithinTwoDaysOfHistoryTime(benchmark::State& state) {
  const bool traffic = state.range(0) != 0;
  static const Folder timed = [] {
    Folder f;
    TVyr4xFahrtDB db(benchClock());
    db.fahrtdbinit(f.dir());
    for (std::uint32_t i = 0; i < 100000; ++i) {
      xtransport40 r = transportNo(i);
      r.eventTime = march() + i * 3.0 / 1440;
      if (db.writefahrt(r) != 0) std::abort();
    }
    return f;
  }();
  const Folder& folder = traffic ? timed : largeHistory();
  std::uint32_t first = 0;
  for (auto _ : state) {
    TVyr4xFahrtDB db(benchClock());
    db.fahrtdbinit(folder.dir());
    first = db.firstWithinHistoryTime(2);
  }
  // Read back: the records before the boundary have more than two days after them.
  state.counters["records_back"] =
      static_cast<double>(traffic ? 100000 - first : kHistoryRecords - first);
}
BENCHMARK(BM_FirstWithinTwoDaysOfHistoryTime)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace vyr4

BENCHMARK_MAIN();
