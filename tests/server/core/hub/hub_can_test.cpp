#include "server/core/hub/hub_can.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

// Stream bytes of a CAN frame of `length` bytes: its length field `field`, `kind`, data
// from `seed`, and the checksum over bytes 4 on (wrong on purpose with `badSum`).
std::string StreamFrame(std::size_t length, std::uint8_t kind, std::size_t field, std::uint8_t seed,
                        bool badSum = false) {
  std::string s(length, '\0');
  auto* b = reinterpret_cast<std::uint8_t*>(s.data());
  for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed);
  if (length > 0) b[0] = static_cast<std::uint8_t>(field & 0xFF);
  if (length > 1) b[1] = static_cast<std::uint8_t>(field >> 8);
  if (length > 2) b[2] = kind;
  if (length > 3) b[3] = static_cast<std::uint8_t>(xorBytes(b + 4, length - 4) ^ (badSum ? 1 : 0));
  return s;
}

std::string StreamFrame(std::size_t length, std::uint8_t kind, std::uint8_t seed = 1) {
  return StreamFrame(length, kind, length, seed);
}

// One CAN stream taken both ways: canrecdata and CanHubFrame, and TakeCanHubFrame.
class BothWays {
 public:
  // Appends the bytes to both rings, which must answer alike.
  void Receive(const std::string& bytes) {
    const CanInResult a = old_->rawcanin(bytes);
    ASSERT_EQ(a, new_->rawcanin(bytes));
    waiting_ = a == CanInResult::Complete;
  }
  // Takes every waiting frame both ways and compares them byte for byte.
  void TakeAll(double now) {
    while (waiting_) {
      const CanInResult r = old_->canrecdata(*frame_, now);
      CanHubFrame(*frame_, oldWire_);
      const CanHubTake t = TakeCanHubFrame(*new_, now, *scratch_, newWire_.data());
      ASSERT_EQ(r, t.result) << "frame " << taken_;
      ASSERT_EQ(oldWire_.size(), t.size) << "frame " << taken_;
      ASSERT_EQ(0, std::memcmp(oldWire_.data(), newWire_.data(), t.size)) << "frame " << taken_;
      if (t.size > 0) {
        ASSERT_EQ(frame_->command(), t.command) << "frame " << taken_;
      }
      ASSERT_EQ(old_->calcsize(), new_->calcsize());
      waiting_ = r == CanInResult::Complete;
      ++taken_;
    }
  }

 private:
  std::unique_ptr<CanStreamRing> old_ = std::make_unique<CanStreamRing>();
  std::unique_ptr<CanStreamRing> new_ = std::make_unique<CanStreamRing>();
  std::unique_ptr<canmsg40_stuct> frame_ = std::make_unique<canmsg40_stuct>();
  std::unique_ptr<canmsg40_stuct> scratch_ = std::make_unique<canmsg40_stuct>();
  std::string oldWire_;
  std::vector<std::uint8_t> newWire_ = std::vector<std::uint8_t>(kCanHubFrameMax);
  bool waiting_ = false;
  std::size_t taken_ = 0;
};

TEST(HubCan, FramesTakenStraightFromTheStreamEqualThoseMadeFromTheFrameBuffer) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string extra = StreamFrame(34, 0x80);
  extra[32] = 7;  // controller
  extra[33] = 1;  // line
  extra[3] =
      static_cast<char>(xorBytes(reinterpret_cast<const std::uint8_t*>(extra.data()) + 4, 30));
  const Case cases[] = {
      {"kind 0", StreamFrame(30, 0)},
      {"kind 0, shortest", StreamFrame(26, 0)},
      {"kind 0, 200 bytes", StreamFrame(200, 0)},
      {"kind 0, longest", StreamFrame(canframe::kMaxLength, 0)},
      {"kind 0, too long", StreamFrame(canframe::kMaxLength + 1, 0)},
      {"kind 0, longest field", StreamFrame(65535, 0)},
      {"kind 0x80 with extra bytes", extra},
      {"kind 0x80, shortest with extra bytes", StreamFrame(28, 0x80)},
      {"kind 0x80, too short for extra bytes", StreamFrame(27, 0x80)},
      {"kind 0x80, header only", StreamFrame(26, 0x80)},
      {"kind 0x80, longest", StreamFrame(65535, 0x80)},
      {"bad checksum, kind 0", StreamFrame(30, 0, 30, 3, true)},
      {"bad checksum, kind 0x80", StreamFrame(40, 0x80, 40, 3, true)},
      {"bad kind", StreamFrame(30, 5)},
      {"bad kind, too short", StreamFrame(12, 1)},
      {"too short, 25 bytes", StreamFrame(25, 0)},
      {"too short, reception time cut", StreamFrame(12, 0)},
      {"too short, header only", StreamFrame(4, 0)},
      {"length field below the header", StreamFrame(4, 0, 2, 1)},
      {"length field 0", StreamFrame(4, 0, 0, 1)},
  };
  // Each case at the start of the ring and reaching across its end at several places, between
  // two sound frames (the one behind it taken, or lost with a ring the case emptied).
  for (const Case& c : cases) {
    for (const std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{9},
                                     std::size_t{20}, std::size_t{29}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(before) + " bytes before the end");
      BothWays both;
      if (before > 0) {  // filler frames: the case starts `before` bytes short of the ring's end
        std::size_t left = CanStreamRing::kSize - 30 - before;
        while (left > 0) {
          const std::size_t length = left > 60000 + 26 ? 60000 : left;
          ASSERT_NO_FATAL_FAILURE(both.Receive(StreamFrame(length, 0x80, 9)));
          ASSERT_NO_FATAL_FAILURE(both.TakeAll(44609.25));
          left -= length;
        }
      }
      ASSERT_NO_FATAL_FAILURE(
          both.Receive(StreamFrame(30, 0, 5) + c.bytes + StreamFrame(40, 0, 7)));
      ASSERT_NO_FATAL_FAILURE(both.TakeAll(44609.5));
    }
  }
}

}  // namespace
}  // namespace vyr4
