// HubFrameReader: reads hub frames at the head of a connection's receive ring and checks their
// headers the hub's way (a connection number of 1000 or more is already an error here).
// Owns one 64 KiB scratch buffer that holds the payload of a frame that wraps in its ring.
// Thread: owned by the hub thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "server/core/hub/hub_header.h"
#include "server/core/hub/hub_ring.h"

namespace vyr4 {

// Error codes of the parse; the numbers are the ones written to the operator's memo.
enum class HubParseResult : int {
  kOk = 0,
  kBadStart = 1,          // the byte at the read position is not 0x01
  kBadType = 2,           // message type 15 or more
  kBadConId = 3,          // connection number 1000 or more
  kInvalidType = 5,       // message type 0 or 2, or 4 with data
  kIdentifyWithData = 6,  // message type 1 with data
  kBadChecksum = 10,
  kIncomplete = 100,  // wait for more bytes; nothing taken
};

struct HubFrameView {
  HubHeader header;
  // Valid until the ring is written or read again: the bytes in the ring where they lie in
  // one piece, else a copy in the reader.
  std::span<const std::uint8_t> payload;
  std::uint8_t payloadXor = 0;
  std::size_t size = 0;  // bytes of the whole frame in the ring (header and payload)
};

class HubFrameReader {
 public:
  // Reads the frame at the head of the ring (or `offset` bytes behind it) into `frame` and
  // leaves it there: the caller consumes frame.size bytes once it has handled the frame (a
  // frame that must wait is read again later). Results as Take.
  HubParseResult Read(const HubRing& ring, HubFrameView& frame, std::size_t offset = 0);
  // Takes the frame at the head of the ring into `frame`. kOk: the frame was taken and is
  // valid. kIncomplete: nothing changed. Any other result: the caller discards the ring
  // (errors 5, 6 and 10 have already taken the faulty frame).
  HubParseResult Take(HubRing& ring, HubFrameView& frame);

 private:
  std::array<std::uint8_t, 65536> scratch_{};
};

// The operator's memo line for a parse error: "<date> <time> Server DataIN-ERROR! ErrNr./ID:
// <code>/<connection>", the date-time as dd.mm.yyyy hh:nn:ss.
std::string HubParseErrorLine(double now, HubParseResult code, int connection);
// "dd.mm.yyyy hh:nn:ss" of a local date-time (empty text when it cannot be decoded).
std::string HubMemoTime(double now);

}  // namespace vyr4
