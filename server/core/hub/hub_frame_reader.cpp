#include "server/core/hub/hub_frame_reader.h"

#include <cstdio>

#include "lib/time/datetime.h"

namespace vyr4 {

HubParseResult HubFrameReader::Take(HubRing& ring, HubFrameView& frame) {
  const HubParseResult r = Read(ring, frame);
  if (r == HubParseResult::kOk || r == HubParseResult::kBadChecksum ||
      r == HubParseResult::kInvalidType || r == HubParseResult::kIdentifyWithData) {
    ring.Consume(frame.size);
  }
  return r;
}

HubParseResult HubFrameReader::Read(const HubRing& ring, HubFrameView& frame) {
  const std::size_t backlog = ring.Backlog();
  if (backlog == 0) return HubParseResult::kIncomplete;
  if (ring.PeekByte(0) != kHubStartByte) return HubParseResult::kBadStart;
  if (backlog < kHubHeaderSize) return HubParseResult::kIncomplete;
  std::uint8_t raw[kHubHeaderSize];
  ring.Peek(0, raw);
  const HubHeader h = HubHeader::Decode(raw);
  if (h.msgtype >= 15) return HubParseResult::kBadType;
  if (h.conid >= 1000) return HubParseResult::kBadConId;
  if (backlog < kHubHeaderSize + h.datalen) return HubParseResult::kIncomplete;

  const std::span<std::uint8_t> payload(scratch_.data(), h.datalen);
  ring.Peek(kHubHeaderSize, payload);
  frame.size = kHubHeaderSize + h.datalen;
  frame.header = h;
  frame.payload = payload;
  frame.payloadXor = XorBytes(payload);
  if ((h.FieldsXor() ^ frame.payloadXor) != h.checksum) return HubParseResult::kBadChecksum;
  if (h.msgtype == 0 || h.msgtype == 2 || h.msgtype == 4) return HubParseResult::kInvalidType;
  if (h.msgtype == 1 && h.datalen != 0) return HubParseResult::kIdentifyWithData;
  return HubParseResult::kOk;
}

std::string HubMemoTime(double now) {
  const auto p = decodeDateTime(now);
  if (!p) return {};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", p->day, p->month, p->year,
                p->hour, p->minute, p->second);
  return buf;
}

std::string HubParseErrorLine(double now, HubParseResult code, int connection) {
  return HubMemoTime(now) +
         " Server DataIN-ERROR! ErrNr./ID: " + std::to_string(static_cast<int>(code)) + "/" +
         std::to_string(connection);
}

}  // namespace vyr4
