// Received CAN stream bytes, cut into chunks at the positions the input names, through
// rawcanin and canrecdata: no crash, no read or write outside the ring or the frame buffer,
// and every frame taken carries a checksum over its own bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "lib/can/can_stream.h"

using namespace vyr4;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CanStreamRing ring;
  static auto frame = std::make_unique<canmsg40_stuct>();
  ring.resetin();
  // Byte 0 sets the chunk size (1 to 256), so frames are cut at many places.
  if (size < 1) return 0;
  const std::size_t chunk = static_cast<std::size_t>(data[0]) + 1;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  while (!rest.empty()) {
    const std::size_t n = rest.size() < chunk ? rest.size() : chunk;
    CanInResult r = ring.rawcanin(rest.first(n));
    rest = rest.subspan(n);
    while (r == CanInResult::Complete) {
      r = ring.canrecdata(*frame, 44609.5);
      if (frame->checksum() != calccanchecksum(*frame)) std::abort();
      if (r == CanInResult::Incomplete || r == CanInResult::Complete) {
        // Accepted frames hold at least their header (a short one is its receiver's to skip)
        // and stay clear of the extra bytes.
        if (frame->length() < 4 || frame->length() > canframe::kMaxLength) std::abort();
      }
    }
    if (ring.calcsize() > CanStreamRing::kCapacity) std::abort();
  }
  return 0;
}
