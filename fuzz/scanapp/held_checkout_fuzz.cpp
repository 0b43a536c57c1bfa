// The scan station's file of what its check-out tab holds, read at start: any bytes. What
// reads as held is written again and must read back the same.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/fuzz_folder.h"
#include "scanapp/main/held_checkout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vyr4;
  const auto path = vyr4::fuzz::FuzzFolder() / "checkout.ini";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::u16string file = path.u16string();
  NoteState state = NoteState::kNone;
  const auto held = ReadHeldCheckout(file, &state);
  if (held.has_value() != (state == NoteState::kRead)) std::abort();
  if (!held) return 0;
  if (held->session.id != 0 && !held->step) std::abort();  // a session commits only a step
  if (!WriteHeldCheckout(file, *held)) return 0;           // a value the INI file cannot hold
  const auto again = ReadHeldCheckout(file);
  // A written float may come back rounded: the rest must be the same.
  if (!again || again->session != held->session || again->unapplied != held->unapplied ||
      again->step.has_value() != held->step.has_value())
    std::abort();
  if (held->step &&
      (again->step->kind != held->step->kind || again->step->content != held->step->content ||
       again->step->rows != held->step->rows || again->step->cnt != held->step->cnt ||
       again->step->carrier != held->step->carrier || again->step->view != held->step->view))
    std::abort();
  return 0;
}
