#include "server/core/hub/hub_can.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/core/hub/hub_header.h"

namespace vyr4 {
namespace {

// A CAN frame of `length` bytes (its length field included) with the given kind.
std::vector<std::uint8_t> CanBytes(std::size_t length, std::uint8_t kind, std::size_t fieldLength) {
  std::vector<std::uint8_t> v(length);
  for (std::size_t i = 0; i < length; ++i) v[i] = static_cast<std::uint8_t>(i * 7);
  v[0] = static_cast<std::uint8_t>(fieldLength & 0xFF);
  v[1] = static_cast<std::uint8_t>(fieldLength >> 8);
  v[2] = kind;
  return v;
}

TEST(HubCan, ClientFramesReachThePeerAsKind80WithExtraBytes) {
  std::vector<std::uint8_t> out;
  // Kind 0: gets kind 0x80, two extra bytes 0 (the gateway picks the controller), length + 2.
  ASSERT_EQ(CanPeerBytes(CanBytes(30, 0, 30), out), HubCanResult::kDone);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out[0], 32);
  EXPECT_EQ(out[2], 0x80);
  EXPECT_EQ(out[30], 0);
  EXPECT_EQ(out[31], 0);
  EXPECT_EQ(out[3], xorBytes(out.data() + 4, 28));

  // Kind 0x80: its own extra bytes stay, the checksum is recomputed over them.
  auto in = CanBytes(34, 0x80, 34);
  in[32] = 7;
  in[33] = 1;
  in[3] = 0;  // wrong on purpose
  ASSERT_EQ(CanPeerBytes(in, out), HubCanResult::kDone);
  ASSERT_EQ(out.size(), 34u);
  EXPECT_EQ(out[32], 7);
  EXPECT_EQ(out[33], 1);
  EXPECT_EQ(out[3], xorBytes(out.data() + 4, 30));
}

TEST(HubCan, RefusesFramesThatDoNotFitTheirPayload) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> payload;
    HubCanResult result;
  };
  const Case cases[] = {
      {"empty", {}, HubCanResult::kTooShort},
      {"25 bytes", CanBytes(25, 0, 25), HubCanResult::kTooShort},
      {"kind 0x80 with 26 bytes: 24 without the extras", CanBytes(26, 0x80, 26),
       HubCanResult::kTooShort},
      {"length field beyond the payload", CanBytes(30, 0, 300), HubCanResult::kBadFrame},
      {"length field short of the payload", CanBytes(30, 0, 28), HubCanResult::kBadFrame},
      {"kind 1", CanBytes(30, 1, 30), HubCanResult::kBadFrame},
      {"kind 0 of 65534 bytes: no room for the extras", CanBytes(65534, 0, 65534),
       HubCanResult::kBadFrame},
      {"kind 0 of 65533 bytes", CanBytes(65533, 0, 65533), HubCanResult::kDone},
      {"kind 0x80 of 65535 bytes", CanBytes(65535, 0x80, 65535), HubCanResult::kDone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(CanPeerBytes(c.payload, out), c.result);
    if (c.result != HubCanResult::kDone) {
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST(HubCan, ReceivedFrameBecomesAType5FrameReaddressedPerSubscriber) {
  canmsg40_stuct f;
  f.setLength(30);
  f.setKind(0);
  f.setCommand(42);
  f.setController(9);
  f.setLine(1);
  f.b[29] = 0xEE;
  std::string wire;
  CanHubFrame(f, wire);
  ASSERT_EQ(wire.size(), 8u + 32u);
  auto* p = reinterpret_cast<std::uint8_t*>(wire.data());
  HubHeader h = HubHeader::Decode(p);
  EXPECT_EQ(h.msgtype, 5);
  EXPECT_EQ(h.cltyp, 130);
  EXPECT_EQ(h.datalen, 32);
  EXPECT_EQ(p[8], 32);      // length + 2
  EXPECT_EQ(p[10], 0x80);   // marked for the trip
  EXPECT_EQ(p[8 + 29], 0xEE);
  EXPECT_EQ(p[8 + 30], 9);  // controller
  EXPECT_EQ(p[8 + 31], 1);  // line
  const std::uint8_t dataXor = xorBytes(p + 8, 32);
  EXPECT_EQ(h.checksum, h.FieldsXor() ^ dataXor);

  PatchConId({p, wire.size()}, 513);
  h = HubHeader::Decode(p);
  EXPECT_EQ(h.conid, 513);
  EXPECT_EQ(h.checksum, h.FieldsXor() ^ dataXor);
}

TEST(HubCan, TheHubFramesChecksumCoversItsPayloadForEveryKindAndLength) {
  for (const std::uint8_t kind : {std::uint8_t{0}, std::uint8_t{0x80}}) {
    for (const std::uint16_t length : {1, 2, 3, 4, 9, 26, 38, 300}) {
      SCOPED_TRACE(std::to_string(kind) + "/" + std::to_string(length));
      canmsg40_stuct f;
      for (std::size_t i = 0; i < 400; ++i) f.b[i] = static_cast<std::uint8_t>(i * 37 + length);
      f.setLength(length);
      f.setKind(kind);
      f.setController(0x5A);
      f.setLine(0x03);
      std::string wire;
      CanHubFrame(f, wire);
      ASSERT_EQ(wire.size(), 8u + length + 2u);
      auto* p = reinterpret_cast<std::uint8_t*>(wire.data());
      const HubHeader h = HubHeader::Decode(p);
      EXPECT_EQ(h.checksum, h.FieldsXor() ^ xorBytes(p + 8, length + 2u));
      // The frame's own bytes behind the marks go out unchanged.
      for (std::size_t i = 3; i < length; ++i) ASSERT_EQ(p[8 + i], f.b[i]) << i;
    }
  }
}

TEST(HubCan, FaultyFrameShorterThanItsHeaderIsForwardedWithoutWritingPastIt) {
  // A peer's four zero bytes come out of the codec as a frame of length 0, flagged faulty;
  // it is forwarded as its two extra bytes alone.
  canmsg40_stuct f;
  f.setLength(0);
  f.setKind(0);
  f.setController(9);
  f.setLine(0x20);
  std::string wire;
  CanHubFrame(f, wire);
  ASSERT_EQ(wire.size(), 8u + 2u);
  EXPECT_EQ(wire[8], 9);
  EXPECT_EQ(wire[9], 0x20);
  EXPECT_EQ(wire.c_str()[wire.size()], '\0');  // nothing written behind the frame
}

}  // namespace
}  // namespace vyr4
