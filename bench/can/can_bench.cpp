// Figures of the CAN component: reading a recorded hour frame by frame (readcan mode 3, as the
// CAN scanner catches up on recordings), looking for frames that are not at their place in a
// folder of 2 or 200 recordings (readcan mode 2, as the event scanner does for a block event
// after a repair dropped frames), and cutting a received stream into frames.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "lib/can/can_stream.h"
#include "lib/can/recording_format.h"
#include "lib/can/recording_reader.h"
#include "lib/time/datetime.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

constexpr int kFramesPerHour = 1000000;

// Frame lengths as a busy installation sends them: mostly one record, some long frames.
std::size_t lengthOf(int i) {
  if (i % 50 == 0) return 120;  // transport blocks and the like
  if (i % 10 == 0) return 60;
  return 26 + static_cast<std::size_t>(i % 13);
}

void fillFrame(canmsg40_stuct& frame, int i, double hour) {
  const std::size_t length = lengthOf(i);
  for (std::size_t k = 0; k < length; ++k) frame.b[k] = static_cast<std::uint8_t>(i + k * 31);
  frame.setLength(static_cast<std::uint16_t>(length));
  frame.setKind(0);
  frame.setRxtime(hour + (i * (3599.0 / kFramesPerHour)) / kSecondsPerDay);
  frame.setController(static_cast<std::uint8_t>(i % 7 + 1));
  frame.setLine(static_cast<std::uint8_t>(i & 1));
  frame.setChecksum(calccanchecksum(frame));
}

// Recordings of `hours` hours from `first` in a temporary customer folder, `frames` frames an
// hour (frame i of an hour made as fillFrame's frame i * `step`).
class RecordedHours {
 public:
  RecordedHours(double first, int hours, int frames, int step) : first_(first) {
    std::string pattern = (fs::temp_directory_path() / "vyr4_can_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base_ = pattern;
    fs::create_directories(base_ / "CAN-Data");
    auto frame = std::make_unique<canmsg40_stuct>();
    for (int h = 0; h < hours; ++h) {
      const double hour = first + h / 24.0;
      std::string bytes;
      for (int i = 0; i < frames; ++i) {
        fillFrame(*frame, i * step, hour);
        appendRecords(*frame, bytes);
      }
      std::FILE* f = std::fopen((base_ / "CAN-Data" / candbname(hour)).c_str(), "wb");
      if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::abort();
      }
      std::fclose(f);
    }
  }
  ~RecordedHours() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  const fs::path& base() const { return base_; }
  double first() const { return first_; }

 private:
  fs::path base_;
  double first_ = 0;
};

// One recorded hour of 1M frames, made once.
const RecordedHours& recordedHour() {
  static const RecordedHours hour(*encodeDateTime({2022, 2, 17, 15, 0, 0, 0}), 1, kFramesPerHour,
                                  1);
  return hour;
}

// Frames per second of readcan mode 3 over the whole hour (the file is in the page cache).
void BM_ReadcanNextOverAnHour(benchmark::State& state) {
  const RecordedHours& hour = recordedHour();
  auto frame = std::make_unique<canmsg40_stuct>();
  std::int64_t frames = 0, lost = 0;
  for (auto _ : state) {
    CanRecordingReader reader;
    reader.caninit(hour.base(), 0);
    int n = 0;
    CanReadResult r = reader.readcan(*frame, canread::kFirst, 0, 0);
    while (r == CanReadResult::Ok) {
      ++n;
      r = reader.readcan(*frame, canread::kNext, 0, 0);
    }
    if (r != CanReadResult::End) {
      state.SkipWithError("the hour did not read to its end");
      break;
    }
    frames += n;
    lost += kFramesPerHour - n;
  }
  state.SetItemsProcessed(frames);
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["frames_lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_ReadcanNextOverAnHour)->Unit(benchmark::kMillisecond)->MinTime(2.0);

constexpr int kShortFrames = 100;

// 2 or 200 recordings of 100 short frames (one record each), made once per count.
const RecordedHours& recordedHours(int hours) {
  const double first = *encodeDateTime({2022, 2, 1, 0, 0, 0, 0});
  static const RecordedHours two(first, 2, kShortFrames, 13);
  static const RecordedHours many(first, 200, kShortFrames, 13);
  return hours == 2 ? two : many;
}

// Seconds per block event whose frame is not at its place in the first hour's file (no frame
// has its time): the look goes through the newest file and, once for the hour in a pass, every
// later file. The folder is listed once per pass of 100 events, as the event scanner lists it
// once per turn.
void BM_FrameNotAtItsPlace(benchmark::State& state) {
  const RecordedHours& hours = recordedHours(static_cast<int>(state.range(0)));
  auto frame = std::make_unique<canmsg40_stuct>();
  CanRecordingReader reader;
  reader.caninit(hours.base(), 0);
  std::int64_t events = 0, found = 0;
  for (auto _ : state) {
    reader.newPass();
    for (int i = 0; i < kShortFrames; ++i) {
      const double t = hours.first() + (i + 0.5) / kSecondsPerDay;
      const std::uint32_t at = static_cast<std::uint32_t>(i) * canrecord::kRecordSize;
      if (reader.readcan(*frame, canread::kAt, at, t) == CanReadResult::Ok &&
          frame->rxtime() == t) {
        ++found;
      }
      ++events;
    }
  }
  state.SetItemsProcessed(events);
  state.counters["s_per_event"] = benchmark::Counter(
      static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["found"] = static_cast<double>(found);  // 0: no frame has such a time
}
BENCHMARK(BM_FrameNotAtItsPlace)->Arg(2)->Arg(200)->Unit(benchmark::kMillisecond);

// Frames per second through the stream codec, in 1460-byte chunks as TCP delivers them.
void BM_StreamCodec(benchmark::State& state) {
  auto frame = std::make_unique<canmsg40_stuct>();
  std::string stream;
  for (int i = 0; i < 10000; ++i) {
    fillFrame(*frame, i, 44609.0);
    stream.append(reinterpret_cast<const char*>(frame->b.data()), frame->length());
  }
  CanStreamRing ring;
  std::int64_t frames = 0, sent = 0, wrong = 0;
  for (auto _ : state) {
    int i = 0;
    for (std::size_t at = 0; at < stream.size(); at += 1460) {
      CanInResult r = ring.rawcanin(std::string_view(stream).substr(at, 1460));
      while (r == CanInResult::Complete) {
        r = ring.canrecdata(*frame, 44609.5);
        // Read back: the frame's length as sent (the bytes themselves are the codec tests').
        if (frame->length() != lengthOf(i++)) ++wrong;
        ++frames;
      }
    }
    sent += 10000;
  }
  benchmark::DoNotOptimize(frame->b[0]);
  state.SetItemsProcessed(frames);
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["frames_lost"] = static_cast<double>(sent - frames);
  state.counters["frames_wrong"] = static_cast<double>(wrong);
}
BENCHMARK(BM_StreamCodec);

}  // namespace
}  // namespace vyr4

BENCHMARK_MAIN();
