// Arbitrary frames (any length, any bytes) through the event derivation: two derivations see
// the same frames with different bytes behind each frame's length and must give the same
// results (nothing outside the frame is read), with at most one event per frame.
//
// Input: frames one after the other, each a u16 little-endian length (kept below 400) and
// then its bytes from offset 2 on, as far as the input reaches.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "server/can/canscan/event_derivation.h"

using namespace vyr4;

namespace {

struct State {
  EventDerivation a;
  EventDerivation b;
  std::unique_ptr<canmsg40_stuct> fa = std::make_unique<canmsg40_stuct>();
  std::unique_ptr<canmsg40_stuct> fb = std::make_unique<canmsg40_stuct>();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static State s;
  s.a.reset();
  s.b.reset();
  std::size_t at = 0;
  std::uint32_t position = 0;
  while (at + 2 <= size) {
    const auto length = static_cast<std::uint16_t>((data[at] | (data[at + 1] << 8)) % 400);
    const std::size_t take = std::min<std::size_t>(length > 2 ? length - 2 : 0, size - at - 2);
    s.fa->b.fill(0xA5);
    s.fb->b.fill(0x5A);
    for (canmsg40_stuct* f : {s.fa.get(), s.fb.get()}) {
      std::memcpy(f->b.data() + 2, data + at + 2, take);
      std::fill(
          f->b.begin() + 2 + static_cast<std::ptrdiff_t>(take),
          f->b.begin() + std::max<std::ptrdiff_t>(length, 2 + static_cast<std::ptrdiff_t>(take)),
          0);
      f->setLength(length);
    }
    const Derived x = s.a.derive(*s.fa, position);
    const Derived y = s.b.derive(*s.fb, position);
    if (x.known != y.known || x.event.has_value() != y.event.has_value()) std::abort();
    if (x.event && toBytes(*x.event) != toBytes(*y.event)) std::abort();
    if (x.event && x.event->value3 != position) std::abort();
    at += 2 + take;
    position += 40;
  }
  return 0;
}
