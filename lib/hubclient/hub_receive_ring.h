// The receive ring of the hub client component: 131,072 bytes with 17-bit read and write
// indexes, holding at most 131,071 bytes (one byte stays free so a full ring never reads as
// empty), and the two examinations of the hub frame at its head that `datain` and `getdata`
// make, in their own orders.
//
// Thread: an instance belongs to one thread; no locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/protocol/hub_frame.h"
#include "platform/memory/zero_pages.h"

namespace vyr4 {

// What `examineHead` found at the head of the ring.
enum class HubHead {
  kWait,      // empty, or the frame is not complete yet
  kIdentify,  // a valid identify request (type 1 without payload)
  kData,      // a complete frame of an accepted type (3, 5 to 11, 13, 14; 4 without payload)
  kError,     // a framing error: the ring is to be emptied
};

// What `takeHead` did.
enum class HubTake {
  kNothing,  // empty or incomplete: nothing taken, the ring unchanged
  kTaken,    // a frame of an accepted type was taken
  kError,    // a framing error: the ring is to be emptied
};

class HubReceiveRing {
 public:
  static constexpr std::size_t kSize = 0x20000;
  static constexpr std::size_t kMask = kSize - 1;
  static constexpr std::size_t kCapacity = kSize - 1;

  // Appends the chunk whole when it leaves at least one byte free; false (nothing appended)
  // otherwise.
  bool append(std::string_view bytes);
  void clear() { read_ = write_; }
  std::size_t held() const { return (write_ - read_) & kMask; }
  // The largest chunk `append` takes now.
  std::size_t freeSpace() const { return kCapacity - held(); }

  // Examines the head frame without taking it: start byte, 8 header bytes, msgtype <= 14,
  // conid <= 1000, all payload bytes, checksum, then the message type.
  HubHead examineHead() const;
  // Takes the head frame into `msg`: start byte, 8 header bytes (copied), msgtype, conid, all
  // payload bytes (copied, the frame leaves the ring), checksum, message type. On kNothing
  // and kError the caller does not use `msg`.
  HubTake takeHead(vyr4csdatamsg& msg);
  // True when at least one whole frame (by its length field) is held.
  bool frameWaits() const;

 private:
  std::uint8_t at(std::size_t offset) const { return (*ring_)[(read_ + offset) & kMask]; }
  std::uint16_t u16At(std::size_t offset) const {
    return static_cast<std::uint16_t>(at(offset) | (at(offset + 1) << 8));
  }
  // XOR of `count` held bytes from `offset` on, into `acc`.
  std::uint8_t xorHeld(std::uint8_t acc, std::size_t offset, std::size_t count) const;

  // In zero pages: a link that carries little costs a few pages, not the whole ring.
  plat::ZeroPages<std::array<std::uint8_t, kSize>> ring_;
  std::size_t read_ = 0;
  std::size_t write_ = 0;
};

}  // namespace vyr4
