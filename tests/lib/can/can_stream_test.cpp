#include "lib/can/can_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/lib/can/can_fixtures.h"

namespace vyr4 {
namespace {

using can_test::at;
using can_test::extraStream;
using can_test::makeFrame;
using can_test::plainStream;

constexpr double kNow = 44609.5;  // 2022-02-17 12:00

struct Taken {
  std::vector<std::unique_ptr<canmsg40_stuct>> frames;  // reused: 64 KiB each
  std::size_t count = 0;
  std::vector<CanInResult> results;
};

// Feeds the chunks as a receiver does: rawcanin, then canrecdata while frames wait.
void receiveInto(CanStreamRing& ring, const std::vector<std::string>& chunks, Taken& taken) {
  taken.count = 0;
  taken.results.clear();
  for (const std::string& chunk : chunks) {
    CanInResult r = ring.rawcanin(chunk);
    while (r == CanInResult::Complete) {
      if (taken.count == taken.frames.size()) {
        taken.frames.push_back(std::make_unique<canmsg40_stuct>());
      }
      r = ring.canrecdata(*taken.frames[taken.count++], kNow);
      taken.results.push_back(r);
    }
  }
}

Taken receive(CanStreamRing& ring, const std::vector<std::string>& chunks) {
  Taken taken;
  receiveInto(ring, chunks, taken);
  return taken;
}

// The frames of a mixed stream: lengths around the record boundaries, both stream forms.
struct Stream {
  std::vector<std::unique_ptr<canmsg40_stuct>> frames;
  std::string bytes;
};

Stream mixedStream() {
  Stream s;
  std::uint8_t seed = 1;
  for (std::size_t length : {26, 38, 39, 74, 75, 300}) {
    for (bool extra : {false, true}) {
      auto frame = makeFrame(length, kNow, seed++, extra ? 7 : 0, extra ? 1 : 0);
      s.bytes += extra ? extraStream(*frame) : plainStream(*frame);
      s.frames.push_back(std::move(frame));
    }
  }
  return s;
}

void expectFrames(const Taken& taken, const Stream& expected) {
  ASSERT_EQ(taken.count, expected.frames.size());
  for (std::size_t i = 0; i < taken.count; ++i) {
    EXPECT_TRUE(can_test::sameFrame(*taken.frames[i], *expected.frames[i])) << "frame " << i;
    EXPECT_EQ(taken.frames[i]->rxtime(), kNow);
  }
  for (std::size_t i = 0; i + 1 < taken.results.size(); ++i) {
    EXPECT_NE(taken.results[i], CanInResult::BadChecksum);
    EXPECT_NE(taken.results[i], CanInResult::BadLength);
  }
}

TEST(CanStream, ShortChunkWaitsAndBadKindEmptiesTheRing) {
  CanStreamRing ring;
  EXPECT_EQ(ring.rawcanin(std::string("\x30\x00\x05", 3)), CanInResult::Incomplete);
  EXPECT_EQ(ring.calcsize(), 3u);
  EXPECT_EQ(ring.rawcanin(std::string("\x00", 1)), CanInResult::Incomplete);
  EXPECT_EQ(ring.calcsize(), 0u);
  // A bad kind on a frame whose bytes are all there is reported as such.
  EXPECT_EQ(ring.rawcanin(std::string("\x04\x00\x05\x00", 4)), CanInResult::BadKind);
  EXPECT_EQ(ring.calcsize(), 0u);
}

TEST(CanStream, TwoFramesInOneChunk) {
  CanStreamRing ring;
  auto a = makeFrame(30, 0, 1);
  auto b = makeFrame(40, 0, 2);
  EXPECT_EQ(ring.rawcanin(plainStream(*a) + plainStream(*b)), CanInResult::Complete);
  canmsg40_stuct frame;
  EXPECT_EQ(ring.canrecdata(frame, kNow), CanInResult::Complete);
  EXPECT_EQ(frame.length(), 30);
  EXPECT_EQ(ring.canrecdata(frame, kNow), CanInResult::Incomplete);
  EXPECT_EQ(frame.length(), 40);
  EXPECT_EQ(ring.calcsize(), 0u);
}

TEST(CanStream, ExtraBytesLeaveTheFrameAndKindZeroClearsThem) {
  CanStreamRing ring;
  auto sent = makeFrame(32, 0, 3, 7, 1);
  const std::string wire = extraStream(*sent);
  ASSERT_EQ(wire.size(), 34u);
  auto frame = std::make_unique<canmsg40_stuct>();
  ASSERT_EQ(ring.rawcanin(wire), CanInResult::Complete);
  EXPECT_EQ(ring.canrecdata(*frame, kNow), CanInResult::Incomplete);
  EXPECT_EQ(frame->length(), 32);
  EXPECT_EQ(frame->kind(), 0);
  EXPECT_EQ(frame->controller(), 7);
  EXPECT_EQ(frame->line(), 1);
  EXPECT_EQ(frame->checksum(), calccanchecksum(*frame));
  EXPECT_EQ(frame->rxtime(), kNow);

  // The checksum on the wire covers the extra bytes: changing one is a checksum error.
  std::string changed = wire;
  changed[33] = 2;
  ASSERT_EQ(ring.rawcanin(changed), CanInResult::Complete);
  EXPECT_EQ(ring.canrecdata(*frame, kNow), CanInResult::BadChecksum);

  // A kind-0 frame after it gets extra bytes 0, not those of the frame before.
  frame->setController(9);
  frame->setLine(9);
  ASSERT_EQ(ring.rawcanin(plainStream(*makeFrame(30, 0, 4))), CanInResult::Complete);
  EXPECT_EQ(ring.canrecdata(*frame, kNow), CanInResult::Incomplete);
  EXPECT_EQ(frame->controller(), 0);
  EXPECT_EQ(frame->line(), 0);
}

TEST(CanStream, ChecksumErrorMarksTheFrameAndTheNextChunkIsReadNormally) {
  CanStreamRing ring;
  std::string bad = plainStream(*makeFrame(30, 0, 5));
  bad[3] ^= 0x11;
  const std::string trailing = plainStream(*makeFrame(28, 0, 6));
  canmsg40_stuct frame;
  ASSERT_EQ(ring.rawcanin(bad + trailing.substr(0, 10)), CanInResult::Complete);
  EXPECT_EQ(ring.canrecdata(frame, kNow), CanInResult::BadChecksum);
  EXPECT_EQ(frame.flags() & 0x80, 0x80);
  EXPECT_EQ(frame.line(), 0x40);
  EXPECT_EQ(frame.checksum(), calccanchecksum(frame));
  EXPECT_EQ(ring.calcsize(), 0u);  // the part of the next frame went with it

  auto good = makeFrame(28, 0, 7);
  ASSERT_EQ(ring.rawcanin(plainStream(*good)), CanInResult::Complete);
  EXPECT_EQ(ring.canrecdata(frame, kNow), CanInResult::Incomplete);
  EXPECT_TRUE(can_test::sameFrame(frame, *makeFrame(28, kNow, 7)));
}

// A length field that cannot cover the header, or a kind-0 frame long enough to reach the
// extra bytes, is a length error: the ring is emptied.
TEST(CanStream, LengthErrors) {
  for (std::size_t length : {0, 1, 3, 65534, 65535}) {
    SCOPED_TRACE(length);
    CanStreamRing ring;
    auto frame = makeFrame(60, 0, 9, 5, 5);  // the buffer's previous content
    std::string bytes(std::max<std::size_t>(length, 4), '\x5a');
    bytes[0] = static_cast<char>(length);
    bytes[1] = static_cast<char>(length >> 8);
    bytes[2] = 0;
    bytes[3] = static_cast<char>(
        length > 4 ? xorBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4, length - 4)
                   : 0);
    ASSERT_EQ(ring.rawcanin(bytes), CanInResult::Complete);
    EXPECT_EQ(ring.canrecdata(*frame, kNow), CanInResult::BadLength);
    EXPECT_EQ(ring.calcsize(), 0u);
    EXPECT_EQ(frame->flags() & 0x80, 0x80);
    EXPECT_EQ(frame->line(), 0x20);
    EXPECT_EQ(frame->controller(), 0);
    EXPECT_EQ(frame->checksum(), calccanchecksum(*frame));
  }
}

// A well-formed frame under 26 bytes among good ones in one chunk is taken as it is (its
// receiver skips it) and every frame behind it follows; nothing of the frame before shows
// through its missing bytes.
TEST(CanStream, ShortFramesBetweenGoodOnesInOneChunk) {
  struct Case {
    std::size_t length;
    bool extra;
  } cases[] = {{4, false}, {10, false}, {25, false}, {10, true}, {25, true}, {27, true}};
  const Stream good = mixedStream();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    auto shortFrame = makeFrame(c.extra ? c.length - 2 : c.length, 0, 40, 3, 1);
    const std::string shortBytes = c.extra ? extraStream(*shortFrame) : plainStream(*shortFrame);
    ASSERT_EQ(shortBytes.size(), c.length);
    CanStreamRing ring;
    const Taken taken = receive(ring, {good.bytes + shortBytes + good.bytes});
    ASSERT_EQ(taken.count, 2 * good.frames.size() + 1);
    for (CanInResult r : taken.results) {
      EXPECT_TRUE(r == CanInResult::Complete || r == CanInResult::Incomplete);
    }
    const std::size_t middle = good.frames.size();
    for (std::size_t i = 0; i < good.frames.size(); ++i) {
      EXPECT_TRUE(can_test::sameFrame(*taken.frames[i], *good.frames[i])) << i;
      EXPECT_TRUE(can_test::sameFrame(*taken.frames[middle + 1 + i], *good.frames[i])) << i;
    }
    const canmsg40_stuct& got = *taken.frames[middle];
    EXPECT_EQ(got.length(), c.length);  // a kind-0x80 frame this short keeps its extra bytes
    EXPECT_EQ(got.flags() & 0x80, 0);
    EXPECT_EQ(got.checksum(), calccanchecksum(got));
    for (std::size_t i = c.length; i < canframe::kMinLength; ++i) {
      if (i >= 8 && i < 16) continue;  // the reception time
      EXPECT_EQ(got.b[i], 0) << i;
    }
    EXPECT_EQ(ring.calcsize(), 0u);
  }
}

TEST(CanStream, ExtraKindTooShortForItsExtraBytesKeepsThemZero) {
  for (std::size_t length : {26, 27}) {
    CanStreamRing ring;
    auto frame = makeFrame(60, 0, 9, 5, 5);
    auto sent = makeFrame(length, 0, 10);
    sent->setKind(0x80);
    ASSERT_EQ(ring.rawcanin(plainStream(*sent)), CanInResult::Complete);
    EXPECT_EQ(ring.canrecdata(*frame, kNow), CanInResult::Incomplete);
    EXPECT_EQ(frame->length(), length);
    EXPECT_EQ(frame->kind(), 0x80);
    EXPECT_EQ(frame->controller(), 0);
    EXPECT_EQ(frame->line(), 0);
  }
}

TEST(CanStream, LongestFramesFitBesideTheirExtraBytes) {
  CanStreamRing ring;
  auto sent = makeFrame(65533, 0, 11, 200, 1);
  auto frame = std::make_unique<canmsg40_stuct>();
  ASSERT_EQ(ring.rawcanin(extraStream(*sent)), CanInResult::Complete);  // 65535 bytes on the wire
  EXPECT_EQ(ring.canrecdata(*frame, kNow), CanInResult::Incomplete);
  EXPECT_EQ(frame->length(), 65533);
  EXPECT_EQ(frame->controller(), 200);
  EXPECT_EQ(frame->line(), 1);
  auto plain = makeFrame(65533, 0, 12);
  ASSERT_EQ(ring.rawcanin(plainStream(*plain)), CanInResult::Complete);
  EXPECT_EQ(ring.canrecdata(*frame, kNow), CanInResult::Incomplete);
  EXPECT_EQ(frame->length(), 65533);
}

// A sound frame goes straight into its wire form: the frame as canrecdata stores it, then
// kind 0x80, a length counting the extra bytes, and the extra bytes. Any other stays in the
// ring for canrecdata.
TEST(CanStream, SoundFramesAreTakenStraightIntoTheirWireForm) {
  const auto wireOf = [](const canmsg40_stuct& sent) {
    auto stored = std::make_unique<canmsg40_stuct>(sent);
    stored->setRxtime(kNow);
    stored->setChecksum(calccanchecksum(*stored));
    const std::size_t length = stored->length();
    std::string w(reinterpret_cast<const char*>(stored->b.data()), length);
    w[0] = static_cast<char>((length + 2) & 0xFF);
    w[1] = static_cast<char>((length + 2) >> 8);
    w[2] = static_cast<char>(0x80);
    return w + static_cast<char>(sent.controller()) + static_cast<char>(sent.line());
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string wire;                    // empty: left for canrecdata
    std::size_t headSize = wire.size();  // what wireHead tells before the checksum is read
  };
  std::vector<Case> cases;
  for (const std::size_t length : {26, 40, 300}) {
    auto f = makeFrame(length, 44000.0, static_cast<std::uint8_t>(length));
    cases.push_back({"kind 0", plainStream(*f), wireOf(*f)});
    f->setController(7);
    f->setLine(1);
    cases.push_back({"kind 0x80", extraStream(*f), wireOf(*f)});
  }
  auto longest = makeFrame(65533, 44000.0, 5);
  cases.push_back({"kind 0, longest", plainStream(*longest), wireOf(*longest)});
  std::string badSum = plainStream(*makeFrame(40, 44000.0, 6));
  badSum[3] = static_cast<char>(badSum[3] ^ 1);
  cases.push_back({"wrong checksum", badSum, {}, 42});
  cases.push_back({"too short", plainStream(*makeFrame(25, 44000.0, 7)), {}});
  auto shortExtra = makeFrame(27, 44000.0, 8);
  shortExtra->setKind(0x80);
  shortExtra->setChecksum(calccanchecksum(*shortExtra));
  cases.push_back({"kind 0x80 too short for extra bytes", plainStream(*shortExtra), {}});
  auto tooLong = makeFrame(65533, 44000.0, 9);
  tooLong->setLength(65534);
  tooLong->setChecksum(calccanchecksum(*tooLong));
  cases.push_back({"kind 0 reaching the extra bytes", plainStream(*tooLong), {}});

  std::vector<std::uint8_t> out(canframe::kMaxLength + 2);
  auto frame = std::make_unique<canmsg40_stuct>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CanStreamRing ring;
    ASSERT_EQ(ring.rawcanin(c.bytes), CanInResult::Complete);
    EXPECT_EQ(ring.wireHead().size, c.headSize);
    const CanStreamRing::WireTake t = ring.canrecwire(ring.wireHead(), out.data(), kNow);
    ASSERT_EQ(t.size, c.wire.size());
    if (c.wire.empty()) {  // untouched: canrecdata takes it
      EXPECT_EQ(ring.calcsize(), c.bytes.size());
      ring.canrecdata(*frame, kNow);
    } else {
      EXPECT_EQ(t.result, CanInResult::Incomplete);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), t.size), c.wire);
      EXPECT_EQ(t.sum, xorBytes(out.data(), t.size));
    }
    EXPECT_EQ(ring.calcsize(), 0u);
  }
}

TEST(CanStream, ChunkThatWouldFillTheRingIsRefused) {
  CanStreamRing ring;
  const std::string frames = plainStream(*makeFrame(30, 0, 1)) + plainStream(*makeFrame(30, 0, 2));
  ASSERT_EQ(ring.rawcanin(frames), CanInResult::Complete);
  EXPECT_EQ(ring.rawcanin(std::string(CanStreamRing::kSize - frames.size(), '\0')),
            CanInResult::RingFull);
  EXPECT_EQ(ring.calcsize(), frames.size());  // complete frames are kept
  EXPECT_EQ(ring.rawcanin(std::string(ring.freeSpace(), '\0')), CanInResult::Complete);
  EXPECT_EQ(ring.freeSpace(), 0u);
}

// A refused chunk leaves a gap in the stream: the half frame before it must not be completed
// with bytes that came after the gap.
TEST(CanStream, RefusedChunkDropsTheHalfFrameBeforeIt) {
  CanStreamRing ring;
  auto first = makeFrame(30, 0, 1);
  auto cut = makeFrame(200, 0, 2);
  const std::string cutBytes = plainStream(*cut);
  ASSERT_EQ(ring.rawcanin(plainStream(*first) + cutBytes.substr(0, 100)), CanInResult::Complete);
  EXPECT_EQ(ring.rawcanin(std::string(CanStreamRing::kSize, '\0')), CanInResult::RingFull);
  EXPECT_EQ(ring.calcsize(), 30u);

  auto next = makeFrame(40, 0, 3);
  Taken taken = receive(ring, {plainStream(*next)});
  ASSERT_EQ(taken.count, 2u);
  EXPECT_TRUE(can_test::sameFrame(*taken.frames[0], *makeFrame(30, kNow, 1)));
  EXPECT_TRUE(can_test::sameFrame(*taken.frames[1], *makeFrame(40, kNow, 3)));
}

// Valid frames cut at every offset, and byte by byte, give the same frames.
TEST(CanStream, SplitSweep) {
  const Stream stream = mixedStream();
  CanStreamRing ring;
  Taken taken;
  for (std::size_t cut = 0; cut <= stream.bytes.size(); ++cut) {
    ring.resetin();
    receiveInto(ring, {stream.bytes.substr(0, cut), stream.bytes.substr(cut)}, taken);
    SCOPED_TRACE(cut);
    expectFrames(taken, stream);
    if (HasFailure()) return;
  }
  ring.resetin();
  std::vector<std::string> bytes;
  for (char c : stream.bytes) bytes.emplace_back(1, c);
  expectFrames(receive(ring, bytes), stream);
}

// Many frames through the ring make its indexes wrap around.
TEST(CanStream, FramesAcrossTheRingsWrap) {
  CanStreamRing ring;
  const Stream stream = mixedStream();
  Taken taken;
  for (int round = 0; round < 200; ++round) {
    receiveInto(ring, {stream.bytes}, taken);
    expectFrames(taken, stream);
    if (HasFailure()) return;
  }
}

TEST(CanFrame, ChecksumAndComparisons) {
  auto a = makeFrame(40, at(2022, 2, 17, 15), 1);
  EXPECT_EQ(VglMSG(*a, *a), 0);
  struct Case {
    std::size_t offset;
    std::uint16_t mask;
  } cases[] = {{18, 0x01}, {21, 0x02}, {3, 0x04}, {22, 0x08}, {0, 0x10}, {4, 0x20},
               {26, 0x40}, {39, 0x40}, {8, 0},    {2, 0},     {5, 0},    {24, 0}};
  for (const Case& c : cases) {
    canmsg40_stuct b = *a;
    b.b[c.offset] ^= 0x01;
    EXPECT_EQ(VglMSG(*a, b), c.mask) << c.offset;
    can3short sa, sb;
    std::copy_n(a->b.begin(), 40, sa.b.begin());
    std::copy_n(b.b.begin(), 40, sb.b.begin());
    EXPECT_EQ(shortcompare(sa, sb), c.mask) << c.offset;
  }
  // Data beyond a's length is not compared.
  canmsg40_stuct b = *a;
  b.b[40] ^= 1;
  EXPECT_EQ(VglMSG(*a, b), 0);

  // The checksum is the XOR of bytes 4 .. length-1, for every length the fast path splits.
  for (std::size_t length : {0, 4, 5, 11, 12, 13, 300}) {
    auto f = makeFrame(length, 0, 9);
    std::uint8_t x = 0;
    for (std::size_t i = 4; i < length; ++i) x ^= f->b[i];
    EXPECT_EQ(calccanchecksum(*f), x) << length;
  }
  // Copied and summed in one pass: the same bytes and the same sum, whatever the tail.
  for (std::size_t length : {0, 1, 7, 8, 9, 36, 300}) {
    auto f = makeFrame(std::max<std::size_t>(length, 4), 0, 11);
    std::vector<std::uint8_t> copy(length + 1, 0xA5);
    EXPECT_EQ(copyXorBytes(copy.data(), f->b.data(), length), xorBytes(f->b.data(), length))
        << length;
    EXPECT_TRUE(
        std::equal(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(length), f->b.begin()))
        << length;
    EXPECT_EQ(copy[length], 0xA5) << length;  // nothing written behind
  }
}

}  // namespace
}  // namespace vyr4
