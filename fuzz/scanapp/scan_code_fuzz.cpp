// The scan interpretation of the check-in and check-out tabs without a database: arbitrary
// prefixes and codes (carrier hex, prefixes, the "Checkin!" word). Input: UTF-8 lines; the
// first three are the carrier, sub-carrier and content prefixes, every further line is a scan,
// on the check-in tab for an even line number and on the check-out tab otherwise. After each
// scan the carrier of the tab scanned on is -1 or the value its code gives; the other tab's
// stays.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/scanapp/scan_fuzz_folder.h"
#include "lib/text/convert.h"
#include "scanapp/main/scan_codes.h"
#include "scanapp/main/scan_main.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vyr4;
  const auto& folder = fuzz::scanFuzzFolder();
  static ManualClock clock(46000.5, 1000);
  static plat::EventLoop loop;
  static TMain station(ScanProgramDeps{
      loop, clock, systemProcessList(), {}, [] {}, (folder / "Vyr4ScanApp").u16string(), {}});
  std::vector<std::u16string> lines;
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    lines.push_back(utf2uni(input.substr(start, end - start)));
    start = end + 1;
  }
  lines.resize(std::max<std::size_t>(lines.size(), 3));
  station.ResetCheckin();
  station.carrierPrefix = lines[0];
  station.subCarrierPrefix = lines[1];
  station.contentPrefix = lines[2];
  for (std::size_t i = 3; i < lines.size(); ++i) {
    // Each tab keeps its own carrier: the check-in tab's on even lines, the check-out tab's on
    // odd ones.
    const bool checkin = i % 2 == 0;
    std::int32_t& carrier = checkin ? station.carrierId : station.checkoutCarrier;
    const std::int32_t before = carrier;
    const std::int32_t other = checkin ? station.checkoutCarrier : station.carrierId;
    if (checkin) {
      station.ProcessCheckinScan(lines[i]);
    } else {
      station.ProcessCheckoutScan(lines[i]);
    }
    const bool carrierScan = !station.carrierPrefix.empty() &&
                             beginsWith(lines[i], station.carrierPrefix) &&
                             !(checkin && beginsWith(lines[i], u"Checkin!"));
    const std::int32_t expected =
        carrierScan ? carrierFromCode(lines[i], station.carrierPrefix) : before;
    if (carrier != expected && !(checkin && beginsWith(lines[i], u"Checkin!"))) std::abort();
    if ((checkin ? station.checkoutCarrier : station.carrierId) != other) std::abort();
    if (station.contentCount < 0 ||
        station.contentCount + 1 > station.form().AdvStringGrid1.rowCount())
      std::abort();
  }
  return 0;
}
