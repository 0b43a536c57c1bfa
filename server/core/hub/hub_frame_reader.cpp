/*
 * Parses one hub frame from a connection's receive ring and builds the operator's memo line for
 * parse errors. Read checks, in order, the start byte, the header fields, the length, the checksum
 * and the message-type rules, and fills a HubFrameView without moving the ring. Take calls Read
 * and then consumes the frame when the result is one that names a whole frame. A payload that
 * wraps in the ring is copied into the reader's scratch buffer, so the view is only valid until
 * the next read.
 */
#include "server/core/hub/hub_frame_reader.h"

#include <cstdio>

#include "lib/time/datetime.h"

namespace vyr4 {

HubParseResult HubFrameReader::Take(HubRing& ring, HubFrameView& frame) {
  const HubParseResult r = Read(ring, frame);
  // These four results all come after the header and the full payload were present, so frame.size
  // is set; kIncomplete, kBadStart, kBadType and kBadConId leave the ring untouched.
  if (r == HubParseResult::kOk || r == HubParseResult::kBadChecksum ||
      r == HubParseResult::kInvalidType || r == HubParseResult::kIdentifyWithData) {
    ring.Consume(frame.size);
  }
  return r;
}

HubParseResult HubFrameReader::Read(const HubRing& ring, HubFrameView& frame, std::size_t offset) {
  const std::size_t held = ring.Backlog();
  // An offset at or past the held bytes means nothing is there yet, so this is reported before any
  // byte is peeked.
  if (held <= offset) return HubParseResult::kIncomplete;
  const std::size_t backlog = held - offset;
  // The start byte is checked before the header length, so a wrong first byte is reported without
  // waiting for eight bytes.
  if (ring.PeekByte(offset) != kHubStartByte) return HubParseResult::kBadStart;
  if (backlog < kHubHeaderSize) return HubParseResult::kIncomplete;
  HubHeader h;
  // The header is decoded in place when it lies in one piece, else from an eight-byte copy of both
  // parts.
  if (const std::uint8_t* head = ring.Contiguous(offset, kHubHeaderSize)) {
    h = HubHeader::Decode(head);
  } else {
    std::uint8_t copy[kHubHeaderSize];
    ring.Peek(offset, copy);
    h = HubHeader::Decode(copy);
  }
  if (h.msgtype >= 15) return HubParseResult::kBadType;
  if (h.conid >= 1000) return HubParseResult::kBadConId;
  // The length is checked only after type and connection number, so those errors appear before the
  // payload has arrived.
  if (backlog < kHubHeaderSize + h.datalen) return HubParseResult::kIncomplete;

  std::span<const std::uint8_t> payload;
  if (const std::uint8_t* data = ring.Contiguous(offset + kHubHeaderSize, h.datalen)) {
    payload = {data, h.datalen};
  } else {
    // datalen is 16 bits, so at most 65535 bytes, which always fits the 65536-byte scratch buffer.
    const std::span<std::uint8_t> copy(scratch_.data(), h.datalen);
    ring.Peek(offset + kHubHeaderSize, copy);
    payload = copy;
  }
  frame.size = kHubHeaderSize + h.datalen;
  frame.header = h;
  frame.payload = payload;
  frame.payloadXor = XorBytes(payload);
  // For example, conid 3, type 5, client type 0 and no data give FieldsXor 3^5 = 6, so the
  // checksum byte must be 6.
  if ((h.FieldsXor() ^ frame.payloadXor) != h.checksum) return HubParseResult::kBadChecksum;
  // Type 4 is an end notice only without data (a host's "tell me" or "let go").
  if (h.msgtype == 0 || h.msgtype == 2 || (h.msgtype == 4 && h.datalen != 0))
    return HubParseResult::kInvalidType;
  if (h.msgtype == 1 && h.datalen != 0) return HubParseResult::kIdentifyWithData;
  return HubParseResult::kOk;
}

std::string HubMemoTime(double now) {
  const auto p = decodeDateTime(now);
  // An undecodable time yields empty text rather than a malformed date.
  if (!p) return {};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", p->day, p->month, p->year,
                p->hour, p->minute, p->second);
  return buf;
}

std::string HubParseErrorLine(double now, HubParseResult code, int connection) {
  // The code is written as its enum number, for example "ErrNr./ID: 10/7" for a bad checksum on
  // connection 7.
  return HubMemoTime(now) +
         " Server DataIN-ERROR! ErrNr./ID: " + std::to_string(static_cast<int>(code)) + "/" +
         std::to_string(connection);
}

}  // namespace vyr4
