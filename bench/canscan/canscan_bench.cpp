// Figures of the CAN scanner: a generated hour of 1,000,000 recorded frames scanned from the
// recordings into the event file (the backlog after a stop), with a realistic mix (about one
// event per ten frames) and with an event for every frame; the step lengths at the record cap.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "lib/can/recording_format.h"
#include "lib/time/datetime.h"
#include "server/can/canscan/scan_engine.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 1000000;

// Status frames of unknown codes, 'G' zone states that rarely change, command-155 values that
// repeat, transport blocks and device events: about one event in ten frames.
void mixedFrame(canmsg40_stuct& f, int i) {
  const int kind = i % 20;
  std::size_t length = 30;
  f.b.fill(0);
  f.setAddr1(static_cast<std::uint16_t>(0x0100 + (i % 200)));
  if (kind < 10) {
    f.setCommand(static_cast<std::uint8_t>(100 + kind));  // unknown: skipped after the first
  } else if (kind < 14) {
    f.setCommand(71);
    f.b[26] = static_cast<std::uint8_t>((i / 5000) & 3);
  } else if (kind < 18) {
    f.setCommand(155);
    f.b[27] = static_cast<std::uint8_t>(i % 16);
    f.b[29] = static_cast<std::uint8_t>((i / 4000) & 1);
  } else if (kind == 18) {
    f.setCommand(201);
    f.b[16] = 1;
    f.b[26] = '1';
    length = 120;
  } else {
    f.setCommand(81);
  }
  f.setLength(static_cast<std::uint16_t>(length));
}

void eventFrame(canmsg40_stuct& f, int i) {
  f.b.fill(0);
  f.setAddr1(static_cast<std::uint16_t>(i));
  f.setCommand(i % 2 == 0 ? 81 : 150);
  f.setLength(32);
}

class RecordedHour {
 public:
  explicit RecordedHour(void (*fill)(canmsg40_stuct&, int)) {
    std::string pattern = (fs::temp_directory_path() / "vyr4_canscan_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base_ = pattern;
    fs::create_directories(base_ / "CAN-Data");
    const double hour = *encodeDateTime({2024, 3, 5, 14, 0, 0, 0});
    auto frame = std::make_unique<canmsg40_stuct>();
    std::string bytes;
    for (int i = 0; i < kFrames; ++i) {
      fill(*frame, i);
      frame->setRxtime(hour + (i * (3599.0 / kFrames)) / kSecondsPerDay);
      frame->setChecksum(calccanchecksum(*frame));
      appendRecords(*frame, bytes);
    }
    std::FILE* f = std::fopen((base_ / "CAN-Data" / candbname(hour)).c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
  }
  ~RecordedHour() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  std::string dir() const { return base_.string() + "/"; }
  void dropEvents() const {
    std::error_code ec;
    fs::remove_all(base_ / "Event-Data", ec);
  }
  std::uintmax_t eventBytes() const {
    std::uintmax_t size = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base_ / "Event-Data", ec)) size += e.file_size();
    return size;
  }

 private:
  fs::path base_;
};

// `eventsPerHour`: the events the hour must give (-1: not counted in advance).
void scanHour(benchmark::State& state, const RecordedHour& hour, std::int64_t eventsPerHour) {
  std::int64_t frames = 0, framesLost = 0;
  std::int64_t events = 0, eventsLost = 0;
  double longestStepMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    hour.dropEvents();
    TVyr4xCAN can;
    TVyr4xFahrtDB store;
    ScanEngine engine(can, store, {});
    state.ResumeTiming();
    std::uint32_t records = 0;
    for (bool first = true;; first = false) {
      const auto start = std::chrono::steady_clock::now();
      const ScanEngine::Step step = engine.ScanStep(first, hour.dir());
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - start;
      if (step.capped) longestStepMs = std::max(longestStepMs, took.count());
      records += step.records;
      if (engine.scanState() == 4 && step.pauseMs != 0) break;
    }
    frames += records + 1;  // the oldest record is read in state 1
    framesLost += kFrames - (static_cast<std::int64_t>(records) + 1);
    state.PauseTiming();
    // Read back: the events in the event file.
    const auto written = static_cast<std::int64_t>(hour.eventBytes() / kEventSize);
    events += written;
    if (eventsPerHour >= 0) eventsLost += eventsPerHour - written;
    state.ResumeTiming();
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
  state.counters["longest_capped_step_ms"] = longestStepMs;
  state.counters["frames_lost"] = static_cast<double>(framesLost);
  if (eventsPerHour >= 0) state.counters["events_lost"] = static_cast<double>(eventsLost);
}

void BM_ScanMixedHour(benchmark::State& state) {
  static const RecordedHour hour(&mixedFrame);
  scanHour(state, hour, -1);
}
BENCHMARK(BM_ScanMixedHour)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScanHourOfEvents(benchmark::State& state) {
  static const RecordedHour hour(&eventFrame);
  // An event per frame but the oldest, where a scan without stored events starts.
  scanHour(state, hour, kFrames - 1);
}
BENCHMARK(BM_ScanHourOfEvents)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vyr4

BENCHMARK_MAIN();
