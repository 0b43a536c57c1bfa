// Appending, rewriting and reading transport records and their texts, the TAN ring and the
// carrier check, on real files.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "history_fixtures.h"
#include "lib/history/vyr4x_fahrt_db.h"
#include "tests/fixtures/no_disk_space.h"

namespace vyr4 {
namespace {

using namespace history_test;

class HistoryTest : public ::testing::Test {
 protected:
  HistoryTest() {
    db.setPause([this](std::uint32_t ms) { pauses.push_back(ms); });
    db.fahrtdbinit(tmp.dir());
  }

  xtransport40 record(std::uint32_t tan, std::string text = "") {
    xtransport40 r;
    r.tan = tan;
    r.text = std::move(text);
    return r;
  }
  xtransport40 read(std::uint32_t n) {
    xtransport40 r;
    EXPECT_EQ(db.readfahrt(r, trread::kAt, n), 0) << n;
    return r;
  }
  std::uint32_t count() {
    return static_cast<std::uint32_t>(readBytes(tmp.history()).size() / 128);
  }

  TempDir tmp;
  TVyr4xFahrtDB db;
  std::vector<std::uint32_t> pauses;
};

TEST_F(HistoryTest, FirstRecordsNumbersTansAndChains) {
  xtransport40 first = record(0);
  ASSERT_EQ(db.writefahrt(first), 0);
  EXPECT_EQ(first.recNo, 0u);
  EXPECT_EQ(first.tan, 0u);  // record 0 keeps TAN 0
  EXPECT_EQ(first.prevRec, 0u);

  xtransport40 a = record(0x01000007);
  a.tagCount = 1;
  a.tagTarget = 9;
  ASSERT_EQ(db.writefahrt(a), 0);
  xtransport40 untagged = record(0);
  ASSERT_EQ(db.writefahrt(untagged), 0);
  EXPECT_EQ(untagged.tan, 2u);  // TAN 0 becomes the record number

  xtransport40 b = record(0x01000007);
  b.tagCount = 3;
  ASSERT_EQ(db.writefahrt(b), 0);
  EXPECT_EQ(b.recNo, 3u);
  EXPECT_EQ(b.prevRec, 1u);
  EXPECT_EQ(b.tagCount, 3);
  EXPECT_EQ(b.tagTarget, 9);
  EXPECT_EQ(read(1).nextRec, 3u);
  EXPECT_EQ(read(1).prevRec, 1u);
  EXPECT_EQ(read(3).prevRec, 1u);
  EXPECT_EQ(db.getTANindex(0x01000007), 3u);
  EXPECT_EQ(db.getTANindex(0x01000008), 0xFFFFFFFFu);

  EXPECT_EQ(count(), 4u);
  EXPECT_TRUE(recordsSoundInPlace(tmp.history()));
}

TEST_F(HistoryTest, RingForgetsTheOldestOfMoreThan1024Tans) {
  for (std::uint32_t t = 1; t <= 1025; ++t) {
    xtransport40 r = record(0x02000000 + t);
    ASSERT_EQ(db.writefahrt(r), 0);
  }
  xtransport40 again = record(0x02000001);  // its slot 0 went to TAN 1025
  ASSERT_EQ(db.writefahrt(again), 0);
  EXPECT_EQ(again.prevRec, again.recNo);  // a new chain, in slot 1 (TAN 2 forgotten)
  xtransport40 kept = record(0x02000003);
  ASSERT_EQ(db.writefahrt(kept), 0);
  EXPECT_EQ(kept.prevRec, 2u);
}

TEST_F(HistoryTest, ReadModes) {
  xtransport40 r;
  EXPECT_EQ(db.readfahrt(r, trread::kFirst, 0), 5);  // no file yet
  writeBytes(tmp.history(), "");
  EXPECT_EQ(db.readfahrt(r, trread::kLast, 0), 2);
  for (std::uint32_t t = 1; t <= 3; ++t) {
    xtransport40 w = record(t, "text" + std::to_string(t));
    ASSERT_EQ(db.writefahrt(w), 0);
  }
  ASSERT_EQ(db.readfahrt(r, trread::kFirst, 0), 0);
  EXPECT_EQ(r.text, "text1");
  EXPECT_EQ(db.readfahrt(r, trread::kPrevious, 0), 2);
  ASSERT_EQ(db.readfahrt(r, trread::kNext, 0), 0);
  EXPECT_EQ(r.recNo, 1u);
  ASSERT_EQ(db.readfahrt(r, trread::kLast, 0), 0);
  EXPECT_EQ(r.recNo, 2u);
  ASSERT_EQ(db.readfahrt(r, trread::kPrevious, 0), 0);
  EXPECT_EQ(r.recNo, 1u);
  EXPECT_EQ(db.readfahrt(r, trread::kNext + 2, 0), 5);

  // Mode 2 past the end: seven size checks, one 50 ms pause, and the next read opens the file
  // again (it sees a file that replaced the old one).
  EXPECT_EQ(db.readfahrt(r, trread::kAt, 3), 2);
  EXPECT_EQ(pauses, std::vector<std::uint32_t>{50});
  std::filesystem::rename(tmp.history(), tmp.path() / "old");
  writeBytes(tmp.history(), recordBytes(0, 77));
  ASSERT_EQ(db.readfahrt(r, trread::kAt, 0), 0);
  EXPECT_EQ(r.tan, 77u);
}

TEST_F(HistoryTest, StateAndChecksumFailures) {
  std::string bad = recordBytes(0, 5);
  bad[0] = 1;
  bad[1] = static_cast<char>(bad[1] ^ 1);  // checksum still matches
  std::string wrong = recordBytes(1, 6);
  wrong[1] = static_cast<char>(wrong[1] ^ 0xFF);
  writeBytes(tmp.history(), bad + wrong);
  xtransport40 r;
  EXPECT_EQ(db.readfahrt(r, trread::kAt, 0), 12);
  EXPECT_EQ(db.readfahrt(r, trread::kAt, 1), 6);
  EXPECT_EQ(db.readfahrt(r, trread::kNext, 0), 2);
}

TEST_F(HistoryTest, AppendRefusesAFileOfBrokenSize) {
  writeBytes(tmp.history(), recordBytes(0, 5) + "xx");
  xtransport40 r = record(9);
  EXPECT_EQ(db.writefahrt(r), 7);
  EXPECT_EQ(readBytes(tmp.history()).size(), 130u);
}

// The disk fills in the middle of an append: no part of the record stays behind, and once
// there is room the next append lands as the next whole record, chained to its TAN's last.
TEST_F(HistoryTest, AnAppendCutShortByAFullDiskLeavesNoTornRecord) {
  xtransport40 first = record(0x01000005);
  xtransport40 other = record(0x01000006);
  ASSERT_EQ(db.writefahrt(first), 0);
  ASSERT_EQ(db.writefahrt(other), 0);
  xtransport40 cut = record(0x01000005);
  {
    test::NoDiskSpace full(2 * 128 + 50);
    EXPECT_EQ(db.writefahrt(cut), 5);
    EXPECT_EQ(readBytes(tmp.history()).size(), 2u * 128);
    EXPECT_EQ(db.writefahrt(cut), 5);  // still full
  }
  ASSERT_EQ(db.writefahrt(cut), 0);
  EXPECT_EQ(cut.recNo, 2u);
  EXPECT_EQ(readBytes(tmp.history()).size(), 3u * 128);
  EXPECT_EQ(read(2).tan, 0x01000005u);
  EXPECT_EQ(read(2).prevRec, 0u);
  EXPECT_EQ(read(0).nextRec, 2u);
}

TEST_F(HistoryTest, EditAtAndPastTheEnd) {
  xtransport40 r = record(5);
  EXPECT_EQ(db.editfahrt(r), 3);  // no file
  ASSERT_EQ(db.writefahrt(r), 0);
  xtransport40 next = record(6);
  next.recNo = 1;
  ASSERT_EQ(db.editfahrt(next), 0);
  EXPECT_EQ(count(), 2u);
  next.recNo = 3;
  EXPECT_EQ(db.editfahrt(next), 5);
  EXPECT_EQ(count(), 2u);
}

TEST_F(HistoryTest, TextGrowsShrinksAndEmpties) {
  xtransport40 r = record(5, "abcdef");
  ASSERT_EQ(db.writefahrt(r), 0);
  const std::int64_t chain = r.textPos;
  r.text = "abcdefghij";  // four more than the chain holds
  ASSERT_EQ(db.editfahrt(r), 0);
  EXPECT_EQ(r.textPos, chain);
  const std::string texts = readBytes(tmp.texts());
  ASSERT_EQ(texts.size(), 12u + 6 + 12 + 4);
  std::int64_t next = 0;
  std::memcpy(&next, texts.data() + chain, 8);
  EXPECT_EQ(next, 18);
  EXPECT_EQ(texts.substr(30), "ghij");
  EXPECT_EQ(read(0).text, "abcdefghij");

  r.text = "xy";
  ASSERT_EQ(db.editfahrt(r), 0);
  EXPECT_EQ(readBytes(tmp.texts()).size(), texts.size());
  EXPECT_EQ(read(0).text, "xy");
  EXPECT_EQ(read(0).textLen, 2);

  r.text.clear();
  ASSERT_EQ(db.editfahrt(r), 0);
  EXPECT_EQ(read(0).textPos, -1);
  EXPECT_EQ(read(0).text, "");
}

// Damaged chains: a loop back, a next offset of 0, a huge capacity and a block past the end.
TEST_F(HistoryTest, DamagedTextChainsEndSafely) {
  auto block = [](std::int64_t next, std::uint32_t capacity, const std::string& text) {
    std::string b(12, '\0');
    std::memcpy(b.data(), &next, 8);
    std::memcpy(b.data() + 8, &capacity, 4);
    return b + text;
  };
  // 0: "AAAA" -> 16; 16: "BB" -> 0 (end); 30: "CC" -> 30 (itself); 44: capacity 4 GiB.
  writeBytes(tmp.texts(), block(16, 4, "AAAA") + block(0, 2, "BB") + block(30, 2, "CC") +
                              block(-1, 0xFFFFFFF0u, "DD"));
  struct Case {
    std::int64_t pos;
    std::uint16_t len;
    std::string text;
  };
  const Case table[] = {{0, 100, "AAAABB"}, {30, 100, "CC"}, {44, 60000, ""}, {0, 3, "AAA"}};
  for (const Case& c : table) {
    TransportFields f;
    f.recNo = 0;
    f.prevRec = 0;
    f.textPos = c.pos;
    f.textLen = c.len;
    f.flags = 1;
    f.checksum = calctrchecksum(f);
    writeBytes(tmp.history(), bytesOf(toBytes(f)));
    xtransport40 r;
    ASSERT_EQ(db.readfahrt(r, trread::kFirst, 0), 0);
    EXPECT_EQ(r.text, c.text) << c.pos;
  }
  // A rewrite of the chain at 0 that ends at the next offset 0 appends its excess instead of
  // writing into the block at offset 0.
  xtransport40 r = read(0);
  r.textPos = 0;
  r.text = "1234567";
  ASSERT_EQ(db.editfahrt(r), 0);
  EXPECT_EQ(read(0).text, "1234567");
  EXPECT_EQ(readBytes(tmp.texts()).substr(12, 4), "1234");
}

// Carrier check: a new transport of a carrier closes its previous open one with a copy.
class CarrierCheck : public HistoryTest {
 protected:
  xtransport40 transport(std::uint32_t tan, std::uint32_t carrier, std::uint16_t flags = 0) {
    xtransport40 r = record(tan);
    r.carrierId = carrier;
    r.station = 0x0101;
    r.origin = 0x0202;
    r.flags = flags;
    r.lastTime = tan;
    return r;
  }
};

TEST_F(CarrierCheck, ClosingCopyJoinsItsChainWithoutTheActiveBit) {
  xtransport40 zero = transport(0, 10000);
  ASSERT_EQ(db.writefahrt(zero), 0);
  xtransport40 a = transport(100, 17, trflag::kActive);
  ASSERT_EQ(db.writefahrt(a), 0);
  xtransport40 b = transport(200, 17);
  ASSERT_EQ(db.writefahrt(b), 0);
  ASSERT_EQ(count(), 4u);
  const xtransport40 copy = read(3);
  EXPECT_EQ(copy.tan, 100u);
  EXPECT_EQ(copy.flags, trflag::kMarked);
  EXPECT_EQ(copy.lastTime, 200.0);
  EXPECT_EQ(copy.prevRec, 1u);
  EXPECT_EQ(read(1).nextRec, 3u);
  EXPECT_EQ(read(1).flags, trflag::kActive);  // the record read stays as it was
  EXPECT_EQ(db.getTANindex(100), 3u);
}

TEST_F(CarrierCheck, CasesWithoutCopy) {
  xtransport40 zero = transport(0, 10000);
  ASSERT_EQ(db.writefahrt(zero), 0);
  xtransport40 arrived = transport(100, 17, trflag::kArrived);
  ASSERT_EQ(db.writefahrt(arrived), 0);
  xtransport40 next = transport(200, 17);
  ASSERT_EQ(db.writefahrt(next), 0);
  EXPECT_EQ(count(), 3u);  // arrived: no copy

  xtransport40 big = transport(300, 10000);
  ASSERT_EQ(db.writefahrt(big), 0);
  EXPECT_EQ(db.getTANindex(300), 3u);
  EXPECT_EQ(count(), 4u);

  // Carrier 5 whose entry still holds record 0: never a copy.
  TVyr4xFahrtDB other;
  other.fahrtdbinit(tmp.dir());
  xtransport40 c0 = transport(0, 5);
  ASSERT_EQ(other.writefahrt(c0), 0);  // record 4, entry (tan 4, 4)
  xtransport40 first = transport(500, 6);
  first.recNo = 0;
  other.CIDcheck(first);  // entry of 6 := (500, 0)
  xtransport40 c1 = transport(600, 6);
  ASSERT_EQ(other.writefahrt(c1), 0);
  EXPECT_EQ(count(), 6u);
}

// The carrier stays with its newest transport: rewrites of either of two transports of a
// carrier that have not arrived close the older one once, and a closing copy (the older
// transport's record again) takes the carrier neither when written nor in a rebuild.
TEST_F(CarrierCheck, OneClosingCopyHoweverOftenEitherTransportIsRewritten) {
  xtransport40 zero = transport(0, 10000);
  ASSERT_EQ(db.writefahrt(zero), 0);
  xtransport40 a = transport(100, 17);
  ASSERT_EQ(db.writefahrt(a), 0);  // 1
  xtransport40 b = transport(200, 17);
  ASSERT_EQ(db.writefahrt(b), 0);  // 2, closing copy of TAN 100 at 3
  ASSERT_EQ(count(), 4u);
  for (int round = 0; round < 2; ++round) {
    for (std::uint32_t n : {1u, 2u}) {
      xtransport40 r = read(n);
      ASSERT_EQ(db.editfahrt(r), 0);
    }
  }
  EXPECT_EQ(count(), 4u);

  // A rebuild reads the copy last; the carrier is still TAN 200's.
  TVyr4xFahrtDB rebuilt;
  rebuilt.fahrtdbinit(tmp.dir());
  rebuilt.initTANindex([](const xtransport40&) { return true; });
  xtransport40 c = transport(300, 17);
  ASSERT_EQ(rebuilt.writefahrt(c), 0);  // 4, closing copy of TAN 200 at 5
  ASSERT_EQ(count(), 6u);
  EXPECT_EQ(read(5).tan, 200u);
  EXPECT_EQ(read(5).flags, trflag::kMarked);
}

// The disk fills between a record and the closing copy its carrier check appends: the copy is
// not lost. It waits; while it cannot be written no later record is appended before it, and once
// there is room it lands once, ahead of the next record, or by itself when asked.
TEST_F(CarrierCheck, AClosingCopyAFullDiskRefusesLandsOnceAheadOfTheRecordsAfterIt) {
  for (const bool byItself : {false, true}) {
    SCOPED_TRACE(byItself ? "appended by itself" : "appended by the next record");
    TempDir dir;
    TVyr4xFahrtDB store;
    store.fahrtdbinit(dir.dir());
    const auto recordAt = [](TVyr4xFahrtDB& from, std::uint32_t n) {
      xtransport40 r;
      EXPECT_EQ(from.readRecord(r, n), 0) << n;
      return r;
    };
    xtransport40 zero = transport(0, 10000);
    xtransport40 a = transport(100, 17);
    ASSERT_EQ(store.writefahrt(zero), 0);
    ASSERT_EQ(store.writefahrt(a), 0);  // 1
    xtransport40 b = transport(200, 17);
    xtransport40 next = transport(300, 18);
    {
      test::NoDiskSpace full(3 * 128 + 50);
      ASSERT_EQ(store.writefahrt(b), 0);  // 2; its copy of TAN 100 is cut short
      EXPECT_EQ(store.waitingCopies(), 1u);
      EXPECT_EQ(store.writefahrt(next), 5);
      EXPECT_EQ(readBytes(dir.history()).size(), 3u * 128);
    }
    if (byItself) EXPECT_EQ(store.appendWaitingCopies(), 0);
    ASSERT_EQ(store.writefahrt(next), 0);
    EXPECT_EQ(store.waitingCopies(), 0u);
    xtransport40 b2 = recordAt(store, 2);
    ASSERT_EQ(store.editfahrt(b2), 0);  // a rewrite adds no second copy
    ASSERT_EQ(readBytes(dir.history()).size(), 5u * 128);
    EXPECT_TRUE(recordsSoundInPlace(dir.history()));
    const xtransport40 copy = recordAt(store, 3);
    EXPECT_EQ(copy.tan, 100u);
    EXPECT_EQ(copy.flags, trflag::kMarked);
    EXPECT_EQ(copy.lastTime, 200.0);
    EXPECT_EQ(copy.prevRec, 1u);
    EXPECT_EQ(recordAt(store, 1).nextRec, 3u);
    EXPECT_EQ(recordAt(store, 4).tan, 300u);
  }
}

// A process that ends between a record and the closing copy it owes (killed between the two
// appends, or while the copy waited for room) leaves the copy to the next start: its rebuild
// finds it missing behind the newest record and has it wait, so it lands once. A copy on file,
// or a transport that arrived, is owed nothing.
TEST_F(CarrierCheck, AStartMakesTheClosingCopyTheNewestRecordOwedOnce) {
  enum class Before { KilledBetween, KilledWhileWaiting, CopyOnFile, Arrived };
  const struct {
    Before before;
    std::size_t owed;
  } cases[] = {{Before::KilledBetween, 1},
               {Before::KilledWhileWaiting, 1},
               {Before::CopyOnFile, 0},
               {Before::Arrived, 0}};
  const auto follow = [](const xtransport40&) { return true; };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.before));
    TempDir dir;
    {
      TVyr4xFahrtDB store;
      store.fahrtdbinit(dir.dir());
      xtransport40 zero = transport(0, 10000);
      xtransport40 a = transport(100, 17, c.before == Before::Arrived ? trflag::kArrived : 0);
      ASSERT_EQ(store.writefahrt(zero), 0);
      ASSERT_EQ(store.writefahrt(a), 0);  // 1
      xtransport40 b = transport(200, 17);
      if (c.before == Before::KilledBetween) {
        // What a kill right after the append leaves: an instance that never saw the carrier
        // appends the record alone.
        TVyr4xFahrtDB unaware;
        unaware.fahrtdbinit(dir.dir());
        ASSERT_EQ(unaware.writefahrt(b), 0);  // 2
      } else if (c.before == Before::KilledWhileWaiting) {
        test::NoDiskSpace full(3 * 128);
        ASSERT_EQ(store.writefahrt(b), 0);  // 2; its copy waits, and the process ends
        ASSERT_EQ(store.waitingCopies(), 1u);
      } else {
        ASSERT_EQ(store.writefahrt(b), 0);  // 2 (and the copy at 3)
      }
    }
    for (int start = 0; start < 2; ++start) {
      TVyr4xFahrtDB started;
      started.fahrtdbinit(dir.dir());
      started.initTANindex(follow);
      EXPECT_EQ(started.waitingCopies(), start == 0 ? c.owed : 0u);
      ASSERT_EQ(started.appendWaitingCopies(), 0);
    }
    EXPECT_EQ(readBytes(dir.history()).size(), (c.before == Before::Arrived ? 3u : 4u) * 128);
    if (c.before == Before::Arrived) continue;
    xtransport40 copy;
    TVyr4xFahrtDB reader;
    reader.fahrtdbinit(dir.dir());
    ASSERT_EQ(reader.readRecord(copy, 3), 0);
    EXPECT_EQ(copy.tan, 100u);
    EXPECT_EQ(copy.flags, trflag::kMarked);
    EXPECT_EQ(copy.lastTime, 200.0);
    EXPECT_EQ(copy.prevRec, 1u);
  }
}

// The predecessor's rewrite runs its carrier check; its closing copy goes behind the record.
TEST_F(CarrierCheck, NestedCopyLandsBehindTheRecord) {
  xtransport40 zero = transport(0, 10000);
  ASSERT_EQ(db.writefahrt(zero), 0);
  xtransport40 a = transport(100, 17);
  ASSERT_EQ(db.writefahrt(a), 0);  // 1
  xtransport40 b = transport(200, 17);
  ASSERT_EQ(db.writefahrt(b), 0);  // 2, closing copy of TAN 100 at 3
  ASSERT_EQ(count(), 4u);
  // TAN 100 again: its predecessor is the copy at 3, whose carrier check closes TAN 200.
  xtransport40 again = transport(100, 17);
  ASSERT_EQ(db.writefahrt(again), 0);
  EXPECT_EQ(again.recNo, 4u);
  EXPECT_EQ(again.prevRec, 3u);
  ASSERT_EQ(count(), 6u);
  EXPECT_TRUE(recordsSoundInPlace(tmp.history()));
  EXPECT_EQ(read(3).nextRec, 4u);
  EXPECT_EQ(read(5).tan, 200u);
  EXPECT_EQ(read(5).prevRec, 2u);
  EXPECT_EQ(read(2).nextRec, 5u);
}

}  // namespace
}  // namespace vyr4
