/*
 * Maps TANs to record numbers with a linear search over 1024 slots. A TAN not yet present takes
 * the slot at insert_, which advances round-robin, so the TAN inserted longest ago is overwritten
 * first.
 */
#include "lib/history/tan_index.h"

namespace vyr4 {

std::size_t TanRing::find(std::uint32_t tan) const {
  for (std::size_t i = 0; i < kSlots; ++i) {
    // The first match wins. After clear every slot holds TAN 0, so TAN 0 is found in slot 0 with
    // record 0.
    if (tans_[i] == tan) return i;
  }
  return kSlots;
}

std::uint32_t TanRing::search(std::uint32_t tan, std::uint32_t recNo) {
  const std::size_t slot = find(tan);
  if (slot < kSlots) {
    const std::uint32_t previous = records_[slot];
    records_[slot] = recNo;
    return previous;
  }
  tans_[insert_] = tan;
  records_[insert_] = recNo;
  // After 1024 new TANs the position wraps to 0. An update of a TAN already present does not move
  // it.
  insert_ = (insert_ + 1) % kSlots;
  return recNo;
}

std::uint32_t TanRing::get(std::uint32_t tan) const {
  const std::size_t slot = find(tan);
  return slot < kSlots ? records_[slot] : kNone;
}

void TanRing::clear() {
  tans_.fill(0);
  records_.fill(0);
  insert_ = 0;
}

}  // namespace vyr4
