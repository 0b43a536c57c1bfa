// What a start of the CAN scanner costs on a site of 240, 2,190 and 8,760 hourly recordings (ten
// days, a quarter, a year) when a power cut left events whose frames no recording holds any more:
// the file-health run with its check of the event files' joins, then the scan's resume until it
// stands where it goes on. The worst a cut leaves: the last 2,000 events of the newest file and
// of the month's file before it (one per hour, each of another hour) are looked for in every
// later recording in vain. The start is timed on the wall clock; then the scan catches up, and
// the events of every recorded frame are read back from the event files (lost: those missing).
// The same cut with transport blocks for those events: what the event scanner costs to follow
// every event file from the first event, looking for each block's frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "lib/can/recording_format.h"
#include "lib/history/event_record.h"
#include "lib/time/clock.h"
#include "lib/time/datetime.h"
#include "server/can/canscan/file_health_run.h"
#include "server/can/canscan/scan_engine.h"
#include "server/can/eventscan/event_scan_engine.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

constexpr int kFramesPerHour = 8;
constexpr int kHoursInVain = 2000;

std::string makeTemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "vyr4_start_bench_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void writeFile(const fs::path& path, const std::string& bytes, const char* mode = "wb") {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

// Steps the scan until it stands where it goes on (the resume decided) or has caught up.
void stepUntil(ScanEngine& engine, const std::string& dir, bool caughtUp) {
  for (int i = 0; i < 1000000; ++i) {
    const ScanEngine::Step step = engine.ScanStep(i == 0, dir);
    const int s = engine.scanState();
    if (!caughtUp && i > 0 && (s == 3 || s == 4)) return;
    if (caughtUp && s == 4 && step.pauseMs == ScanEngine::kCaughtUpPauseMs) return;
  }
  std::abort();
}

// What the events a cut took the frames of are: events of another kind, or transport blocks
// (code 16) that name the recording of their hour.
enum class CutEvents { Other, Blocks };

// A site of `hours` hourly recordings from 2023-01-01 on, scanned into its event files, then cut.
class Site {
 public:
  Site(int hours, CutEvents cut) : hours_(hours), base_(makeTemporaryFolder()) {
    fs::create_directories(base_ / "CAN-Data");
    const double first = *encodeDateTime({2023, 1, 1, 0, 0, 0, 0});
    auto frame = std::make_unique<canmsg40_stuct>();
    for (int h = 0; h < hours; ++h) {
      const double hour = first + h / 24.0;
      std::string bytes;
      for (int i = 0; i < kFramesPerHour; ++i) {
        frame->b.fill(0);
        frame->setAddr1(static_cast<std::uint16_t>(0x0100 + i));
        frame->setCommand(81);
        frame->setLength(32);
        frame->setRxtime(hour + (60.0 + 300.0 * i) / kSecondsPerDay);
        frame->setChecksum(calccanchecksum(*frame));
        appendRecords(*frame, bytes);
        if (h > 0 || i > 0) expected_.insert({frame->rxtime(), frame->addr1()});
      }
      writeFile(base_ / "CAN-Data" / candbname(hour), bytes);
    }
    {
      TVyr4xCAN can;
      TVyr4xFahrtDB store;
      ScanEngine engine(can, store, {});
      stepUntil(engine, dir(), true);
      store.closeall();
    }
    // The events a power cut took the frames of: each of another early hour, at a position of
    // its hour's file where another frame lies, at the end of the newest file and of the file
    // before it.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(base_ / "Event-Data")) {
      files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    const int inVain = std::min(kHoursInVain, hours / 2);
    for (std::size_t k = files.size() >= 2 ? files.size() - 2 : 0; k < files.size(); ++k) {
      std::string bytes;
      for (int h = 0; h < inVain; ++h) {
        vyr4xevent_struct e;
        e.code = cut == CutEvents::Blocks ? 16 : 10;
        e.address = 0x0100;
        e.time = first + (h + 0.5) / 24.0 + 7.0 / kSecondsPerDay;
        if (cut == CutEvents::Blocks) e.value2 = recordingHourCode(first + h / 24.0);
        e.value3 = 40u * static_cast<std::uint32_t>(1 + h % (kFramesPerHour - 1));
        e.checksum = calcchecksum(e);
        const EventBytes b = toBytes(e);
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
      }
      writeFile(base_ / "Event-Data" / files[k], bytes, "ab");
    }
  }
  ~Site() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  std::string dir() const { return base_.string() + "/"; }
  const fs::path& base() const { return base_; }
  const std::set<std::pair<double, std::uint16_t>>& expected() const { return expected_; }

 private:
  int hours_;
  fs::path base_;
  std::set<std::pair<double, std::uint16_t>> expected_;
};

Site& siteOf(int hours, CutEvents cut = CutEvents::Other) {
  static std::map<std::pair<int, CutEvents>, std::unique_ptr<Site>> sites;
  auto& site = sites[{hours, cut}];
  if (!site) site = std::make_unique<Site>(hours, cut);
  return *site;
}

// A fresh copy of a site's folder, removed when it goes.
class SiteCopy {
 public:
  explicit SiteCopy(const Site& site) : SiteCopy(site.base()) {}
  explicit SiteCopy(const fs::path& base) : path_(makeTemporaryFolder()) {
    fs::copy(base, path_, fs::copy_options::recursive);
  }
  ~SiteCopy() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  SiteCopy(const SiteCopy&) = delete;
  SiteCopy& operator=(const SiteCopy&) = delete;
  std::string dir() const { return path_.string() + "/"; }

 private:
  fs::path path_;
};

// The recorded frames whose events are on no event file.
std::size_t eventsLost(const std::string& dir, const Site& site) {
  std::set<std::pair<double, std::uint16_t>> seen;
  TVyr4xFahrtDB store;
  store.fahrtdbinit(dir);
  vyr4xevent_struct e;
  std::uint32_t position = 0;
  for (int r = store.readevent(e, evread::kFirst, position, 0, ""); r == 0;
       r = store.readevent(e, evread::kNext, position, 0, "")) {
    seen.insert({e.time, e.address});
  }
  std::size_t lost = 0;
  for (const auto& key : site.expected()) lost += seen.contains(key) ? 0 : 1;
  return lost;
}

std::uint64_t eventsOnFile(const std::string& dir) {
  TVyr4xFahrtDB store;
  store.fahrtdbinit(dir);
  vyr4xevent_struct e;
  std::uint32_t position = 0;
  std::uint64_t count = 0;
  for (int r = store.readevent(e, evread::kFirst, position, 0, ""); r == 0;
       r = store.readevent(e, evread::kNext, position, 0, "")) {
    ++count;
  }
  return count;
}

void BM_StartAfterACut(benchmark::State& state) {
  const Site& site = siteOf(static_cast<int>(state.range(0)));
  double startSeconds = 0;
  std::size_t lost = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<SiteCopy>(site);
    const std::string dir = copy->dir();
    state.ResumeTiming();
    const auto begin = std::chrono::steady_clock::now();
    TVyr4xCAN can;
    TVyr4xFahrtDB store;
    RunFileHealth(
        can, store, dir, [](std::int32_t) {}, [](const std::u16string&) {});
    store.closeall();
    ScanEngine engine(can, store, {});
    stepUntil(engine, dir, false);
    startSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.PauseTiming();
    stepUntil(engine, dir, true);
    store.closeall();
    lost = eventsLost(dir, site);
    copy.reset();
    state.ResumeTiming();
  }
  state.counters["recordings"] = static_cast<double>(state.range(0));
  state.counters["start_s"] = startSeconds;
  state.counters["events_lost"] = static_cast<double>(lost);
}

// The event scanner from the first event until it follows, on a fresh copy of the site whose
// blocks a cut took: every event file read once, each block's frame looked for.
void BM_EventScanAfterACut(benchmark::State& state) {
  const Site& site = siteOf(static_cast<int>(state.range(0)), CutEvents::Blocks);
  double scanSeconds = 0;
  std::uint64_t events = 0;
  std::uint64_t onFile = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<SiteCopy>(site);
    const std::string dir = copy->dir();
    state.ResumeTiming();
    const auto begin = std::chrono::steady_clock::now();
    {
      TVyr4xFahrtDB store;
      TransportTracker tracker(store);
      EventScanEngine engine(store, tracker);
      events = 0;
      for (int i = 0; i < 1000000; ++i) {
        const EventScanEngine::Turn turn = engine.ScanEvents(i == 0, dir);
        events += turn.events;
        if (i > 1 && engine.scanState() == 3 && turn.events == 0 && !turn.capped) break;
      }
    }
    scanSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.PauseTiming();
    onFile = eventsOnFile(dir);
    copy.reset();
    state.ResumeTiming();
  }
  state.counters["recordings"] = static_cast<double>(state.range(0));
  state.counters["scan_s"] = scanSeconds;
  state.counters["events"] = static_cast<double>(events);
  // Events of the files the scan did not go over.
  state.counters["events_lost"] = static_cast<double>(onFile - std::min(onFile, events));
}

// A history of `records` transports written before the recordings began (a site of years), one
// in a thousand left open and never ended, the records `apart` seconds apart: every 5 minutes
// (years of traffic) or every second (all in one month, as while the clock stood still). No event
// file names their events any more (set aside or removed by age): the start gathers the records
// of the furthest event's month and later as applied.
class LongHistory {
 public:
  LongHistory(int records, int apart) : base_(makeTemporaryFolder()) {
    fs::create_directories(base_ / "CAN-Data");
    fs::create_directories(base_ / "Event-Data");
    const double last = *encodeDateTime({2024, 3, 28, 0, 0, 0, 0});
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(records) * kTransportSize);
    for (int i = 0; i < records; ++i) {
      TransportFields r;
      r.recNo = r.prevRec = static_cast<std::uint32_t>(i);
      r.tan = 0x01000001u + static_cast<std::uint32_t>(i % 0xFFFFFF);
      r.startTime = r.eventTime = last - (records - i) * apart / kSecondsPerDay;
      r.lastTime = r.startTime + 600 / kSecondsPerDay;
      r.eventPos = static_cast<std::uint32_t>(i % 8000);
      r.station = r.origin = 0x0301;
      r.carrierId = 0xFFFFFFFF;
      r.mark = -1;
      r.flags = i % 1000 == 999 ? 0 : trflag::kClosed | trflag::kArrived;
      r.checksum = calctrchecksum(r);
      const TransportBytes raw = toBytes(r);
      bytes.append(reinterpret_cast<const char*>(raw.data()), raw.size());
    }
    writeFile(base_ / TransportHistory::kHistoryName, bytes);
  }
  ~LongHistory() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  const fs::path& base() const { return base_; }

 private:
  fs::path base_;
};

// The start on it: the file-health run (the history's check and index rebuild), then the event
// scanner's start until it waits for events.
void BM_StartOnALongHistory(benchmark::State& state) {
  static std::map<std::pair<int, int>, std::unique_ptr<LongHistory>> histories;
  auto& history = histories[{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))}];
  if (!history) {
    history = std::make_unique<LongHistory>(static_cast<int>(state.range(0)),
                                            static_cast<int>(state.range(1)));
  }
  double healthSeconds = 0;
  double eventScanSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<SiteCopy>(history->base());
    const std::string dir = copy->dir();
    state.ResumeTiming();
    const auto begin = std::chrono::steady_clock::now();
    {
      TVyr4xCAN can;
      TVyr4xFahrtDB store;
      RunFileHealth(
          can, store, dir, [](std::int32_t) {}, [](const std::u16string&) {});
    }
    const auto healthy = std::chrono::steady_clock::now();
    {
      TVyr4xFahrtDB store;
      TransportTracker tracker(store);
      EventScanEngine engine(store, tracker);
      for (int i = 0; i < 4; ++i) (void)engine.ScanEvents(i == 0, dir);
    }
    const auto end = std::chrono::steady_clock::now();
    healthSeconds = std::chrono::duration<double>(healthy - begin).count();
    eventScanSeconds = std::chrono::duration<double>(end - healthy).count();
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(state.range(0));
  state.counters["health_s"] = healthSeconds;
  state.counters["event_scan_start_s"] = eventScanSeconds;
}

BENCHMARK(BM_EventScanAfterACut)
    ->Arg(240)
    ->Arg(2190)
    ->Arg(8760)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK(BM_StartAfterACut)
    ->Arg(240)
    ->Arg(2190)
    ->Arg(8760)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK(BM_StartOnALongHistory)
    ->Args({100000, 300})
    ->Args({400000, 300})
    ->Args({100000, 1})
    ->Args({400000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace vyr4

BENCHMARK_MAIN();
