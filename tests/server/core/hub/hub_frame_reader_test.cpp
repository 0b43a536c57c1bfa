/*
 * Drives HubFrameReader::Take over a fresh allocated HubRing filled with hand-built wire frames.
 * It checks the result code and how many bytes stay in the ring afterwards. It also checks the
 * parsed header, the payload and its XOR when a frame wraps the ring end, and the text of the
 * error memo line.
 */
#include "server/core/hub/hub_frame_reader.h"

#include <gtest/gtest.h>

#include "lib/time/datetime.h"
#include "tests/server/core/hub/hub_test_util.h"

namespace vyr4 {
namespace {

using hubtest::Bytes;
using hubtest::Wire;

// Byte 1 holds the header checksum, so flipping its lowest bit gives a frame that is valid in
// every other way.
std::string WithChecksum(std::string frame, std::uint8_t checksum) {
  frame[1] = static_cast<char>(checksum);
  return frame;
}

TEST(HubFrameReader, ChecksHeadersTheHubWay) {
  struct Case {
    const char* name;
    std::string stream;
    HubParseResult result;
    std::size_t leftInRing;  // bytes still held after the take
  };
  const std::string text = Wire(0, 3, 28, "abc");
  // The header is eight bytes, so seven bytes leave it incomplete. A bad type or connection number
  // leaves exactly those eight bytes in the ring, and a bad start byte takes nothing out.
  // kInvalidType, kIdentifyWithData and kBadChecksum take the whole frame out, leaving 0.
  const Case cases[] = {
      {"valid text frame", text, HubParseResult::kOk, 0},
      {"valid frame followed by half a frame", text + text.substr(0, 5), HubParseResult::kOk, 5},
      {"header not complete", text.substr(0, 7), HubParseResult::kIncomplete, 7},
      {"payload not complete", text.substr(0, 10), HubParseResult::kIncomplete, 10},
      {"bad start byte", "\x02" + text.substr(1), HubParseResult::kBadStart, text.size()},
      {"message type 15", Wire(0, 15, 28), HubParseResult::kBadType, 8},
      {"connection number 1000", Wire(1000, 3, 156), HubParseResult::kBadConId, 8},
      {"connection number 999 is fine", Wire(999, 3, 156), HubParseResult::kOk, 0},
      {"message type 0", Wire(0, 0, 28), HubParseResult::kInvalidType, 0},
      {"message type 2", Wire(0, 2, 28), HubParseResult::kInvalidType, 0},
      {"end notice (type 4) with data", Wire(0, 4, 157, "x"), HubParseResult::kInvalidType, 0},
      {"end notice without data", Wire(7, 4, 157), HubParseResult::kOk, 0},
      {"identify with data", Wire(0, 1, 28, "x"), HubParseResult::kIdentifyWithData, 0},
      {"bad checksum", WithChecksum(text, static_cast<std::uint8_t>(text[1]) ^ 1),
       HubParseResult::kBadChecksum, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HubRing ring;
    ASSERT_TRUE(ring.Allocate());
    ASSERT_TRUE(ring.Append(Bytes(c.stream)));
    HubFrameReader reader;
    HubFrameView frame;
    EXPECT_EQ(reader.Take(ring, frame), c.result);
    EXPECT_EQ(ring.Backlog(), c.leftInRing);
  }
}

TEST(HubFrameReader, GivesHeaderPayloadAndPayloadXorAcrossTheRingEnd) {
  HubRing ring;
  ASSERT_TRUE(ring.Allocate());
  // Committing and consuming the same count moves both ends, so the 13-byte frame (8 header, 5
  // payload) wraps past the end of the storage.
  ring.CommitWrite(HubRing::kSize - 5);  // the frame starts 5 bytes before the end
  ring.Consume(HubRing::kSize - 5);
  const std::string wire = Wire(7, 7, 134, std::string("\x01\x00\x05\x00\x42", 5));
  ASSERT_TRUE(ring.Append(Bytes(wire)));
  HubFrameReader reader;
  HubFrameView frame;
  ASSERT_EQ(reader.Take(ring, frame), HubParseResult::kOk);
  EXPECT_EQ(frame.header.conid, 7);
  EXPECT_EQ(frame.header.msgtype, 7);
  EXPECT_EQ(frame.header.cltyp, 134);
  ASSERT_EQ(frame.payload.size(), 5u);
  EXPECT_EQ(frame.payload[4], 0x42);
  // The two zero bytes drop out of the XOR.
  EXPECT_EQ(frame.payloadXor, 0x01 ^ 0x05 ^ 0x42);
  EXPECT_TRUE(ring.Empty());
}

TEST(HubFrameReader, MemoLineNamesCodeAndConnection) {
  const double t = *encodeDateTime({2026, 3, 4, 5, 6, 7, 0});
  // kBadChecksum is reported as number 10, and the connection number follows the slash.
  EXPECT_EQ(HubParseErrorLine(t, HubParseResult::kBadChecksum, 12),
            "04.03.2026 05:06:07 Server DataIN-ERROR! ErrNr./ID: 10/12");
}

}  // namespace
}  // namespace vyr4
