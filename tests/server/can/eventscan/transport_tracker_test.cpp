// The handlers of the device events on a real history, recordings and event values:
// transports started, updated and closed, tags, counts, ends and close commands.
#include "server/can/eventscan/transport_tracker.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "eventscan_fixtures.h"
#include "lib/can/recording_format.h"
#include "server/can/eventscan/block_tags.h"

namespace vyr4 {
namespace {

using namespace eventscan_test;

const double kT = later(0);
class TrackerTest : public ::testing::Test {
 protected:
  TrackerTest() : tracker(store) {
    store.fahrtdbinit(folder.dir());
    // Record 0 stands for the history before: transports start at record 1.
    xtransport40 first;
    first.tan = 0x0F000001;
    first.flags = trflag::kClosed;
    EXPECT_EQ(store.writefahrt(first), 0);
  }

  // A code-16 (or 17, 22) event for a block recorded now.
  void block(std::uint8_t code, const Block& b, int seconds = 0, std::uint32_t position = 7) {
    const std::uint32_t at = folder.recordBlock(b, later(seconds));
    EXPECT_EQ(tracker.ApplyEvent(event(code, 0x0301, 0, 0, at, later(seconds)), position), 1);
  }
  int apply(std::uint8_t code, std::uint16_t address, std::uint32_t v1, std::uint32_t v2 = 0,
            std::uint32_t v3 = 0, int seconds = 0) {
    return tracker.ApplyEvent(event(code, address, v1, v2, v3, later(seconds)), 9);
  }
  xtransport40 record(std::uint32_t n) { return recordAt(store, n); }
  std::uint32_t count() { return recordCount(folder); }

  Folder folder;
  TVyr4xFahrtDB store;
  TransportTracker tracker;
};

TEST_F(TrackerTest, BlockStartsThenUpdatesATransportPerZone) {
  Block b;
  block(16, b, 0, 7);
  ASSERT_EQ(count(), 2u);
  xtransport40 r = record(1);
  EXPECT_EQ(r.tan, b.tan);
  EXPECT_EQ(r.flags, 0);  // on file 0 until its first rewrite
  EXPECT_EQ(r.mark, -1);
  EXPECT_EQ(r.startTime, kT);
  EXPECT_EQ(r.eventPos, 7u);
  EXPECT_EQ(tracker.activeCount(), 1u);
  EXPECT_EQ(tracker.entry(0).flags, trflag::kActive);
  EXPECT_EQ(tracker.entry(1).flags, TransportTracker::kEndMarker);

  b.device = 9;
  block(16, b, 5, 8);  // same TAN, same zone: the entry takes the block
  EXPECT_EQ(count(), 2u);
  r = record(1);
  EXPECT_EQ(r.flags, trflag::kActive);
  EXPECT_EQ(r.station, 0x0309);
  EXPECT_EQ(r.startTime, kT);
  EXPECT_EQ(r.lastTime, later(5));
  EXPECT_EQ(r.eventPos, 8u);

  b.zone = 4;
  block(16, b, 6);  // another zone: a second transport of the TAN
  EXPECT_EQ(count(), 3u);
  EXPECT_EQ(tracker.activeCount(), 2u);
  EXPECT_EQ(record(2).startTime, kT);  // taken from the TAN's earlier record
  EXPECT_EQ(record(2).prevRec, 1u);
  EXPECT_EQ(record(1).nextRec, 2u);

  Block other;
  other.tan = 0x01000099;
  block(17, other, 7);  // kind 2 without an active entry: nothing
  EXPECT_EQ(count(), 3u);
}

// A block's TAN names the transport of the TAN's earlier record only while that one is under
// way: once it ended, the controller's numbers may have wrapped round to it.
TEST_F(TrackerTest, ATanUsedAgainAfterItsTransportEndedStartsATransportOfItsOwn) {
  Block b;
  block(16, b, 0);
  b.zone = 4;
  block(16, b, 60);  // under way in zone 3, now in zone 4: the same transport
  EXPECT_EQ(record(2).startTime, kT);
  apply(4, 0x0301, b.tan, 0, 0, 120);
  apply(4, 0x0401, b.tan, 0, 0, 120);
  ASSERT_EQ(tracker.activeCount(), 0u);

  block(16, b, 86400);  // a day later, the number wrapped
  ASSERT_EQ(count(), 4u);
  EXPECT_EQ(record(3).startTime, later(86400));
  b.zone = 3;
  block(16, b, 86460);  // and in another zone while it is under way
  EXPECT_EQ(record(4).startTime, later(86400));
}

// A transport left over (its end never came, two days of traffic since) whose TAN comes in a
// start block again: the numbers wrapped round. The old one is closed without arrival and the
// new one starts on its own, and a block '3' of a TAN whose newest record is left over is a
// closed transport of its own.
TEST_F(TrackerTest, AStartBlockOfALeftOverTransportsTanStartsANewTransport) {
  Block abandoned;
  abandoned.tan = 0x01000500;
  block(16, abandoned, 0);  // record 1, never ends
  Block ended;
  ended.tan = 0x01000600;
  block(16, ended, 10);  // record 2
  apply(4, 0x0301, ended.tan, 0, 0, 20);
  Block endedToo;
  endedToo.tan = 0x01000700;
  block(16, endedToo, 30);  // record 3
  apply(4, 0x0301, endedToo.tan, 0, 0, 40);
  for (int h = 1; h <= 50; ++h) {  // records 4 to 53, an hour apart
    Block t;
    t.tan = 0x01001000 + static_cast<std::uint32_t>(h);
    block(16, t, h * 3600);
    apply(4, 0x0301, t.tan, 0, 0, h * 3600 + 60);
  }
  ASSERT_EQ(tracker.activeCount(), 1u);
  block(16, abandoned, 51 * 3600);  // record 54
  ASSERT_EQ(count(), 55u);
  EXPECT_EQ(record(1).flags, trflag::kClosed | trflag::kClosedNoArrival);
  EXPECT_EQ(record(54).startTime, later(51 * 3600));
  EXPECT_EQ(tracker.activeCount(), 1u);
  block(22, ended, 52 * 3600);  // record 55
  ASSERT_EQ(count(), 56u);
  EXPECT_EQ(record(55).tan, ended.tan);
  EXPECT_EQ(record(55).flags, trflag::kClosed);
  apply(23, 0x0301, endedToo.tan, 0, 0, 53 * 3600);  // record 56: its own, no copy of record 3
  ASSERT_EQ(count(), 57u);
  EXPECT_EQ(record(56).startTime, later(53 * 3600));
  EXPECT_EQ(record(56).flags, trflag::kClosed | trflag::kEnded23);
}

// A copy closed by a code-23 end keeps the event of the record it copies: the records made
// before a scan stood know it by the end's time too, so the end derived again adds no copy.
TEST(AppliedRecordsTest, ACopyEndedByCode23IsKnownByItsEnd) {
  xtransport40 copy;
  copy.tan = 0x01000077;
  copy.startTime = copy.eventTime = later(0);
  copy.lastTime = later(60);
  copy.flags = trflag::kClosed | trflag::kEnded23;
  xtransport40 arrived = copy;
  arrived.tan = 0x01000078;
  arrived.flags = trflag::kClosed | trflag::kArrived;
  AppliedRecords applied;
  applied.add(copy);
  applied.add(arrived);
  applied.seal();
  EXPECT_TRUE(applied.holds(copy.tan, later(0)));
  EXPECT_TRUE(applied.holds(copy.tan, later(60)));
  EXPECT_FALSE(applied.holds(arrived.tan, later(60)));  // an arrival makes no record
}

// The tags of the history's very first record are watched like every other's.
TEST(TrackerFirstRecord, ATagOfTheHistorysFirstTransportIsReadLikeAnyOther) {
  Folder folder;
  TVyr4xFahrtDB store;
  store.fahrtdbinit(folder.dir());
  TransportTracker tracker(store);
  const std::string tag("\x01\x7F\x03\x04\x05\x06", 6);
  Block a;
  a.text = std::string("\x0A\x30P\x06", 4) + tag;
  const std::uint32_t at = folder.recordBlock(a, later(0));
  ASSERT_EQ(tracker.ApplyEvent(event(16, 0x0301, 0, 0, at, later(0)), 7), 1);
  ASSERT_EQ(recordAt(store, 0).tan, a.tan);
  const std::uint32_t read = folder.recordTag(tag, later(3));
  tracker.ApplyEvent(event(9, 0x0300, 0, 0, read, later(3)), 8);
  EXPECT_EQ(tracker.activeCount(), 0u);
  EXPECT_EQ(recordAt(store, 0).flags, trflag::kIdentified | trflag::kClosed);
}

TEST_F(TrackerTest, BlockOfKind22) {
  Block b;
  b.tan = 0x01000042;
  block(22, b);
  ASSERT_EQ(count(), 2u);
  EXPECT_EQ(record(1).flags, trflag::kClosed);
  EXPECT_EQ(record(1).mark, -2);
  EXPECT_EQ(tracker.activeCount(), 0u);
  block(22, b, 3);  // its newest lacks 0x0008: nothing
  EXPECT_EQ(count(), 2u);
  Block zero;
  zero.tan = 0x01000000;
  block(22, zero, 4);
  EXPECT_EQ(count(), 2u);
}

TEST_F(TrackerTest, CloseByTanAndByZoneState) {
  Block a;
  block(16, a);
  Block kept;
  kept.tan = 0x01000006;
  kept.mode = 0x12;  // kind 2: mode taken, 0x12 kept by zone states
  block(16, kept, 1);
  Block elsewhere;
  elsewhere.tan = 0x01000007;
  elsewhere.zone = 5;
  block(16, elsewhere, 2);
  ASSERT_EQ(tracker.activeCount(), 3u);

  EXPECT_EQ(apply(4, 0x0501, a.tan), 1);  // another zone: nothing
  EXPECT_EQ(tracker.activeCount(), 3u);
  EXPECT_EQ(apply(4, 0x0301, a.tan, 0, 0, 3), 1);
  EXPECT_EQ(record(1).flags, trflag::kClosed);
  EXPECT_EQ(record(1).lastTime, later(3));
  EXPECT_EQ(tracker.activeCount(), 2u);

  struct Step {
    std::uint32_t state;
    std::size_t activeAfter;
  };
  // Zone 3 holds the 0x12 transport only now; zone 5 one transport.
  const Step zone5[] = {{0, 1}, {5, 0}};
  for (const Step& s : zone5) {
    apply(11, 0x0500, s.state);
  }
  EXPECT_EQ(record(3).flags, trflag::kClosed | trflag::kClosedNoArrival);
  EXPECT_EQ(tracker.activeCount(), 1u);
  apply(11, 0x0300, 5);
  EXPECT_EQ(tracker.activeCount(), 1u);  // mode 0x12 stays

  // 5 -> 9 nothing, 9 -> 2 closes, 1 -> 5 nothing.
  elsewhere.tan = 0x01000008;
  block(16, elsewhere, 5);
  apply(11, 0x0500, 9);
  EXPECT_EQ(tracker.activeCount(), 2u);
  apply(11, 0x0500, 2);
  EXPECT_EQ(tracker.activeCount(), 1u);
  elsewhere.tan = 0x01000009;
  block(16, elsewhere, 6);
  apply(11, 0x0500, 1);
  apply(11, 0x0500, 5);
  EXPECT_EQ(tracker.activeCount(), 2u);
}

// A close whose rewrite fails keeps the transport under way and is said; applying the event
// again, once the history can be written, closes it.
TEST_F(TrackerTest, AFailedCloseKeepsTheTransportForTheNextTry) {
  Block b;
  block(16, b);
  ASSERT_EQ(tracker.activeCount(), 1u);
  namespace fs = std::filesystem;
  const fs::path history = folder.path() / "JobHist40.kvd";
  const fs::path saved = folder.path() / "saved.kvd";
  fs::copy_file(history, saved);
  fs::resize_file(history, 100);  // record 1 is beyond the end
  EXPECT_EQ(apply(11, 0x0300, 5), 1);
  EXPECT_TRUE(tracker.writeFailed());
  EXPECT_EQ(tracker.activeCount(), 1u);
  fs::copy_file(saved, history, fs::copy_options::overwrite_existing);
  EXPECT_EQ(apply(11, 0x0300, 5), 1);
  EXPECT_FALSE(tracker.writeFailed());
  EXPECT_EQ(tracker.activeCount(), 0u);
  EXPECT_EQ(record(1).flags, trflag::kClosed | trflag::kClosedNoArrival);
  EXPECT_TRUE(historySound(folder));
}

TEST_F(TrackerTest, StatusArrivalAndValue28) {
  Block a;
  block(16, a);
  Block b;
  b.tan = 0x01000006;
  block(16, b, 1);
  apply(6, 0x0300, 'X', b.tan, 0, 2);
  EXPECT_EQ(record(2).mark, 'X');
  EXPECT_EQ(record(1).mark, -1);  // on file still as appended
  apply(6, 0x0300, 'W', 0, 0, 3);
  EXPECT_EQ(record(1).mark, 'W');
  EXPECT_EQ(record(2).mark, 'X');  // a mark once set stays
  EXPECT_EQ(record(1).flags & trflag::kStatusW, trflag::kStatusW);
  EXPECT_EQ(record(2).flags & trflag::kStatusW, trflag::kStatusW);

  apply(18, 0x0300, a.tan, 0, 0, 4);
  EXPECT_EQ(record(1).flags & trflag::kArrived, trflag::kArrived);
  EXPECT_EQ(tracker.activeCount(), 2u);
  apply(28, 0x0900, b.tan, 0x12345, 0, 5);
  EXPECT_EQ(record(2).value28, 0x2345);
  EXPECT_EQ(record(2).lastTime, later(5));
}

TEST_F(TrackerTest, TagCounts) {
  Block a;
  block(16, a);
  apply(34, 0x0300, a.tan, 250);
  EXPECT_EQ(record(1).tagTarget, 100);
  apply(35, 0x0300, a.tan, 100);
  EXPECT_EQ(record(1).tagCount, 100);
  EXPECT_EQ(record(1).flags & trflag::kIdentified, trflag::kIdentified);
  // A transport no longer active: found walking back through the history.
  apply(4, 0x0300, a.tan);
  apply(34, 0x0300, a.tan, 3, 0, 10);
  EXPECT_EQ(record(1).tagTarget, 3);
}

TEST_F(TrackerTest, TagsOfBlocksCloseTransportsWhenRead) {
  const std::string tag("\x01\x02\x03\x04\x05\x06", 6);
  Block a;
  a.text = std::string("\x0A\x30P\x06", 4) + tag;
  block(16, a);
  EXPECT_EQ(record(1).carrierId, 0x02030405u);
  EXPECT_EQ(tracker.watch(0).tan, a.tan);
  EXPECT_EQ(tracker.watch(0).recNo, 1u);

  const std::uint32_t unknown = folder.recordTag("zzzzzz", later(1));
  apply(9, 0x0300, 0, 0, unknown, 1);
  EXPECT_EQ(tracker.activeCount(), 1u);
  // The tag frame's length must hold the tag.
  const std::uint32_t cut = folder.recordTag(tag, later(2), 35);
  apply(9, 0x0300, 0, 0, cut, 2);
  EXPECT_EQ(tracker.activeCount(), 1u);

  const std::uint32_t read = folder.recordTag(tag, later(3));
  apply(9, 0x0300, 0, 0, read, 3);
  EXPECT_EQ(tracker.activeCount(), 0u);
  const xtransport40 r = record(1);
  EXPECT_EQ(r.flags, trflag::kIdentified | trflag::kClosed);  // no 0x8000 left on file
  EXPECT_EQ(r.carrierId2, 0x02030405u);
  EXPECT_EQ(r.tagCount, 1);
  EXPECT_EQ(r.tagTarget, 1);
}

TEST(BlockTags, ItemsAndCarrierNumbers) {
  EXPECT_EQ(blockTags(std::string("\x06\x30P\x02\xAA\xBB", 6)),
            std::vector<std::string>{std::string("\xAA\xBB", 2)});
  EXPECT_EQ(blockTags(std::string("\x06\x40P\x03\xAA\xBB\x06\x30P\x01\xCC\x00", 12)),
            std::vector<std::string>{std::string("\xCC", 1)});  // n > L - 4 skipped
  EXPECT_TRUE(blockTags(std::string("\x00\x06\x30P\x01\xCC\x00", 7)).empty());
  EXPECT_TRUE(blockTags(std::string("\x03\x30P\x06\x30P\x01\xCC", 8)).empty());  // L < 4 ends
  EXPECT_TRUE(blockTags(std::string("\x09\x30P\x01\xCC", 5)).empty());           // L too long
  EXPECT_EQ(TagCarrierId(std::string("\x01\x02\x03\x04\x05\x06", 6)), 0x02030405u);
  EXPECT_EQ(TagCarrierId(std::string("\x01\x02\x03", 3)), 0xFFFFFFFFu);
  EXPECT_EQ(TagCarrierId(std::string("\x01\x02\x03\x04", 4)), 0xFFFFFFFFu);
}

TEST_F(TrackerTest, EndsAppendCopiesAndKeepTheActiveChain) {
  apply(23, 0x0302, 0x01000077, 0, 0, 1);
  apply(23, 0x0302, 0x01000077, 0, 0, 2);
  ASSERT_EQ(count(), 3u);
  EXPECT_EQ(record(1).flags, trflag::kClosed | trflag::kEnded23);
  EXPECT_EQ(record(1).carrierId, 0xFFFFFFFFu);
  EXPECT_EQ(record(1).station, 0x0302);
  EXPECT_EQ(record(2).flags, trflag::kClosed | trflag::kEnded23);
  EXPECT_EQ(record(2).lastTime, later(2));
  EXPECT_EQ(record(2).prevRec, 1u);
  EXPECT_EQ(apply(23, 0x0302, 0x02000000), 1);  // TAN number 0: nothing
  EXPECT_EQ(count(), 3u);

  // An active transport ended by code 23: its copy carries no 0x8000, and the entry keeps
  // the link the append wrote when it is rewritten next.
  Block a;
  block(16, a, 3);
  apply(18, 0x0300, a.tan, 0, 0, 4);  // first rewrite: 0x8000 on file
  apply(23, 0x0300, a.tan, 0, 0, 5);
  ASSERT_EQ(count(), 5u);
  EXPECT_EQ(record(4).flags & trflag::kActive, 0);
  EXPECT_EQ(record(3).nextRec, 4u);
  apply(6, 0x0300, 'W', 0, 0, 6);  // rewrites the entry
  EXPECT_EQ(record(3).nextRec, 4u);
  EXPECT_TRUE(historySound(folder));
}

TEST_F(TrackerTest, CloseCommands) {
  Block a;
  block(16, a);
  EXPECT_EQ(apply(33, 0x0300, a.tan, 1), 1);  // active: 33 changes nothing
  EXPECT_EQ(tracker.activeCount(), 1u);
  apply(27, 0x0300, a.tan, 1);
  EXPECT_EQ(tracker.activeCount(), 0u);
  EXPECT_EQ(record(1).flags, trflag::kClosed27 | trflag::kClosed);

  // Not active: record value 2 is closed with a copy, only when it is of the TAN.
  apply(33, 0x0300, a.tan, 1, 0, 2);
  ASSERT_EQ(count(), 3u);
  EXPECT_EQ(record(2).flags, trflag::kClosed27 | trflag::kIdentified | trflag::kClosed);
  apply(33, 0x0300, 0x01000099, 2, 0, 3);  // record 2 is of another TAN
  apply(27, 0x0300, 0x01000099, 1, 0, 3);
  EXPECT_EQ(count(), 3u);
}

TEST_F(TrackerTest, CodesWithoutEffectAndUnknownCodes) {
  for (std::uint8_t code : {26, 29, 30}) EXPECT_EQ(apply(code, 0x0300, 1), 1);
  for (std::uint8_t code : {0, 1, 36, 64, 255}) EXPECT_EQ(apply(code, 0x0300, 1), 0);
  EXPECT_EQ(count(), 1u);
}

// More transports under way than the table's first entries: it grows, and each transport is
// closed by its own arrival and end.
TEST_F(TrackerTest, MoreTransportsUnderWayThanTheFirstTableHoldsAreFollowed) {
  const std::uint32_t total = TransportTracker::kActive + 100;
  for (std::uint32_t i = 0; i < total; ++i) {
    Block b;
    b.tan = 0x02000001 + i;
    block(16, b, static_cast<int>(i / 2));
  }
  ASSERT_EQ(tracker.activeCount(), total);
  for (std::uint32_t i = 0; i < total; ++i) {
    apply(18, 0x0301, 0x02000001 + i, 0, 0, 1200);
    apply(4, 0x0301, 0x02000001 + i, 0, 0, 1200);
  }
  EXPECT_EQ(tracker.activeCount(), 0u);
  EXPECT_EQ(tracker.notFollowed(), 0u);
  for (std::uint32_t n = 1; n <= total; ++n) {
    ASSERT_EQ(record(n).flags, trflag::kClosed | trflag::kArrived) << "record " << n;
  }
}

// At the table's limit a transport is still appended, but not followed.
TEST(TrackerLimit, AFullTableStillAppends) {
  Folder folder;
  TVyr4xFahrtDB store;
  store.fahrtdbinit(folder.dir());
  TransportTracker tracker(store, 3);
  for (std::uint32_t i = 0; i < 4; ++i) {
    xtransport40 r;
    r.tan = 0x02000000 + i + 1;
    r.station = 0x0301;
    ASSERT_EQ(store.writefahrt(r), 0);
    tracker.AddActive(r);
  }
  EXPECT_EQ(tracker.activeCount(), 3u);
  EXPECT_EQ(tracker.notFollowed(), 1u);
  EXPECT_TRUE(tracker.holdsRecord(2));
  EXPECT_FALSE(tracker.holdsRecord(3));
}

// The TAN ring remembers the last 1,024 TANs, the table follows more. Events of a transport
// under way whose TAN the ring forgot still reach it: a block '2' keeps the transport's start,
// and a code-23 end appends a closed copy of its record, not a record of a transport of its own.
TEST_F(TrackerTest, EventsOfATransportUnderWayReachItOnceTheRingForgotItsTan) {
  Block a;
  a.tan = 0x02000001;
  block(16, a);
  for (std::uint32_t i = 0; i < 1100; ++i) {
    Block b;
    b.tan = 0x03000001 + i;
    block(16, b, 1);
  }
  block(17, a, 100);
  EXPECT_EQ(record(1).startTime, later(0));
  EXPECT_EQ(record(1).lastTime, later(100));

  apply(18, 0x0301, a.tan, 0, 0, 110);  // its arrival
  apply(23, 0x0301, a.tan, 0, 0, 120);
  ASSERT_EQ(count(), 1103u);
  const xtransport40 copy = record(1102);
  EXPECT_EQ(copy.tan, a.tan);
  EXPECT_EQ(copy.flags, trflag::kClosed | trflag::kArrived | trflag::kEnded23);
  EXPECT_EQ(copy.startTime, later(0));
  EXPECT_EQ(copy.eventTime, later(0));
  EXPECT_EQ(copy.lastTime, later(120));
  EXPECT_TRUE(tracker.holdsRecord(1));  // its own end still closes it
}

// A block event names the recording its block was read from: the block is read there, and
// looked for in no other recording when that one lost it (a cut). An event of no time (a torn
// record that passed its checksum) names no block.
TEST_F(TrackerTest, ABlockIsReadOnlyFromTheRecordingItsEventNames) {
  const double hour = later(0);
  const auto blockIn = [&](double fileHour, std::uint32_t at, double time = later(10)) {
    return tracker.ApplyEvent(event(16, 0x0301, 0, recordingHourCode(fileHour), at, time), 7);
  };
  Block a;
  ASSERT_EQ(folder.recordBlock(a, later(10)), 0u);
  // The same frame at the same place of a later recording; the newest holds another.
  ASSERT_EQ(folder.recordBlock(a, later(10), hour + 2.0 / 24), 0u);
  Block other;
  other.tan = 0x01000099;
  folder.recordBlock(other, hour + 3.0 / 24);
  std::filesystem::resize_file(folder.path() / "CAN-Data" / candbname(hour), 0);
  EXPECT_EQ(blockIn(hour, 0), 1);
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(blockIn(hour + 2.0 / 24, 0, 0), 1);
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(blockIn(hour + 2.0 / 24, 0), 1);
  EXPECT_EQ(count(), 2u);
  EXPECT_EQ(record(1).startTime, later(10));
}

}  // namespace
}  // namespace vyr4
