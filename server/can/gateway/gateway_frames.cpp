/*
 * Builds the frames the gateway sends to the controllers byte by byte, and reads the TAN field
 * from the frames they send. Every public builder fills the header through Head, then the
 * addressing bytes 18-21 and the payload from byte 24 on, and ends with Seal. Seal stores a
 * checksum computed over the finished frame, so it must come last: a byte written after it would
 * leave the checksum stale. Read24 and Write24 handle the big-endian 24-bit fields that carry TANs
 * and destination numbers.
 */
#include "server/can/gateway/gateway_frames.h"

#include <cstdio>

#include "lib/text/convert.h"

namespace vyr4::gwframe {
namespace {

// The checksum is computed from the frame as it stands, which is why every builder calls this as
// its final step.
void Seal(canmsg40_stuct& f) {
  f.setChecksum(calccanchecksum(f));
}

// Big-endian, so byte `at` is the highest: bytes 0x01 0x02 0x03 give 0x010203.
std::uint32_t Read24(const canmsg40_stuct& f, std::size_t at) {
  return (static_cast<std::uint32_t>(f.b[at]) << 16) |
         (static_cast<std::uint32_t>(f.b[at + 1]) << 8) | f.b[at + 2];
}

// Only the low 24 bits are written, high byte first: 0x1234567 is written as 0x23 0x45 0x67, and
// the 0x1 above bit 23 is dropped.
void Write24(canmsg40_stuct& f, std::size_t at, std::uint32_t v) {
  f.b[at] = static_cast<std::uint8_t>(v >> 16);
  f.b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  f.b[at + 2] = static_cast<std::uint8_t>(v);
}

// Bytes 16-17 (source bus, own node) and 22-23 (command, 5) of every frame built here.
void Head(canmsg40_stuct& f, std::uint16_t length, std::uint8_t flags, std::uint8_t ownNode,
          std::uint8_t command) {
  f.setLength(length);
  f.setFlags(flags);
  f.b[16] = kSourceBus;
  f.b[17] = ownNode;
  f.setCommand(command);
  f.b[23] = 5;
}

// Shared by the hello and its reply, which differ only in length and in sub byte 26 ('0' or '1');
// flags are 6 for both.
void Hello(canmsg40_stuct& f, std::uint16_t length, std::uint8_t ownNode, std::uint8_t sub) {
  Head(f, length, 6, ownNode, kCommandControl);
  f.b[18] = 252;
  f.b[19] = 0;
  f.b[20] = 0;
  f.b[21] = 255;
  f.b[24] = 255;
  f.b[25] = 255;
  f.b[26] = sub;
  f.b[27] = 3;
  f.b[28] = ownNode;
}

// Bytes 18-21 of the TAN and time frames to controller `cc`.
void ToController(canmsg40_stuct& f, std::uint8_t cc) {
  f.b[18] = 252;
  f.b[19] = cc;
  f.b[20] = 0;
  f.b[21] = cc;
  f.setController(cc);
}

}  // namespace

void BuildHello(canmsg40_stuct& f, std::uint8_t ownNode) {
  // Length 30 takes in the '*' written to byte 29, which the 29-byte reply does not have.
  Hello(f, 30, ownNode, '0');
  f.b[29] = '*';
  Seal(f);
}

void BuildHelloReply(canmsg40_stuct& f, std::uint8_t ownNode) {
  Hello(f, 29, ownNode, '1');
  Seal(f);
}

void BuildRegistrationPoll(canmsg40_stuct& f, std::uint8_t ownNode, std::uint8_t cc) {
  Head(f, 29, 0, ownNode, kCommandControl);
  f.b[18] = 252;
  f.b[19] = cc;
  f.b[20] = 0;
  f.b[21] = cc;
  f.b[26] = '0';
  f.b[27] = 3;
  f.b[28] = ownNode;
  f.setController(cc);
  Seal(f);
}

void BuildNodeAnswer(canmsg40_stuct& f, const canmsg40_stuct& request, std::uint8_t ownNode) {
  Head(f, 29, 1, ownNode, kCommandControl);
  // The node comes from byte 19 of the request and goes into bytes 19, 21 and 28. Controller and
  // line are copied, so the answer goes back the way the request came.
  const std::uint8_t node = request.b[19];
  f.b[18] = 252;
  f.b[19] = node;
  f.b[20] = 0;
  f.b[21] = node;
  f.b[24] = request.b[24];
  f.b[25] = request.b[25];
  // This echoes the request's sub-command plus one: 0x10 is answered with 0x11.
  f.b[26] = static_cast<std::uint8_t>(request.b[26] + 1);
  f.b[27] = 0;
  f.b[28] = node;
  f.setController(request.controller());
  f.setLine(request.line());
  Seal(f);
}

void BuildMaxTan(canmsg40_stuct& f, std::uint8_t cc, std::uint32_t tan) {
  Head(f, 30, 0, 0, kCommandMaxTan);
  ToController(f, cc);
  f.b[26] = '!';
  Write24(f, 27, tan);
  Seal(f);
}

void BuildTime(canmsg40_stuct& f, std::uint8_t cc, const DateTimeParts& t) {
  Head(f, 32, 1, 0, kCommandTime);
  ToController(f, cc);
  // The year is sent as an offset from 2000, so 2024 is encoded from 24.
  f.b[27] = DezToBCD(static_cast<std::uint8_t>(t.year - 2000));
  f.b[28] = DezToBCD(static_cast<std::uint8_t>(t.month));
  f.b[29] = DezToBCD(static_cast<std::uint8_t>(t.day));
  f.b[30] = DezToBCD(static_cast<std::uint8_t>(t.hour));
  f.b[31] = DezToBCD(static_cast<std::uint8_t>(t.minute));
  Seal(f);
}

void BuildDestinationAnswer(canmsg40_stuct& f, const canmsg40_stuct& request,
                            std::string_view name) {
  // The name fills bytes 31 onward, followed by a zero byte. With a 5-byte name, it takes bytes
  // 31-35, the zero sits at byte 36, and the length is 37.
  Head(f, static_cast<std::uint16_t>(32 + name.size()), 3, 0, kCommandDestination);
  f.b[18] = 252;
  f.b[19] = request.b[19];
  // The request's byte 18 moves into byte 20, and its byte 19 fills both 19 and 21.
  f.b[20] = request.b[18];
  f.b[21] = request.b[19];
  f.b[24] = request.b[24];
  f.b[25] = request.b[25];
  f.b[26] = '@';
  for (std::size_t i = 27; i <= 30; ++i) f.b[i] = request.b[i];
  for (std::size_t i = 0; i < name.size(); ++i) f.b[31 + i] = static_cast<std::uint8_t>(name[i]);
  f.b[31 + name.size()] = 0;
  f.setController(request.controller());
  Seal(f);
}

std::uint32_t RequestedDestination(const canmsg40_stuct& request) {
  return Read24(request, 31);
}

std::string UnknownDestinationName(std::uint32_t number) {
  char text[16];
  // Only the low 24 bits are kept: 0x12AB gives "#0012AB", and 0x1000001 gives "#000001".
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(number & kTanMask));
  return text;
}

std::string_view CutUtf8(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  // A continuation byte (10xxxxxx) at the cut belongs to a character that would be split.
  while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::optional<TanField> FrameTan(const canmsg40_stuct& frame) {
  std::size_t node = 0;
  // Each command keeps its node byte at its own offset, and the 24-bit TAN follows right after it.
  // For command 16 the node is byte 28 and the TAN is bytes 29-31.
  switch (frame.command()) {
    case 16:
      node = 28;
      break;
    case 21:
    case 165:
      node = 26;
      break;
    case 151:
      node = 27;
      break;
    case 201:
      // Command 201 carries a TAN only when sub byte 26 is '1', '2' or '3'.
      if (frame.b[26] < '1' || frame.b[26] > '3') return std::nullopt;
      node = 27;
      break;
    default:
      return std::nullopt;
  }
  return TanField{frame.b[node], Read24(frame, node + 1)};
}

}  // namespace vyr4::gwframe
