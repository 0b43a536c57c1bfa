// Arbitrary frames into `BlockToFDat` and the TAN of a frame: nothing past the frame's length
// reaches the record (the same frame decodes alike whatever lies behind it), and a text comes
// only from bytes behind byte 92.
//
// Input: the frame's bytes from offset 0 (its first two bytes are its length).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lib/history/transport_block.h"

using namespace vyr4;

namespace {

xtransport40 decodeWithTail(canmsg40_stuct& frame, std::size_t from, std::uint8_t marker) {
  std::fill(frame.b.begin() + static_cast<std::ptrdiff_t>(from), frame.b.end(), marker);
  return BlockToFDat(frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto frame = std::make_unique<canmsg40_stuct>();
  if (size < 2) return 0;
  const std::size_t copy = std::min(size, canframe::kMaxLength);
  frame->b.fill(0);
  std::memcpy(frame->b.data(), data, copy);
  const std::size_t length = std::min<std::size_t>(frame->length(), canframe::kMaxLength);
  const std::size_t tail = std::max(copy, length);
  const xtransport40 a = decodeWithTail(*frame, tail, 0xA5);
  const xtransport40 b = decodeWithTail(*frame, std::max<std::size_t>(length, 2), 0x5A);
  const xtransport40 c = decodeWithTail(*frame, std::max<std::size_t>(length, 2), 0xC3);
  if (toBytes(b) != toBytes(c) || b.text != c.text) std::abort();
  if (a.text.size() > 255 || (!a.text.empty() && 93 + a.text.size() > length)) std::abort();
  if (a.textPos != -1 || a.recNo != 0) std::abort();
  (void)frameTan(*frame);
  return 0;
}
