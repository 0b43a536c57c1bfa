#include "lib/can/can_frame.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vyr4 {
namespace {

// The difference mask over the fields both frame forms share; `dataEnd` is one past the
// last data byte compared.
template <std::size_t N>
std::uint16_t compareFields(const std::array<std::uint8_t, N>& a,
                            const std::array<std::uint8_t, N>& b, std::size_t dataEnd) {
  using namespace canframe;
  std::uint16_t mask = 0;
  auto differs = [&](std::size_t at, std::size_t n) {
    return std::memcmp(a.data() + at, b.data() + at, n) != 0;
  };
  if (differs(kOffsetAddr1, 2)) mask |= 0x01;
  if (differs(kOffsetAddr2, 2)) mask |= 0x02;
  if (differs(kOffsetChecksum, 1)) mask |= 0x04;
  if (differs(kOffsetCommand, 1)) mask |= 0x08;
  if (differs(kOffsetLength, 2)) mask |= 0x10;
  if (differs(kOffsetFlags, 1)) mask |= 0x20;
  if (dataEnd > kOffsetData && differs(kOffsetData, dataEnd - kOffsetData)) mask |= 0x40;
  return mask;
}

}  // namespace

// The reception time is the little-endian bit pattern of a double: one 8-byte access on a
// little-endian host, so a following read of those bytes takes them straight from the store.
double canmsg40_stuct::rxtime() const {
  std::uint64_t bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, b.data() + canframe::kOffsetRxTime, sizeof bits);
  } else {
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[canframe::kOffsetRxTime + i];
  }
  return std::bit_cast<double>(bits);
}

void canmsg40_stuct::setRxtime(double t) {
  auto bits = std::bit_cast<std::uint64_t>(t);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(b.data() + canframe::kOffsetRxTime, &bits, sizeof bits);
  } else {
    for (int i = 0; i < 8; ++i, bits >>= 8)
      b[canframe::kOffsetRxTime + i] = static_cast<std::uint8_t>(bits);
  }
}

std::uint8_t xorWordBytes(std::uint64_t word) {
  word ^= word >> 32;
  word ^= word >> 16;
  word ^= word >> 8;
  return static_cast<std::uint8_t>(word);
}

std::uint8_t xorBytes(const std::uint8_t* bytes, std::size_t count) {
  // Four independent words at a time, so long payloads are not held up by one dependency chain.
  std::uint64_t lanes[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i + 8 * k, 8);
      lanes[k] ^= word;
    }
  }
  std::uint64_t wide = lanes[0] ^ lanes[1] ^ lanes[2] ^ lanes[3];
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    wide ^= word;
  }
  auto x = xorWordBytes(wide);
  for (; i < count; ++i) x ^= bytes[i];
  return x;
}

std::uint8_t copyXorBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
  std::uint64_t wide = 0;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, src + i, 8);
    std::memcpy(dst + i, &word, 8);
    wide ^= word;
  }
  auto x = xorWordBytes(wide);
  for (; i < count; ++i) {
    dst[i] = src[i];
    x ^= src[i];
  }
  return x;
}

std::uint8_t calccanchecksum(const canmsg40_stuct& frame) {
  const std::size_t length = frame.length();
  if (length <= canframe::kChecksumStart) return 0;
  return xorBytes(frame.b.data() + canframe::kChecksumStart, length - canframe::kChecksumStart);
}

std::uint16_t VglMSG(const canmsg40_stuct& a, const canmsg40_stuct& b) {
  return compareFields(a.b, b.b, a.length());
}

std::uint16_t shortcompare(const can3short& a, const can3short& b) {
  const std::size_t length = a.b[0] | (a.b[1] << 8);
  return compareFields(a.b, b.b, std::min<std::size_t>(length, can3short::kSize));
}

}  // namespace vyr4
