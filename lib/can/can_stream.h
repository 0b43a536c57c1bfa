// Cuts a received CAN byte stream into frames. Owns a 128 KiB ring of received bytes.
//
// Stream form of a frame: its `length` bytes in the frame layout (lib/can/can_frame.h). With
// kind 0 nothing follows; with kind 0x80 the last two of the `length` bytes are the extra
// bytes (controller number, line) and the checksum covers them as well. A receiver appends
// every chunk with rawcanin and, while the result is Complete, takes frames with canrecdata.
//
// Thread: one instance belongs to one thread (one per link); it takes no locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/can/can_frame.h"

namespace vyr4 {

// Results of rawcanin, checketherin and canrecdata.
enum class CanInResult : int {
  Incomplete = 0,     // no complete frame at the head of the ring
  Complete = 1,       // a complete frame waits at the head
  RingFull = 100,     // the chunk did not fit (nothing of it appended)
  BadKind = 101,      // the head frame's kind is neither 0 nor 0x80 (ring emptied)
  BadChecksum = 102,  // (ring emptied)
  BadLength = 103,    // (ring emptied)
};

class CanStreamRing {
 public:
  static constexpr std::size_t kSize = 0x20000;
  static constexpr std::size_t kMask = kSize - 1;
  // At most this many bytes are held: one byte of the ring always stays free.
  static constexpr std::size_t kCapacity = kSize - 1;

  // Appends a received chunk and reports the state of the head frame. A chunk that does not
  // fit gives RingFull and is lost; then any half frame at the end of the ring is dropped
  // too, so later bytes are never glued onto it (complete frames stay to be taken).
  CanInResult rawcanin(std::span<const std::uint8_t> bytes);
  CanInResult rawcanin(std::string_view bytes);

  // State of the head frame given the number of bytes held; a bad kind empties the ring and
  // gives BadKind once the bytes held reach the frame's length (Incomplete before).
  CanInResult checketherin(std::size_t held);

  // Takes the head frame into `frame`, stamped with `now` (the reception time). Kind 0x80:
  // its last two bytes become the extra bytes and leave its length (kind becomes 0); a frame
  // too short for that, and every kind-0 frame, gets extra bytes 0. A length field below the
  // 4 header bytes, or a kind-0 frame that would reach the extra bytes, is a length error; a
  // frame of 4 to 25 bytes is taken like any other (with nothing of the frame before showing
  // through), and the stream goes on behind it. Errors set flags bit 7 and the matching line
  // bit and empty the ring. In every case the stored
  // checksum is recomputed over the frame as stored. Otherwise the result is the state of the
  // next frame. Incomplete when no complete frame waits (frame untouched).
  CanInResult canrecdata(canmsg40_stuct& frame, double now);

  // A head frame canrecwire can take: the size of its wire form (0: none) and its command.
  struct WireHead {
    std::size_t size = 0;
    std::uint8_t command = 0;
  };
  // The head frame when it is complete and sound by its kind and length: a kind-0 frame of
  // kMinLength to kMaxLength bytes or a kind-0x80 frame of kMinLength + 2 bytes or more. Its
  // checksum is checked when it is taken.
  WireHead wireHead() const {
    using namespace canframe;
    const std::size_t held = calcsize();
    if (held < kChecksumStart) return {};  // not even the header
    const std::size_t length = headLength();
    if (held < length || length < kMinLength) return {};
    const std::uint8_t kind = at(kOffsetKind);
    if (kind == kKindPlain && length <= kMaxLength) return {length + 2, at(kOffsetCommand)};
    if (kind == kKindExtra && length >= kMinLength + 2) return {length, at(kOffsetCommand)};
    return {};
  }
  // What canrecwire did: `size` bytes written (0: the head frame was left for canrecdata),
  // their XOR, and the state of the next frame as canrecdata gives it.
  struct WireTake {
    CanInResult result = CanInResult::Incomplete;
    std::size_t size = 0;
    std::uint8_t sum = 0;
  };
  // Takes the head frame, whose `head` wireHead just gave, when its checksum holds, straight
  // into `out` in its wire form, without the frame buffer between: the bytes canrecdata would
  // store (stamped with `now`, the stored checksum recomputed), then kind 0x80 and a length
  // field counting the two extra bytes that follow them (0, 0 for a kind-0 frame). Any other
  // head frame stays in the ring (size 0; `out` may have been written). `out` holds
  // head.size bytes.
  WireTake canrecwire(const WireHead& head, std::uint8_t* out, double now);

  // XOR of the head frame's bytes 4 .. length-1 (wrapping); 0 without a complete header.
  std::uint8_t ethchecksum() const;

  void resetin() { read_ = write_ = 0; }
  std::size_t calcsize() const { return (write_ - read_) & kMask; }
  // Bytes a chunk may have to be accepted whole.
  std::size_t freeSpace() const { return kCapacity - calcsize(); }

 private:
  std::uint8_t at(std::size_t offset) const { return ring_[(read_ + offset) & kMask]; }
  std::uint16_t headLength() const { return static_cast<std::uint16_t>(at(0) | (at(1) << 8)); }
  // Copies the head frame's first `count` held bytes to `dst` (wrapping); returns their XOR.
  std::uint8_t copySummed(std::size_t count, std::uint8_t* dst) const;
  std::uint8_t xorHeld(std::size_t offset, std::size_t count) const;
  void dropHalfFrame();

  std::array<std::uint8_t, kSize> ring_{};
  std::size_t read_ = 0;
  std::size_t write_ = 0;
};

}  // namespace vyr4
