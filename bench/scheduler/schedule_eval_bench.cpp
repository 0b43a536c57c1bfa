// The scheduler host's evaluation as the window runs it once a second: 512 random schedules,
// 1000 recurring and 1000 variable holiday lines (none of them today), the 513-row status
// grid. Prints median and p99 of 10,000 evaluations without a flag change and with one (the
// 512-byte write of the active file). Target: p99 under 0.5 ms and under 1 ms.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "lib/text/convert.h"
#include "lib/time/datetime.h"
#include "scheduler/main/tmain.h"
#include "scheduler/store/schedule_files.h"

namespace {

using namespace vyr4;
using namespace vyr4::scheduler;

class NoProcesses : public ProcessList {
 public:
  std::vector<ProcessEntry> snapshot() const override { return {}; }
};

class QuietHost : public WindowHost {
 public:
  void RestoreForm(forms::Form&) override {}
  void SaveForm(forms::Form&) override {}
  std::u16string Version() override { return u"bench"; }
  void HideWindow() override {}
  void Quit() override {}
};

constexpr int kRuns = 10000;

void report(const char* what, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  std::printf("%-34s median %8.1f us   p99 %8.1f us   (%d runs)\n", what, micros[micros.size() / 2],
              micros[micros.size() * 99 / 100], static_cast<int>(micros.size()));
}

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "schedule_bench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path folder = pattern;

  plat::EventLoop loop;
  QuietHost host;
  NoProcesses processes;
  const double morning = *encodeDateTime({2025, 12, 10, 10, 7, 0, 0});
  const double later = *encodeDateTime({2025, 12, 10, 10, 12, 0, 0});  // the next step
  ManualClock clock(morning, 1);
  TMain main(MainDeps{
      loop, host, clock, processes, {u"", u"", u"0", u"0", utf2uni(folder.string()), u"0"}});
  main.FormCreate();
  main.FormActivate();

  ScheduleStore& store = *main.store();
  std::mt19937 random(42);
  for (int n = 0; n < kScheduleCount; ++n) {
    for (std::uint8_t& byte : store.schedule(n)) byte = static_cast<std::uint8_t>(random());
  }
  for (int i = 0; i < 1000; ++i) {
    store.recurring().append(padded_decimal(1 + i % 28, 2) + ".0" + std::to_string(1 + i % 9));
    store.variable().append(padded_decimal(1 + i % 28, 2) + ".11." + std::to_string(2000 + i % 50));
  }
  main.EvaluateSchedules();  // the first evaluation opens the file

  std::vector<double> quiet;
  std::vector<double> changing;
  quiet.reserve(kRuns);
  changing.reserve(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    main.EvaluateSchedules();
    quiet.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  for (int i = 0; i < kRuns; ++i) {
    clock.setNow(i % 2 == 0 ? later : morning);
    const auto start = std::chrono::steady_clock::now();
    main.EvaluateSchedules();
    changing.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  report("EvaluateSchedules, no change", quiet);
  report("EvaluateSchedules, flags change", changing);
  // Read back: the active file holds the flags of the last evaluation.
  std::string written;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.path().filename() != kActiveFile) continue;
    std::ifstream in(e.path(), std::ios::binary);
    written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const ActiveFlags& flags = store.activeFlags();
  const bool same =
      written.size() == flags.size() &&
      std::equal(flags.begin(), flags.end(), written.begin(),
                 [](std::uint8_t f, char w) { return f == static_cast<std::uint8_t>(w); });
  std::printf("active file after the last evaluation: %s (%zu bytes)\n",
              same ? "the flags as evaluated" : "NOT the flags as evaluated", written.size());
  main.FormCloseQuery();
  std::filesystem::remove_all(folder);
  return 0;
}
