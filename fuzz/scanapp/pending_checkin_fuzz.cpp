// The scan station's file of a check-in with an unknown outcome, read at start: any bytes.
// What reads as a check-in is written again and must read back the same.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/fuzz_folder.h"
#include "scanapp/main/pending_checkin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vyr4;
  const std::u16string file = (vyr4::fuzz::FuzzFolder() / "pending.ini").u16string();
  {
    std::ofstream out(vyr4::fuzz::FuzzFolder() / "pending.ini", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto pending = ReadPendingCheckin(file);
  if (!pending) return 0;
  if (!WritePendingCheckin(file, *pending)) return 0;  // a value the INI file cannot hold
  const auto again = ReadPendingCheckin(file);
  if (!again || again->carrier != pending->carrier || again->session != pending->session ||
      again->contents.size() != pending->contents.size())
    std::abort();
  for (std::size_t i = 0; i < pending->contents.size(); ++i) {
    if (again->contents[i].content != pending->contents[i].content ||
        again->contents[i].subCarrier != pending->contents[i].subCarrier)
      std::abort();
  }
  return 0;
}
