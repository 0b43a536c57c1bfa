// Alarm files of any content: loading never crashes, the send scan hands out only lines that
// make one hub frame (a definition too long for one is left out), and what a save writes
// loads back the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz/alarm/fuzz_ports.h"
#include "lib/text/convert.h"
#include "server/services/alarm/alarm_file.h"

namespace {

using namespace vyr4;

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    auto f =
        std::filesystem::temp_directory_path() / ("alarm_file_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = Folder() / "vyr4xalarmdat.kvd";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  fuzzing::FuzzPorts ports;
  alarm::AlarmEngine engine(ports, systemClock());
  engine.Reset(utf2uni(file.string()));
  engine.LoadIfNeeded();
  if (!engine.loaded()) return 0;
  const int used = engine.table().FirstFree();
  const alarm::AlarmTable first = engine.table();
  engine.HandleCommand("getalarm=all;");
  while (engine.SendAlarmRecords()) {  // FuzzPorts checks every line it is given
  }
  engine.table() = first;
  std::filesystem::remove(file);
  if (!engine.SaveAlarms()) std::abort();
  alarm::AlarmTable again;
  if (alarm::LoadAlarmFile(utf2uni(file.string()), again) != alarm::LoadResult::kLoaded)
    std::abort();
  if (again.FirstFree() != used) std::abort();
  for (int n = 0; n < used; ++n) {
    if (!(again.alarms[static_cast<std::size_t>(n)] == first.alarms[static_cast<std::size_t>(n)]))
      std::abort();
  }
  return 0;
}
