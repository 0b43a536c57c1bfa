// The in-memory CAN frame `canmsg40_stuct` (a 64 KiB buffer), the 40-byte recording unit
// `can3short`, the frame checksum and the two frame comparisons.
//
// Frame layout (little-endian numbers, fields packed):
//   0-1 length   2 kind   3 checksum (XOR of bytes 4 .. length-1)   4 flags   5-7 protocol
//   8-15 rxtime (f64 day count)   16-17 protocol   18-19 addr1   20-21 addr2   22 command
//   23-25 protocol   26.. data
// The two extra bytes that the gateway appends on the stream (controller number, line) are kept
// apart from the frame at the end of the buffer, so `length` always describes the frame itself.
//
// Plain records and free functions without state; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vyr4 {

namespace canframe {
inline constexpr std::size_t kBufferSize = 65536;
inline constexpr std::size_t kOffsetLength = 0;
inline constexpr std::size_t kOffsetKind = 2;
inline constexpr std::size_t kOffsetChecksum = 3;
inline constexpr std::size_t kOffsetFlags = 4;
inline constexpr std::size_t kOffsetRxTime = 8;
inline constexpr std::size_t kOffsetAddr1 = 18;
inline constexpr std::size_t kOffsetAddr2 = 20;
inline constexpr std::size_t kOffsetCommand = 22;
inline constexpr std::size_t kOffsetData = 26;
inline constexpr std::size_t kOffsetController = 65533;  // extra byte 1
inline constexpr std::size_t kOffsetLine = 65534;        // extra byte 2
// The checksum covers the frame from this byte on.
inline constexpr std::size_t kChecksumStart = 4;
// A frame shorter than its header carries no command and is a length error.
inline constexpr std::size_t kMinLength = kOffsetData;
// The longest frame whose bytes stay clear of the extra bytes.
inline constexpr std::size_t kMaxLength = kOffsetController;

// `kind` values.
inline constexpr std::uint8_t kKindPlain = 0;
inline constexpr std::uint8_t kKindHeadRecord = 1;  // recording files only
inline constexpr std::uint8_t kKindExtra =
    0x80;  // stream: two extra bytes follow (files: continuation)

// `flags` bit 7: the frame failed a check of the receiving codec.
inline constexpr std::uint8_t kFlagReceiveError = 0x80;
// Bits the receiving codec ORs into the line byte.
inline constexpr std::uint8_t kLineBadKind = 0x80;
inline constexpr std::uint8_t kLineBadChecksum = 0x40;
inline constexpr std::uint8_t kLineBadLength = 0x20;
}  // namespace canframe

// One CAN frame. `b` is public: the frame's owners read and build protocol bytes directly; the
// accessors name the fields every component shares.
struct canmsg40_stuct {
  std::array<std::uint8_t, canframe::kBufferSize> b{};

  std::uint16_t length() const { return load16(canframe::kOffsetLength); }
  void setLength(std::uint16_t v) { store16(canframe::kOffsetLength, v); }
  std::uint8_t kind() const { return b[canframe::kOffsetKind]; }
  void setKind(std::uint8_t v) { b[canframe::kOffsetKind] = v; }
  std::uint8_t checksum() const { return b[canframe::kOffsetChecksum]; }
  void setChecksum(std::uint8_t v) { b[canframe::kOffsetChecksum] = v; }
  std::uint8_t flags() const { return b[canframe::kOffsetFlags]; }
  void setFlags(std::uint8_t v) { b[canframe::kOffsetFlags] = v; }
  double rxtime() const;
  void setRxtime(double t);
  std::uint16_t addr1() const { return load16(canframe::kOffsetAddr1); }
  void setAddr1(std::uint16_t v) { store16(canframe::kOffsetAddr1, v); }
  std::uint16_t addr2() const { return load16(canframe::kOffsetAddr2); }
  void setAddr2(std::uint16_t v) { store16(canframe::kOffsetAddr2, v); }
  std::uint8_t command() const { return b[canframe::kOffsetCommand]; }
  void setCommand(std::uint8_t v) { b[canframe::kOffsetCommand] = v; }
  // Extra byte 1: the controller number the frame came from or goes to.
  std::uint8_t controller() const { return b[canframe::kOffsetController]; }
  void setController(std::uint8_t v) { b[canframe::kOffsetController] = v; }
  // Extra byte 2: the line of that controller's link, with the codec's error bits.
  std::uint8_t line() const { return b[canframe::kOffsetLine]; }
  void setLine(std::uint8_t v) { b[canframe::kOffsetLine] = v; }

 private:
  std::uint16_t load16(std::size_t at) const {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
  }
  void store16(std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
};
static_assert(sizeof(canmsg40_stuct) == canframe::kBufferSize);

// The first 40 bytes of a frame: one record of a recording file.
struct can3short {
  static constexpr std::size_t kSize = 40;
  std::array<std::uint8_t, kSize> b{};
};
static_assert(sizeof(can3short) == 40);

// XOR of `count` bytes (8 at a time).
std::uint8_t xorBytes(const std::uint8_t* bytes, std::size_t count);
// XOR of the eight bytes of `word` (in any byte order).
std::uint8_t xorWordBytes(std::uint64_t word);
// Copies `count` bytes from `src` to `dst` (not overlapping) and returns their XOR, read from
// `src` as they are copied: summing bytes just written would wait for their stores.
std::uint8_t copyXorBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t count);

// XOR of the frame's bytes 4 .. length-1 (0 for a frame of 4 bytes or fewer). The caller
// stores it with setChecksum.
std::uint8_t calccanchecksum(const canmsg40_stuct& frame);

// Difference masks. Bits: 0x01 addr1, 0x02 addr2, 0x04 checksum, 0x08 command, 0x10 length,
// 0x20 flags, 0x40 a data byte from 26 up to a's length - 1 (shortcompare: up to the smaller
// of a's length and 40, minus 1). Kind, rxtime and the protocol bytes are not compared.
std::uint16_t VglMSG(const canmsg40_stuct& a, const canmsg40_stuct& b);
std::uint16_t shortcompare(const can3short& a, const can3short& b);

}  // namespace vyr4
