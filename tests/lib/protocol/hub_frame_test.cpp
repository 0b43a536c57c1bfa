/*
 * Tests the hub frame codec: writers that put a fixed header before the payload, the reader
 * take_hub_frame that validates and takes one frame from the front of a stream, the checksum, and
 * the client type names. Writers refuse what the 16-bit length field can't hold and then leave
 * their output as it was. The reader reports the first check that fails and writes its outputs
 * only for a complete frame. Round trips confirm that a parsed frame, written again, gives the
 * same bytes.
 */
#include "lib/protocol/hub_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace vyr4 {
namespace {

// Each value keeps only its low 8 bits as one char, so byte sequences can be written as numbers.
std::string bytes(std::initializer_list<unsigned> values) {
  std::string s;
  for (unsigned v : values) s += static_cast<char>(v);
  return s;
}

// Exact bytes pin the wire layout; any change in header order, flags or checksum fails here.
TEST(HubFrameWriter, GoldenFrames) {
  EXPECT_EQ(identify_answer({.cltyp = 28}),
            bytes({0x01, 0x1D, 0x00, 0x00, 0x01, 0x1C, 0x00, 0x00}));
  EXPECT_EQ(identify_answer({.cltyp = 29, .is_server = true, .conid = 5}),
            bytes({0x01, 0x9C, 0x00, 0x00, 0x01, 0x9D, 0x00, 0x00}));
  EXPECT_EQ(hub_frame({.cltyp = 29, .is_server = true, .conid = 5}, hubmsg::kText, "sendok"),
            bytes({0x01, 0x85, 0x05, 0x00, 0x03, 0x9D, 0x06, 0x00}) + "sendok");
}

// A client's connection number is never written; a host's is written up to 1000 and dropped above
// that; a host's cltyp carries the host flag, so 6 reads back as 134.
TEST(HubFrameWriter, ConnectionNumberOnlyFromHostsUpTo1000) {
  struct Case {
    HubSender sender;
    std::uint16_t conid;
    std::uint8_t cltyp;
  };
  const Case cases[] = {
      {{.cltyp = 28, .is_server = false, .conid = 5}, 0, 28},
      {{.cltyp = 6, .is_server = true, .conid = 1000}, 1000, 134},
      {{.cltyp = 6, .is_server = true, .conid = 1001}, 0, 134},
      {{.cltyp = 6, .is_server = true, .conid = 65535}, 0, 134},
      {{.cltyp = 0x1FF, .is_server = false, .conid = 0}, 0, 0xFF},  // low 8 bits only
  };
  for (const Case& c : cases) {
    const std::string frame = hub_frame(c.sender, hubmsg::kText, "x");
    const vyr4csdatamsg m = read_hub_header(frame);
    EXPECT_EQ(m.conid, c.conid);
    EXPECT_EQ(m.cltyp, c.cltyp);
  }
}

TEST(HubFrameWriter, RefusesPayloadThatDoesNotFitTheLengthField) {
  const HubSender host{.cltyp = 6, .is_server = true};
  // kHubMaxPayload bytes give a length field of 65535, the largest value it holds.
  const std::string largest(kHubMaxPayload, 'a');
  const std::string frame = hub_frame(host, hubmsg::kText, largest);
  ASSERT_EQ(frame.size(), kHubHeaderSize + kHubMaxPayload);
  EXPECT_EQ(read_hub_header(frame).datalen, 65535);

  std::string out = "keep";
  // One byte more is refused, and `out` keeps its prior content.
  EXPECT_FALSE(append_hub_frame(out, host, hubmsg::kText, largest + "b"));
  EXPECT_EQ(out, "keep");
  EXPECT_EQ(hub_frame(host, hubmsg::kText, largest + "b"), "");

  // The message overload also refuses data longer than 65535 bytes, or data that disagrees with
  // datalen (2 bytes against 3 here).
  vyr4csdatamsg too_long{.start = 1, .datalen = 0xFFFF, .data = largest + "b"};
  EXPECT_FALSE(append_hub_frame(out, too_long));
  vyr4csdatamsg mismatch{.start = 1, .datalen = 3, .data = "ab"};
  EXPECT_FALSE(append_hub_frame(out, mismatch));
  EXPECT_EQ(out, "keep");
}

TEST(HubFrameReader, ChecksInOrderAndTakesOneFrame) {
  const std::string sendok = hub_frame({.cltyp = 29, .is_server = true, .conid = 5}, 3, "sendok");
  auto with = [&](std::size_t at, unsigned value) {
    std::string s = sendok;
    s[at] = static_cast<char>(value);
    return s;
  };
  struct Case {
    std::string in;
    std::uint16_t max_conid;
    HubFrameCheck expected;
  };
  // Empty input and partial frames are incomplete; a wrong first byte fails at once; a bad message
  // type is seen from the header before the data arrives. A connection number above the limit
  // fails: limit 4 rejects conid 5 while limit 5 passes it, so the limit is inclusive. A changed
  // header or data byte fails the checksum.
  const Case cases[] = {
      {"", 1000, HubFrameCheck::kIncomplete},
      {bytes({0x02}), 1000, HubFrameCheck::kBadStart},
      {sendok.substr(0, 7), 1000, HubFrameCheck::kIncomplete},
      {sendok.substr(0, 13), 1000, HubFrameCheck::kIncomplete},
      {with(4, 15), 1000, HubFrameCheck::kBadMsgType},
      {with(4, 15).substr(0, 8), 1000, HubFrameCheck::kBadMsgType},  // before waiting for data
      {with(3, 0x04), 1000, HubFrameCheck::kBadConId},               // conid 1029
      {sendok, 4, HubFrameCheck::kBadConId},
      {with(1, 0x84), 1000, HubFrameCheck::kBadChecksum},
      {with(9, 'E'), 1000, HubFrameCheck::kBadChecksum},
      {sendok, 5, HubFrameCheck::kComplete},
  };
  for (const Case& c : cases) {
    // Sentinels show that a failed or incomplete take writes neither the message nor the size.
    vyr4csdatamsg msg{.data = "untouched"};
    std::size_t size = 99;
    EXPECT_EQ(take_hub_frame(c.in, c.max_conid, msg, size), c.expected);
    if (c.expected != HubFrameCheck::kComplete) {
      EXPECT_EQ(msg.data, "untouched");
      EXPECT_EQ(size, 99u);
    }
  }
}

TEST(HubFrameReader, RoundTripsBackToBackFramesAndRecordsReencode) {
  const std::string first = hub_frame({.cltyp = 1}, hubmsg::kLogin, "ClID=1;");
  const std::string second = identify_answer({.cltyp = 14, .is_server = true});
  const std::string stream = first + second;

  vyr4csdatamsg msg;
  std::size_t size = 0;
  ASSERT_EQ(take_hub_frame(stream, kHubMaxConId, msg, size), HubFrameCheck::kComplete);
  // size is the length of the first frame only, so the caller can advance past it to the next.
  EXPECT_EQ(size, first.size());
  EXPECT_EQ(msg.msgtype, hubmsg::kLogin);
  EXPECT_EQ(msg.cltyp, 1);
  EXPECT_EQ(msg.data, "ClID=1;");
  EXPECT_EQ(csmsgchecksum(msg), msg.checksum);
  std::string again;
  // Writing the parsed message again gives the original bytes.
  ASSERT_TRUE(append_hub_frame(again, msg));
  EXPECT_EQ(again, first);

  ASSERT_EQ(take_hub_frame(std::string_view(stream).substr(size), kHubMaxConId, msg, size),
            HubFrameCheck::kComplete);
  EXPECT_EQ(msg.msgtype, hubmsg::kIdentify);
  // Host kind 14 reads back as 142 with the host flag added.
  EXPECT_EQ(msg.cltyp, 142);
  EXPECT_TRUE(msg.data.empty());
}

TEST(HubFrameChecksum, StampAfterRewritingHeader) {
  vyr4csdatamsg msg;
  std::size_t size = 0;
  ASSERT_EQ(take_hub_frame(hub_frame({.cltyp = 6}, hubmsg::kText, "REQ"), 1000, msg, size),
            HubFrameCheck::kComplete);
  msg.conid = 17;  // the hub stamps a client's frame with the sender's number
  // The stored checksum no longer matches after the header change; stamp_checksum recomputes it so
  // the reader accepts the frame again.
  EXPECT_NE(csmsgchecksum(msg), msg.checksum);
  stamp_checksum(msg);
  std::string wire;
  ASSERT_TRUE(append_hub_frame(wire, msg));
  vyr4csdatamsg back;
  EXPECT_EQ(take_hub_frame(wire, 1000, back, size), HubFrameCheck::kComplete);
  EXPECT_EQ(back, msg);
  // Bytes 0 and 1 are not covered; bytes 2 to 7 and the data are.
  EXPECT_EQ(xor_bytes(0, "\x01\x02\x04"), 0x07);
}

TEST(ClientTypes, DisplayNames) {
  struct Case {
    std::uint8_t cltyp;
    std::u16string expected;
  };
  // Undefined kinds read "not defined", and kinds from 128 up add " - Host"; so 130 is undefined
  // kind 2 as a host, and 142 is kind 14 as a host.
  const Case cases[] = {
      {0, u"none"},
      {1, u"Kelvo"},
      {12, u"Dax"},
      {13, u"Ovano Frontend"},
      {15, u"Sorel Frontend"},
      {23, u"Zarn Viewer"},
      {24, u"Quv App"},
      {142, u"Ovano Settings - Host"},
      {2, u"not defined"},
      {130, u"not defined - Host"},
      {16, u"not defined"},
      {99, u"not defined"},
      {127, u"not defined"},
      {254, u"not defined - Host"},
  };
  for (const Case& c : cases) EXPECT_EQ(clienttypstring(c.cltyp), c.expected) << int(c.cltyp);
  // Every role kind has a name of its own.
  for (std::uint8_t kind : {3, 4, 5, 6, 7, 8, 9, 10, 11, 17, 20, 22, 25, 26, 27, 28, 29, 30, 31}) {
    EXPECT_NE(client_type_name(kind), "not defined") << int(kind);
  }
}

}  // namespace
}  // namespace vyr4
