// Received CAN stream bytes, cut into chunks at the positions the input names, taken two ways:
// canrecdata and CanHubFrame, and TakeCanHubFrame (sound frames straight from the ring). Both
// must give the same hub frames, results and commands, and leave the same bytes in the ring.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "lib/can/can_stream.h"
#include "server/core/hub/hub_can.h"

using namespace vyr4;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto oldRing = std::make_unique<CanStreamRing>();
  static auto newRing = std::make_unique<CanStreamRing>();
  static auto frame = std::make_unique<canmsg40_stuct>();
  static auto scratch = std::make_unique<canmsg40_stuct>();
  static auto newWire = std::make_unique<std::uint8_t[]>(kCanHubFrameMax);
  static std::string oldWire;
  oldRing->resetin();
  newRing->resetin();
  // Byte 0 sets the chunk size (1 to 256), so frames are cut at many places.
  if (size < 1) return 0;
  const std::size_t chunk = static_cast<std::size_t>(data[0]) + 1;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  double now = 44609.5;
  while (!rest.empty()) {
    const std::size_t n = rest.size() < chunk ? rest.size() : chunk;
    CanInResult r = oldRing->rawcanin(rest.first(n));
    if (newRing->rawcanin(rest.first(n)) != r) std::abort();
    rest = rest.subspan(n);
    while (r == CanInResult::Complete) {
      now += 1.0 / 86400;
      r = oldRing->canrecdata(*frame, now);
      CanHubFrame(*frame, oldWire);
      const CanHubTake t = TakeCanHubFrame(*newRing, now, *scratch, newWire.get());
      if (t.result != r || t.size != oldWire.size()) std::abort();
      if (std::memcmp(oldWire.data(), newWire.get(), t.size) != 0) std::abort();
      if (t.size > 0 && t.command != frame->command()) std::abort();
      if (oldRing->calcsize() != newRing->calcsize()) std::abort();
    }
  }
  return 0;
}
