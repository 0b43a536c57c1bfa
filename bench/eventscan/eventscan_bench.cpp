// Figures of the event scanner: events without a transport effect, a realistic mix with 500
// transports under way (about one event in five changing a record), every event rewriting a
// record, and every event appending one. Generated event files and recordings on the local
// disk; each run starts from an empty history.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "lib/can/recording_format.h"
#include "lib/time/datetime.h"
#include "server/can/eventscan/event_scan_engine.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

// Benchmarks the event scan engine on four generated customer folders. Each folder is built once
// by Month in its own temporary directory and kept as a function-static for the rest of the
// process. Each timed iteration deletes the two history files, builds a fresh store, tracker and
// engine, then calls ScanEvents until a later call, made while the scan state is 3, returns no
// events. Counters give events per second, the records read back from the history file's size, and
// the events lost (the folder's count minus those scanned); setup and the size read-back are kept
// out of the timing.
constexpr std::uint32_t kTransports = 500;

double hourStart() {
  return *encodeDateTime({2024, 3, 5, 14, 0, 0, 0});
}

// A customer folder whose event file (and, for blocks, recording) is made once.
class Month {
 public:
  // Any failure while writing aborts. Blocks go in before the `count` generated events, so their
  // code-16 events come first in the event file.
  Month(std::uint32_t count, const std::function<vyr4xevent_struct(std::uint32_t)>& eventNo,
        bool withBlocks) {
    std::string pattern = (fs::temp_directory_path() / "vyr4_eventscan_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base_ = pattern;
    TVyr4xFahrtDB writer;
    writer.fahrtdbinit(dir());
    if (withBlocks) writeBlocks(writer);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (writer.writeevent(eventNo(i)) != 0) std::abort();
    }
    if (writer.flushevents() != 0) std::abort();
    // For example, the realistic mix expects 1,000,000 + 500 = 1,000,500 events.
    count_ = count + (withBlocks ? kTransports : 0);
  }
  ~Month() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  std::string dir() const { return base_.string() + "/"; }
  std::uint32_t events() const { return count_; }
  void dropHistory() const {
    std::error_code ec;
    fs::remove(base_ / "JobHist40.kvd", ec);
    fs::remove(base_ / "JobHistExt40.kvd", ec);
  }
  std::uint64_t records() const {
    std::error_code ec;
    const auto size = fs::file_size(base_ / "JobHist40.kvd", ec);
    // The record count is the file size divided by kTransportSize; a missing file sets `ec` and
    // counts as 0.
    return ec ? 0 : size / kTransportSize;
  }

 private:
  // One transport block per transport in the recording, and its code-16 event.
  void writeBlocks(TVyr4xFahrtDB& writer) const {
    std::string bytes;
    auto f = std::make_unique<canmsg40_stuct>();
    for (std::uint32_t t = 0; t < kTransports; ++t) {
      f->b.fill(0);
      f->setLength(100);
      f->setRxtime(hourStart());
      f->setFlags(0x02);
      f->setAddr1(0x0301);
      f->setCommand(201);
      f->b[26] = '1';
      f->b[27] = 1;
      // Bytes 29 and 30 hold t + 1, high byte first, so the blocks carry 1 to 500.
      f->b[29] = static_cast<std::uint8_t>((t + 1) >> 8);
      f->b[30] = static_cast<std::uint8_t>(t + 1);
      f->b[76] = 3;
      f->b[34] = static_cast<std::uint8_t>(t);
      for (int k = 37; k <= 40; ++k) f->b[static_cast<std::size_t>(k)] = 0xFF;  // no carrier
      f->setChecksum(calccanchecksum(*f));
      // This is the byte offset before the block is appended. It is stored in value3, so each
      // code-16 event points at its own block in the recording.
      const auto position = static_cast<std::uint32_t>(bytes.size());
      appendRecords(*f, bytes);
      vyr4xevent_struct e;
      e.code = 16;
      e.address = 0x0301;
      e.value3 = position;
      e.time = hourStart();
      if (writer.writeevent(e) != 0) std::abort();
    }
    fs::create_directories(base_ / "CAN-Data");
    // Every block has the same time, so the whole recording goes into the one file candbname gives
    // for that time.
    std::FILE* file = std::fopen((base_ / "CAN-Data" / candbname(hourStart())).c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
      std::abort();
    std::fclose(file);
  }

  fs::path base_;
  std::uint32_t count_ = 0;
};

vyr4xevent_struct eventOf(std::uint8_t code, std::uint32_t v1, std::uint32_t i) {
  vyr4xevent_struct e;
  e.code = code;
  e.address = 0x0301;
  e.value1 = v1;
  // Integer division gives every 1000 consecutive events the same time. It rises by 1/86400 per
  // thousand; for example, i = 2500 adds 2/86400.
  e.time = hourStart() + (i / 1000) / 86400.0;
  return e;
}

void scanMonth(benchmark::State& state, const Month& month) {
  std::int64_t events = 0, lost = 0;
  std::uint64_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    month.dropHistory();
    auto store = std::make_unique<TVyr4xFahrtDB>();
    auto tracker = std::make_unique<TransportTracker>(*store);
    EventScanEngine engine(*store, *tracker);
    state.ResumeTiming();
    std::int64_t scanned = 0;
    // The first call passes true. A call that returns no events ends the loop only if it is not
    // the first and the state before it was 3.
    for (bool first = true;; first = false) {
      const bool following = !first && engine.scanState() == 3;
      const EventScanEngine::Turn turn = engine.ScanEvents(first, month.dir());
      scanned += turn.events;
      if (following && turn.events == 0) break;
    }
    events += scanned;
    lost += static_cast<std::int64_t>(month.events()) - scanned;
    state.PauseTiming();
    records = month.records();
    state.ResumeTiming();
  }
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
  state.counters["records"] = static_cast<double>(records);  // read back from the file
  state.counters["events_lost"] = static_cast<double>(lost);
  state.counters["s_per_10M_events"] = benchmark::Counter(
      static_cast<double>(events) / 1e7, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EventsWithoutEffect(benchmark::State& state) {
  static const Month month(
      5000000,
      [](std::uint32_t i) {
        // The codes cycle with i, and value1 is i itself.
        static constexpr std::uint8_t kCodes[] = {26, 29, 30, 0, 40};
        return eventOf(kCodes[i % 5], i, i);
      },
      false);
  scanMonth(state, month);
}
BENCHMARK(BM_EventsWithoutEffect)->Unit(benchmark::kMillisecond)->Iterations(2);

// 500 transports under way; one event in five an arrival that rewrites one of them.
void BM_RealisticMix(benchmark::State& state) {
  static const Month month(
      1000000,
      [](std::uint32_t i) {
        // Every fifth event is code 18 and cycles through values 0x01000001 to 0x01000500. For
        // example, i = 0 gives +1 and i = 2495 gives (499 % 500) + 1 = 500.
        if (i % 5 == 0) return eventOf(18, 0x01000000 + (i / 5) % kTransports + 1, i);
        static constexpr std::uint8_t kCodes[] = {26, 29, 30, 28};
        // The other four codes cycle by i % 4, and code 28 always carries 0x0F000000.
        return eventOf(kCodes[i % 4], i % 4 == 3 ? 0x0F000000 : i, i);
      },
      true);
  scanMonth(state, month);
}
BENCHMARK(BM_RealisticMix)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EveryEventRewrites(benchmark::State& state) {
  static const Month month(
      500000, [](std::uint32_t i) { return eventOf(18, 0x01000000 + i % kTransports + 1, i); },
      true);
  scanMonth(state, month);
}
BENCHMARK(BM_EveryEventRewrites)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EveryEventAppends(benchmark::State& state) {
  static const Month month(
      300000, [](std::uint32_t i) { return eventOf(23, 0x01000000 + i + 1, i); }, false);
  scanMonth(state, month);
}
BENCHMARK(BM_EveryEventAppends)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace vyr4

BENCHMARK_MAIN();
