// The scan station's dispatch of received hub frames: arbitrary type-3 and type-10 payloads
// from the scan host and the user service ("globalpar" messages, login answers) reach a fresh
// station in one read. Input: records of one selector byte (bit 0: from the user service,
// else the scan host; bit 1: type 10, else type 3), a u16 length (little-endian) and the
// payload. Database connections go to 127.0.0.1 and are refused: run it in a network
// namespace of its own (unshare -rn) so no port there is open.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/scanapp/scan_fuzz_folder.h"
#include "lib/protocol/hub_frame.h"
#include "scanapp/main/scan_main.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vyr4;
  const auto& folder = fuzz::scanFuzzFolder();
  static ManualClock clock(46000.5, 1000);
  plat::EventLoop loop;
  ScanProgramDeps deps{
      loop, clock, systemProcessList(), {}, [] {}, (folder / "Vyr4ScanApp").u16string(), {}};
  TMain station(std::move(deps));
  station.hubHost = u"127.0.0.1";

  std::string stream;
  std::size_t at = 0;
  while (at + 3 <= size) {
    const std::uint8_t selector = data[at];
    const std::size_t length = data[at + 1] | (static_cast<std::size_t>(data[at + 2]) << 8);
    at += 3;
    const std::size_t take = std::min(length, size - at);
    const HubSender sender{(selector & 1) ? 20 : 28, true, 0};
    stream += hub_frame(sender, (selector & 2) ? hubmsg::kLogin : hubmsg::kText,
                        std::string_view(reinterpret_cast<const char*>(data + at), take));
    at += take;
  }
  station.OvCon.OvConnect.datain(stream);
  station.OnServerData(station.OvCon.OvConnect);
  // Whatever arrived, a dialog it opened closes and the station stays usable.
  station.VyrValue.Button3Click();
  station.keyboard().type(forms::enterKey());
  station.Timer1Timer();
  return 0;
}
