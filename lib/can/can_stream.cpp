#include "lib/can/can_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vyr4 {
namespace {

constexpr std::size_t kHeaderBytes = 4;  // length, kind, checksum

constexpr std::size_t kRxTimeBytes = sizeof(double);

bool goodKind(std::uint8_t kind) {
  return kind == canframe::kKindPlain || kind == canframe::kKindExtra;
}

}  // namespace

CanInResult CanStreamRing::rawcanin(std::string_view bytes) {
  return rawcanin(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

CanInResult CanStreamRing::rawcanin(std::span<const std::uint8_t> bytes) {
  const std::size_t held = calcsize();
  if (bytes.size() > kCapacity - held) {
    dropHalfFrame();
    return CanInResult::RingFull;
  }
  const std::size_t first = std::min(bytes.size(), kSize - write_);
  std::memcpy(ring_.data() + write_, bytes.data(), first);
  std::memcpy(ring_.data(), bytes.data() + first, bytes.size() - first);
  write_ = (write_ + bytes.size()) & kMask;
  return checketherin(held + bytes.size());
}

CanInResult CanStreamRing::checketherin(std::size_t held) {
  if (held < kHeaderBytes) return CanInResult::Incomplete;
  const std::size_t length = headLength();
  const bool complete = held >= length;
  if (!goodKind(at(canframe::kOffsetKind))) {
    resetin();
    return complete ? CanInResult::BadKind : CanInResult::Incomplete;
  }
  return complete ? CanInResult::Complete : CanInResult::Incomplete;
}

CanInResult CanStreamRing::canrecdata(canmsg40_stuct& frame, double now) {
  using namespace canframe;
  const std::size_t held = calcsize();
  if (held < kHeaderBytes || held < headLength()) return CanInResult::Incomplete;

  const std::size_t received = headLength();
  // One pass over the bytes, copying and summing them: the checksum they must carry (the sum
  // of bytes 4 on, so the header's four are taken out again), which follows every change
  // below to the bytes it covers, so the stored checksum needs no second pass.
  const std::uint8_t copied = copySummed(received, frame.b.data());
  const std::uint8_t expected =
      received > kChecksumStart ? copied ^ at(0) ^ at(1) ^ at(2) ^ at(3) : 0;
  read_ = (read_ + received) & kMask;
  std::uint8_t sum = expected;
  if (received < kMinLength) {
    // Nothing of an earlier frame may show through the header of a short one.
    std::memset(frame.b.data() + received, 0, kMinLength - received);
  }
  // The reception time's share of the sum from the old and new words, without reading the
  // bytes back just after they were written.
  std::uint64_t oldTime = 0;
  std::memcpy(&oldTime, frame.b.data() + kOffsetRxTime, kRxTimeBytes);
  frame.setRxtime(now);
  sum ^= xorWordBytes(oldTime ^ std::bit_cast<std::uint64_t>(now));

  // Only a length field that cannot even cover the header disagrees with the bytes taken; a
  // short frame that has its header is taken like any other (its receiver skips it).
  bool lengthOk = received >= kHeaderBytes;
  std::uint8_t controller = 0;
  std::uint8_t line = 0;
  if (frame.kind() == kKindExtra && received > kMinLength + 1) {
    controller = frame.b[received - 2];
    line = frame.b[received - 1];
    sum ^= controller ^ line;
    frame.setLength(static_cast<std::uint16_t>(received - 2));
    frame.setKind(kKindPlain);
  } else if (frame.kind() == kKindPlain && received > kMaxLength) {
    lengthOk = false;  // its last bytes would lie where the extra bytes are kept
  }
  frame.setController(controller);
  frame.setLine(line);

  CanInResult result;
  auto fail = [&](std::uint8_t lineBit, CanInResult error) {
    const auto flags = static_cast<std::uint8_t>(frame.flags() | kFlagReceiveError);
    sum ^= frame.flags() ^ flags;
    frame.setFlags(flags);
    frame.setLine(frame.line() | lineBit);
    resetin();
    result = error;
  };
  if (!goodKind(frame.kind())) {
    fail(kLineBadKind, CanInResult::BadKind);
  } else if (frame.checksum() != expected) {
    fail(kLineBadChecksum, CanInResult::BadChecksum);
  } else if (!lengthOk) {
    fail(kLineBadLength, CanInResult::BadLength);
  } else {
    result = checketherin(held - received);
  }
  // A frame that ends inside its reception time covers only a part of it, and a kind-0 frame
  // longer than kMaxLength reaches the extra bytes just set: those few are summed again.
  const std::size_t stored = frame.length();
  const bool sumHolds = stored >= kOffsetRxTime + kRxTimeBytes && stored <= kMaxLength;
  frame.setChecksum(sumHolds ? sum : calccanchecksum(frame));
  return result;
}

CanStreamRing::WireTake CanStreamRing::canrecwire(const WireHead& head, std::uint8_t* out,
                                                  double now) {
  using namespace canframe;
  if (head.size == 0) return {};
  const std::size_t held = calcsize();
  const std::size_t received = headLength();
  const bool plain = head.size != received;
  const std::uint8_t copied = copySummed(received, out);
  // The sum of bytes 4 on, which the checksum must match (see canrecdata).
  const std::uint8_t expected = copied ^ out[0] ^ out[1] ^ out[2] ^ out[3];
  if (out[kOffsetChecksum] != expected) return {};
  read_ = (read_ + received) & kMask;

  static_assert(std::endian::native == std::endian::little, "the reception time as in memory");
  std::uint64_t oldTime = 0;
  const auto newTime = std::bit_cast<std::uint64_t>(now);
  std::memcpy(&oldTime, out + kOffsetRxTime, kRxTimeBytes);
  std::memcpy(out + kOffsetRxTime, &newTime, kRxTimeBytes);
  std::uint8_t sum = expected ^ xorWordBytes(oldTime ^ newTime);
  const std::size_t size = head.size;
  if (plain) {  // marked for the trip: kind 0x80 and the extra bytes 0, 0 behind the frame
    out[kOffsetLength] = static_cast<std::uint8_t>(size & 0xFF);
    out[kOffsetLength + 1] = static_cast<std::uint8_t>(size >> 8);
    out[kOffsetKind] = kKindExtra;
    out[received] = 0;
    out[received + 1] = 0;
  } else {  // the stored frame's checksum leaves its extra bytes out
    sum ^= out[received - 2] ^ out[received - 1];
  }
  out[kOffsetChecksum] = sum;
  // Behind the checksum, bytes 4 on XOR to the extra bytes (which it leaves out).
  const auto all =
      static_cast<std::uint8_t>(out[0] ^ out[1] ^ out[2] ^ out[size - 2] ^ out[size - 1]);
  return {checketherin(held - received), size, all};
}

std::uint8_t CanStreamRing::ethchecksum() const {
  const std::size_t held = calcsize();
  if (held < kHeaderBytes) return 0;
  const std::size_t length = std::min<std::size_t>(headLength(), held);
  if (length <= canframe::kChecksumStart) return 0;
  return xorHeld(canframe::kChecksumStart, length - canframe::kChecksumStart);
}

std::uint8_t CanStreamRing::copySummed(std::size_t count, std::uint8_t* dst) const {
  const std::size_t start = read_ & kMask;
  const std::size_t first = std::min(count, kSize - start);
  return static_cast<std::uint8_t>(copyXorBytes(dst, ring_.data() + start, first) ^
                                   copyXorBytes(dst + first, ring_.data(), count - first));
}

std::uint8_t CanStreamRing::xorHeld(std::size_t offset, std::size_t count) const {
  const std::size_t start = (read_ + offset) & kMask;
  const std::size_t first = std::min(count, kSize - start);
  return static_cast<std::uint8_t>(xorBytes(ring_.data() + start, first) ^
                                   xorBytes(ring_.data(), count - first));
}

void CanStreamRing::dropHalfFrame() {
  // Keep the complete frames at the head; cut the ring after the last of them.
  std::size_t kept = 0;
  std::size_t held = calcsize();
  while (held >= kHeaderBytes) {
    const std::size_t pos = read_ + kept;
    const std::size_t length = ring_[pos & kMask] | (ring_[(pos + 1) & kMask] << 8);
    if (length < kHeaderBytes || length > held || !goodKind(ring_[(pos + 2) & kMask])) break;
    kept += length;
    held -= length;
  }
  write_ = (read_ + kept) & kMask;
}

}  // namespace vyr4
