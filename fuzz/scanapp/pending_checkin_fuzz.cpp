// The scan station's file of the check-in on its tab, read at start: any bytes. What reads as a
// check-in holds values in range (a carrier, "none" only for lines typed without a check-in or
// reports due; a session only for a save under way, which has contents), and is written again
// and must read back the same.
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
  NoteState state = NoteState::kNone;
  const auto pending = ReadPendingCheckin(file, &state);
  if (pending.has_value() != (state == NoteState::kRead)) std::abort();
  if (!pending) return 0;
  // No carrier only for lines typed while the tab held no check-in, or reports due.
  if ((pending->carrier == -1 && (pending->saving || !pending->contents.empty() ||
                                  (pending->typed.empty() && pending->reports.empty()))) ||
      (pending->session.id != 0 && !pending->saving) ||
      (pending->saving && (pending->contents.empty() || !(pending->complete > 0))))
    std::abort();
  if (!WritePendingCheckin(file, *pending)) return 0;  // a value the INI file cannot hold
  const auto again = ReadPendingCheckin(file);
  // A written float may come back rounded: the rest must be the same.
  if (!again || again->carrier != pending->carrier || again->saving != pending->saving ||
      again->session != pending->session || again->contents != pending->contents ||
      again->typed != pending->typed || again->reports != pending->reports)
    std::abort();
  return 0;
}
