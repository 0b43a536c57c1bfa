// The alarm manager's handling of the controllers' frames, as the hub hands them over:
//   1. 1000 alarms, a third of each trigger kind, 16 zones each; frames of codes 8, 71 and 155
//      that each change a value: frames handled per second (target at least 200,000, with the
//      real log writer).
//   2. 1000 zone-alarm alarms flagged in all 256 zones: one evaluation of a code-155 frame,
//      without a switch and with all 1000 alarms switching (target: under 2 ms); then the same
//      switch with a zone action in every zone (256,000 zone lines per switch, which the
//      actions cost, not the evaluation; past their budget per zone they are counted).
// The activity lines go through the real log writer into a temporary data folder and are
// read back from the files. Frames are handed to the engine one by one, so none can be lost;
// each rate is printed with the frames lost and the lines written, read back and left out.
// Prints figures, asserts nothing.
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lib/basic/vyr4x_basic.h"
#include "lib/text/convert.h"
#include "server/services/alarm/alarm_engine.h"

namespace {

using namespace vyr4;
using Clock_ = std::chrono::steady_clock;

namespace fs = std::filesystem;

// The engine's ports with the real log writer; the log folder starts empty.
class LogPorts final : public alarm::AlarmPorts {
 public:
  LogPorts() : folder_(fs::path(uni2utf(basic_.inidir())) / "Kelvo-Logfiles") {
    fs::remove_all(folder_);
  }
  bool SendCan(const canmsg40_stuct&) override { return true; }
  bool SendText(const std::string&) override { return true; }
  std::uint8_t CcOfZone(std::uint8_t zone) override { return zone % 8 + 1; }
  std::int32_t FrameRate(std::uint8_t, int) override { return 50; }
  void Activity(const std::u16string& line) override {
    basic_.logfile(u"Kelvo4_Activity", line);
    ++lines;
    static constexpr std::u16string_view kLeftOut = u"Repeated lines left out: ";
    if (line.starts_with(kLeftOut)) leftOut += std::stol(uni2utf(line.substr(kLeftOut.size(), 12)));
  }
  void Log(const std::u16string& line) override { basic_.logfile(u"Kelvo4_Ovano", line); }
  bool QueueMail(QueuedMail, std::function<void(bool)>) override { return true; }

  // The lines of the activity log as read back from its file.
  long ReadBack() const {
    long n = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (!entry.path().filename().string().starts_with("Kelvo4_Activity-")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string line;
      while (std::getline(in, line)) n += line.ends_with('\r') ? 1 : 0;
    }
    return n;
  }
  std::string Summary() const {
    const long readBack = ReadBack();
    return std::to_string(lines) + " lines written, " + std::to_string(readBack) + " read back, " +
           std::to_string(lines - readBack) + " lost, " + std::to_string(leftOut) + " left out";
  }

  long lines = 0;
  long leftOut = 0;

 private:
  TVyr4xBasic basic_;
  fs::path folder_;
};

// Starts a frame in `f` (64 KiB: reused, only its head is cleared).
void Frame(canmsg40_stuct& f, std::uint8_t code, std::uint16_t length) {
  std::fill_n(f.b.begin(), 32, 0);
  f.setLength(length);
  f.setCommand(code);
}

double Micros(Clock_::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

void MixedFrames() {
  LogPorts ports;
  ManualClock clock(46370.5, 1000);
  alarm::AlarmEngine engine(ports, clock);
  std::mt19937 random(7);
  for (int n = 0; n < alarm::kAlarmCount; ++n) {
    alarm::vyr4Alarm& a = engine.table().alarms[static_cast<std::size_t>(n)];
    a.name = u"Alarm";
    a.active = true;
    a.triggertyp = static_cast<std::uint8_t>(n % 3 + 1);
    a.trigger = random() % 16 | (a.triggertyp == 3 ? 0x100 : 0);
    a.activestate = static_cast<std::uint8_t>(random() % 4);
    a.indevnr = static_cast<std::uint16_t>((random() % 256) << 8 | 1);
    a.almtyp = static_cast<std::uint8_t>(random() % 8);
    a.stopmode = 2;
    a.startmode = 1;
    a.aksdevnr = 0x0101;
    for (int z = 0; z < 16; ++z) a.zonelist.set(random() % 256);
  }
  constexpr int kFrames = 60000;
  // A frame is 64 KiB: the frames are prepared as their first 32 bytes.
  using Head = std::array<std::uint8_t, 32>;
  std::vector<Head> frames;
  frames.reserve(kFrames);
  canmsg40_stuct f;
  for (int i = 0; i < kFrames; ++i) {
    switch (i % 3) {
      case 0:
        Frame(f, 8, 29);
        f.setAddr1(static_cast<std::uint16_t>((random() % 256) << 8 | 1));
        f.b[28] = static_cast<std::uint8_t>(i / 3);  // a new value every time
        break;
      case 1:
        Frame(f, 71, 28);
        f.setAddr1(static_cast<std::uint16_t>((i / 3 % 256) << 8 | 0xFC));
        f.b[26] = static_cast<std::uint8_t>(i / 768);
        f.b[27] = static_cast<std::uint8_t>(random() % 16);
        break;
      default:
        Frame(f, 155, 32);
        f.b[26] = 3;
        f.b[27] = static_cast<std::uint8_t>(random());
        f.b[28] = static_cast<std::uint8_t>(random() % 4);
        f.b[29] = static_cast<std::uint8_t>(random() % 16);
        f.b[31] = static_cast<std::uint8_t>(random());
        break;
    }
    Head head;
    std::copy_n(f.b.begin(), head.size(), head.begin());
    frames.push_back(head);
  }
  canmsg40_stuct frame;
  double worst = 0;
  long handled = 0;
  const auto start = Clock_::now();
  for (const Head& head : frames) {
    const auto t0 = Clock_::now();
    std::copy(head.begin(), head.end(), frame.b.begin());
    engine.HandleCanFrame(frame);
    ++handled;
    worst = std::max(worst, Micros(Clock_::now() - t0));
  }
  engine.WriteLeftOutLines();
  const double seconds = std::chrono::duration<double>(Clock_::now() - start).count();
  std::printf(
      "mixed frames 8/71/155, 1000 alarms x 16 zones: %10.0f frames/s   worst %8.1f us"
      "   (%d frames, %ld lost; %s)\n",
      kFrames / seconds, worst, kFrames, kFrames - handled, ports.Summary().c_str());
}

void WorstEvaluation(bool zoneActions) {
  LogPorts ports;
  ManualClock clock(46370.5, 1000);
  alarm::AlarmEngine engine(ports, clock);
  for (int n = 0; n < alarm::kAlarmCount; ++n) {
    alarm::vyr4Alarm& a = engine.table().alarms[static_cast<std::size_t>(n)];
    a.name = u"Zone alarm";
    a.active = true;
    a.triggertyp = 1;
    a.trigger = 7;
    a.activestate = 2;
    a.almtyp = zoneActions ? 9 : 0;
    a.stopmode = 2;
    a.startmode = 1;
    a.zonelist.set();
  }
  const int kRuns = zoneActions ? 100 : 2000;
  std::vector<double> quiet;
  std::vector<double> switching;
  canmsg40_stuct f;
  canmsg40_stuct s;
  for (int i = 0; i < kRuns; ++i) {
    Frame(f, 155, 32);
    f.b[26] = 3;
    f.b[27] = static_cast<std::uint8_t>(i % 200 + 1);  // another slot: nothing switches
    f.b[29] = 3;
    f.b[28] = static_cast<std::uint8_t>(i % 4);
    f.b[31] = static_cast<std::uint8_t>(i);
    auto t0 = Clock_::now();
    engine.HandleCanFrame(f);
    quiet.push_back(Micros(Clock_::now() - t0));

    // Slot 0 of zone 255 reports type 7 in state 2 and back: all 1000 alarms switch.
    Frame(s, 155, 32);
    s.b[26] = 3;
    s.b[29] = 7;
    s.b[28] = i % 2 == 0 ? 2 : 0;
    s.b[31] = 255;
    t0 = Clock_::now();
    engine.HandleCanFrame(s);
    switching.push_back(Micros(Clock_::now() - t0));
  }
  engine.WriteLeftOutLines();
  for (auto* v : {&quiet, &switching}) std::sort(v->begin(), v->end());
  const auto p99 = [&](const std::vector<double>& v) { return v[v.size() * 99 / 100]; };
  if (!zoneActions) {
    std::printf(
        "1000 kind-1 alarms in 256 zones, no switch:  median %8.1f us   p99 %8.1f us   worst %8.1f "
        "us\n",
        quiet[quiet.size() / 2], p99(quiet), quiet.back());
  }
  std::printf(
      "1000 kind-1 alarms in 256 zones, all switch%s: median %8.1f us   p99 %8.1f us   worst %8.1f "
      "us   (%d frames, 0 lost; %s)\n",
      zoneActions ? ", 256 zone lines each" : "", switching[switching.size() / 2], p99(switching),
      switching.back(), 2 * kRuns, ports.Summary().c_str());
}

}  // namespace

int main() {
  char folder[] = "/tmp/alarm_eval_bench.XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  ::setenv("PUBLIC", folder, 1);
  MixedFrames();
  WorstEvaluation(false);
  WorstEvaluation(true);
  fs::remove_all(folder);
  return 0;
}
