// The schedule file and the two holiday files into LoadSchedules, then an evaluation and the
// first replies built from what was loaded.
//
// Input: the schedule file, the recurring and the variable holiday file, separated by the
// bytes "\0\0\0"; a missing part is a missing file. Checks: nothing crashes, the lists keep
// their limits, the holiday replies are valid hub frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/fuzz_folder.h"
#include "lib/protocol/hub_frame.h"
#include "scheduler/protocol/reply_machine.h"
#include "scheduler/protocol/schedule_command.h"

namespace {

using namespace vyr4;
using namespace vyr4::scheduler;

class NoSink : public StatusSink {
 public:
  void ShowState(int, bool) override {}
};

void place(const char* name, std::string_view input, std::size_t& at) {
  const std::filesystem::path file = fuzz::FuzzFolder() / name;
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  if (at > input.size()) return;
  std::size_t end = input.find(std::string_view("\0\0\0", 3), at);
  if (end == std::string_view::npos) end = input.size();
  std::ofstream(file, std::ios::binary) << input.substr(at, end - at);
  at = end + 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  place(kScheduleFile, input, at);
  place(kRecurringFile, input, at);
  place(kVariableFile, input, at);

  ManualClock clock(46000.5, 1);
  ScheduleStore store(fuzz::FuzzFolder(), clock, [](const std::u16string&) {});
  store.LoadSchedules();
  for (const HolidayList* list : {&store.recurring(), &store.variable()}) {
    if (list->size() > HolidayList::kMaxLines) std::abort();
    for (const std::string& line : list->lines()) {
      if (line.size() > HolidayList::kMaxLineBytes) std::abort();
    }
  }
  NoSink sink;
  store.EvaluateSchedules(sink);

  int sent = 0;
  ReplyMachine machine(store, clock, [&](std::string_view text, std::uint16_t connection) {
    if (hub_frame(HubSender{29, true, connection}, hubmsg::kText, text).empty()) std::abort();
    ++sent;
    return true;
  });
  HandleScheduleCommand("ScheduleReq=1;", 1, store, machine, [](const std::u16string&) {});
  for (int tick = 0; tick < 40 && sent < 5; ++tick) {
    machine.Tick();
    machine.SendOk();
  }
  return 0;
}
