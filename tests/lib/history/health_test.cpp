// The index rebuild and the health checks of the transport history and of the newest event
// file, including repairs that die between their steps.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "history_fixtures.h"
#include "tests/fixtures/no_disk_space.h"
#include "lib/history/vyr4x_fahrt_db.h"

namespace vyr4 {
namespace {

using namespace history_test;
namespace fs = std::filesystem;

class HealthTest : public ::testing::Test {
 protected:
  HealthTest() : clock(at(2024, 4, 10, 12)), db(clock) {
    db.fahrtdbinit(tmp.dir());
    db.setHealthReport([this](const std::string& line) { said.push_back(line); });
  }
  // Whether the one line said since the last call holds `part` ("" when none was said).
  bool saidOnce(const std::string& part) {
    const std::vector<std::string> lines = std::move(said);
    said.clear();
    if (part.empty()) return lines.empty();
    return lines.size() == 1 && lines[0].find(part) != std::string::npos;
  }

  TransportFields fieldsAt(std::uint32_t n) {
    const std::string bytes = readBytes(tmp.history());
    TransportBytes raw{};
    std::memcpy(raw.data(), bytes.data() + n * 128, 128);
    TransportFields f;
    fromBytes(raw, f);
    return f;
  }
  std::size_t records() { return readBytes(tmp.history()).size() / 128; }
  // The bytes of record `n` of a carrier, with the station and origin a carrier check needs.
  static std::string carried(std::uint32_t n, std::uint32_t tan, std::uint16_t flags,
                             std::uint32_t carrier) {
    TransportFields r = history_test::fieldsAt(n, tan, flags, carrier);
    r.station = 0x0101;
    r.origin = 0x0202;
    return recordBytes(r);
  }
  // Appends transport `tan` of carrier 17 to a history of four records: the TAN of the closing
  // copy behind it (0 when there is none).
  std::uint32_t closedByNextOfCarrier17(std::uint32_t tan) {
    xtransport40 next;
    next.tan = tan;
    next.carrierId = 17;
    next.station = 0x0101;
    next.origin = 0x0202;
    EXPECT_EQ(db.writefahrt(next), 0);
    return records() == 6 ? fieldsAt(5).tan : 0;
  }
  fs::path damaged(const fs::path& file) {
    return file.parent_path() / "damaged" / file.filename();
  }

  TempDir tmp;
  ManualClock clock;
  TVyr4xFahrtDB db;
  std::vector<std::string> said;
};

TEST_F(HealthTest, RebuildClosesOpenTransportsAndClearsTheActiveBit) {
  writeBytes(tmp.history(), recordBytes(0, 0x01000005) +
                                recordBytes(1, 0x02000009, trflag::kActive) +
                                recordBytes(2, 0x01000003));
  db.initTANindex();
  EXPECT_EQ(fieldsAt(1).flags, trflag::kClosed | trflag::kClosedNoArrival);
  EXPECT_EQ(fieldsAt(0).flags, trflag::kClosed);
  EXPECT_EQ(db.getmaxTAN(1), 5u);
  EXPECT_EQ(db.getmaxTAN(2), 9u);
  EXPECT_EQ(db.getTANindex(0x01000003), 2u);
  auto frame = std::make_unique<canmsg40_stuct>();
  frame->setLength(40);
  frame->b[22] = 151;
  frame->b[27] = 1;
  frame->b[30] = 4;  // lower than 5: no change
  db.msg2TAN(*frame);
  EXPECT_EQ(db.getmaxTAN(1), 5u);
  frame->b[30] = 6;
  db.msg2TAN(*frame);
  EXPECT_EQ(db.getmaxTAN(1), 6u);
}

// The caller decides which open records are transports under way that it follows again: they
// stay as they are on file (it sees them with their texts); the others left open are closed
// without arrival, and 0x8000 stays only on the records it follows.
TEST_F(HealthTest, RebuildLeavesTheTransportsUnderWayThatTheCallerFollows) {
  struct Case {
    std::uint16_t flags;
    bool followed;
    std::uint16_t after;
  } cases[] = {
      {0, true, 0},
      {trflag::kActive | trflag::kArrived, true, trflag::kActive | trflag::kArrived},
      {trflag::kActive, false, trflag::kClosed | trflag::kClosedNoArrival},
      {trflag::kActive | trflag::kArrived | trflag::kClosed, true,
       trflag::kArrived | trflag::kClosed},
  };
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    xtransport40 r;
    r.tan = 0x01000001 + i;
    r.flags = cases[i].flags;
    r.text = "text " + std::to_string(i);
    ASSERT_EQ(db.writefahrt(r), 0);
  }
  std::vector<std::string> seen;
  db.initTANindex([&](const xtransport40& r) {
    seen.push_back(r.text);
    return cases[r.recNo].followed;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"text 0", "text 1", "text 2"}));  // the open ones
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(fieldsAt(i).flags, cases[i].after) << i;
    EXPECT_EQ(fieldsAt(i).textLen, 6u) << i;
  }
}

// A start on a full disk: the closes the rebuild cannot write leave those records as they are
// on file, and every record behind them is still indexed and offered to the caller; a rebuild
// once there is room closes them.
TEST_F(HealthTest, RebuildOnAFullDiskIndexesAndFollowsWhatLiesBehindACloseItCannotWrite) {
  // A closing copy (open, not followed), a transport under way of carrier 17, and one whose
  // 0x8000 is to be cleared.
  writeBytes(tmp.history(), recordBytes(0, 0x01000001, trflag::kClosed) +
                                carried(1, 0x01000002, trflag::kMarked, 0xFFFFFFFF) +
                                carried(2, 0x01000003, 0, 17) +
                                recordBytes(3, 0x01000004, trflag::kActive | trflag::kClosed));
  const auto followUnmarked = [](const xtransport40& r) {
    return (r.flags & trflag::kMarked) == 0;
  };
  std::vector<std::uint32_t> offered;
  {
    test::NoDiskSpace full;
    db.initTANindex([&](const xtransport40& r) {
      offered.push_back(r.recNo);
      return followUnmarked(r);
    });
  }
  EXPECT_EQ(offered, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(db.getTANindex(0x01000004), 3u);
  EXPECT_EQ(fieldsAt(1).flags, trflag::kMarked);  // as it was
  EXPECT_EQ(fieldsAt(3).flags, trflag::kActive | trflag::kClosed);
  // The carrier is known: a new transport of it closes the one under way with a copy.
  EXPECT_EQ(closedByNextOfCarrier17(0x01000005), 0x01000003u);
  db.initTANindex(followUnmarked);
  EXPECT_EQ(fieldsAt(1).flags, trflag::kMarked | trflag::kClosed | trflag::kClosedNoArrival);
  EXPECT_EQ(fieldsAt(3).flags, trflag::kClosed);
}

TEST_F(HealthTest, RebuildLeavesTheCarrierTableWithTheLaterRecord) {
  writeBytes(tmp.history(), recordBytes(0, 0) + carried(1, 100, 0, 17) + carried(2, 200, 1, 17) +
                                carried(3, 300, 0, 0xFFFFFFFF));
  db.initTANindex();
  EXPECT_EQ(records(), 4u);
  EXPECT_EQ(fieldsAt(1).flags, 3);
  EXPECT_EQ(fieldsAt(3).flags, 3);
  // A new transport of carrier 17 closes the later one (TAN 200) with a copy.
  EXPECT_EQ(closedByNextOfCarrier17(400), 200u);
}

TEST_F(HealthTest, RebuildStartsFromEmptyIndexes) {
  for (std::uint32_t t = 1; t <= 3; ++t) {
    xtransport40 r;
    r.tan = t;
    ASSERT_EQ(db.writefahrt(r), 0);
  }
  // Another history under the same directory: the ring must not name records of the old one.
  writeBytes(tmp.history(), recordBytes(0, 9, 1));
  db.initTANindex();
  EXPECT_EQ(db.getTANindex(3), 0xFFFFFFFFu);
  xtransport40 r;
  r.tan = 3;
  ASSERT_EQ(db.writefahrt(r), 0);
  EXPECT_EQ(r.prevRec, 1u);
  EXPECT_EQ(fieldsAt(0).nextRec, 0u);

  // Another directory clears the indexes too.
  TempDir other;
  db.fahrtdbinit(other.dir());
  EXPECT_EQ(db.getTANindex(3), 0xFFFFFFFFu);
}

// A text file cut behind some texts (or gone): the records whose chains reach past its end lose
// their texts, the others keep theirs, and texts appended afterwards never show in old records.
TEST_F(HealthTest, TextsPastTheEndOfACutTextFileAreCleared) {
  struct Case {
    const char* what;
    std::int64_t cutAt;           // -1: the text file is removed
    std::vector<bool> keepsText;  // per record
  };
  // Blocks: record 0 at 0 (12 + 10 bytes), record 1 at 22 (12 + 20), record 2 at 54 (12 + 5),
  // record 0's second block at 71 (12 + 6, written when its text grew to 16 bytes).
  const Case cases[] = {
      {"whole", 89, {true, true, true}},
      {"the last block gone", 71, {false, true, true}},
      {"cut inside record 1's block", 40, {false, false, false}},
      {"cut at record 2's block", 54, {false, true, false}},
      {"removed", -1, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TVyr4xFahrtDB store(clock);
    store.fahrtdbinit(dir.dir());
    const std::string texts[] = {std::string(10, 'a'), std::string(20, 'b'), std::string(5, 'c')};
    std::vector<xtransport40> records(3);
    for (int i = 0; i < 3; ++i) {
      records[i].tan = 0x01000001 + i;
      records[i].flags = trflag::kClosed;
      records[i].text = texts[i];
      ASSERT_EQ(store.writefahrt(records[i]), 0);
    }
    records[0].text = std::string(16, 'a');
    ASSERT_EQ(store.editfahrt(records[0]), 0);
    ASSERT_EQ(fs::file_size(dir.texts()), 89u);
    store.closeall();
    if (c.cutAt < 0) {
      fs::remove(dir.texts());
    } else {
      fs::resize_file(dir.texts(), static_cast<std::uintmax_t>(c.cutAt));
    }

    const TransportHistory::CutTexts cut = store.clearTextsPastEnd();
    EXPECT_EQ(cut.result, 0);
    EXPECT_EQ(cut.textSize, std::max<std::int64_t>(c.cutAt, 0));
    EXPECT_EQ(cut.cleared, std::count(c.keepsText.begin(), c.keepsText.end(), false));
    xtransport40 added;
    added.tan = 0x01000009;
    added.text = std::string(40, 'z');
    ASSERT_EQ(store.writefahrt(added), 0);
    for (std::uint32_t n = 0; n < 3; ++n) {
      xtransport40 r;
      ASSERT_EQ(store.readRecord(r, n), 0);
      EXPECT_EQ(r.text, c.keepsText[n] ? records[n].text : "") << n;
      EXPECT_EQ(r.textPos < 0, !c.keepsText[n]) << n;
    }
  }
}

TEST_F(HealthTest, HistoryCheckCases) {
  EXPECT_EQ(db.fahrtdbfilehealth(), 3);  // no file
  writeBytes(tmp.history(), "");
  EXPECT_EQ(db.fahrtdbfilehealth(), 0);

  // Sound: left as it is, indexes built; an open transport stays open for the event scanner,
  // which follows it again, while 0x8000 goes from a closed record.
  writeBytes(tmp.history(),
             recordBytes(0, 4, trflag::kClosed | trflag::kActive) + recordBytes(1, 5, 0));
  EXPECT_EQ(db.fahrtdbfilehealth(), 0);
  EXPECT_EQ(fieldsAt(0).flags, trflag::kClosed);
  EXPECT_EQ(fieldsAt(1).flags, 0);
  EXPECT_FALSE(fs::exists(tmp.path() / "damaged"));
  EXPECT_TRUE(saidOnce(""));

  // Two records and 44 bytes.
  const std::string two = recordBytes(0, 4) + recordBytes(1, 5);
  writeBytes(tmp.history(), two + std::string(44, 'x'));
  EXPECT_EQ(db.fahrtdbfilehealth(), 0);
  EXPECT_EQ(readBytes(tmp.history()), two);
  EXPECT_EQ(readBytes(damaged(tmp.history())).size(), 300u);
  EXPECT_FALSE(fs::exists(tmp.path() / "JobHist40_new.kvd"));
  EXPECT_TRUE(saidOnce(tmp.history().string() + " was damaged (300 bytes): 2 records are kept; "
                                                "the 44 bytes behind them are dropped"));

  // 100 bytes: kept in damaged (as the second copy there), no history left.
  writeBytes(tmp.history(), std::string(100, 'y'));
  EXPECT_EQ(db.fahrtdbfilehealth(), 0);
  EXPECT_FALSE(fs::exists(tmp.history()));
  EXPECT_EQ(readBytes(tmp.path() / "damaged" / "JobHist40.kvd.1"), std::string(100, 'y'));
  EXPECT_TRUE(saidOnce(tmp.history().string() +
                       " was damaged (100 bytes, no whole record) and is set aside in " +
                       (tmp.path() / "damaged").string()));
}

TEST_F(HealthTest, RepairKeepsPositionsWithPlaceholders) {
  std::string bytes;
  for (std::uint32_t n = 0; n < 8; ++n) bytes += recordBytes(n, 100 + n);
  bytes[5 * 128 + 1] = static_cast<char>(bytes[5 * 128 + 1] ^ 0x0F);  // record 5: checksum
  bytes[6 * 128] = 2;                                                 // record 6: state
  TransportFields wrongNo;
  wrongNo.recNo = 7;
  wrongNo.prevRec = 2;
  wrongNo.tan = 102;
  wrongNo.flags = 1;
  wrongNo.textPos = 12;
  wrongNo.checksum = calctrchecksum(wrongNo);
  bytes.replace(2 * 128, 128, bytesOf(toBytes(wrongNo)));
  writeBytes(tmp.history(), bytes + "torn");
  writeBytes(tmp.texts(), "untouched");

  EXPECT_EQ(db.fahrtdbfilehealth(), 0);
  ASSERT_EQ(records(), 8u);
  EXPECT_EQ(readBytes(tmp.history()).size(), 8u * 128);
  for (std::uint32_t n = 0; n < 8; ++n) EXPECT_EQ(fieldsAt(n).recNo, n);
  EXPECT_EQ(fieldsAt(2).textPos, 12);  // copied as it was but for its number
  EXPECT_EQ(fieldsAt(2).prevRec, 2u);
  EXPECT_EQ(bytesOf(placeholderRecord(5)), readBytes(tmp.history()).substr(5 * 128, 128));
  EXPECT_EQ(bytesOf(placeholderRecord(6)), readBytes(tmp.history()).substr(6 * 128, 128));
  EXPECT_EQ(fieldsAt(7).tan, 107u);
  EXPECT_EQ(readBytes(tmp.texts()), "untouched");
  EXPECT_EQ(readBytes(damaged(tmp.history())), bytes + "torn");
  // The repaired file is sound and reads on through the placeholders.
  EXPECT_EQ(db.fahrtdbfilehealth(), 0);
  xtransport40 r;
  ASSERT_EQ(db.readfahrt(r, trread::kLast, 0), 0);
  EXPECT_EQ(r.recNo, 7u);
}

// A disk still full after a power cut leaves no room for the repaired copy: a torn tail behind
// sound records is cut in place, so the history is written again at once; a damaged record in
// the middle waits for the repair with room, untouched.
TEST_F(HealthTest, ATornTailIsCutInPlaceWhenTheDiskHasNoRoomForTheRepair) {
  const std::string sound = recordBytes(0, 0x01000005) + recordBytes(1, 0x01000006);
  writeBytes(tmp.history(), sound + "torn");
  {
    test::NoDiskSpace full;
    EXPECT_EQ(db.fahrtdbfilehealth(), 0);
    EXPECT_TRUE(saidOnce("torn record at the end), cut in place"));
    EXPECT_EQ(readBytes(tmp.history()), sound);
  }
  xtransport40 next{};
  next.tan = 0x01000007;
  EXPECT_EQ(db.writefahrt(next), 0);
  EXPECT_EQ(next.recNo, 2u);

  std::string broken = sound + recordBytes(2, 0x01000007);
  broken[1 * 128 + 1] = static_cast<char>(broken[1 * 128 + 1] ^ 0x0F);
  writeBytes(tmp.history(), broken + "torn");
  db.closeall();
  test::NoDiskSpace full;
  EXPECT_EQ(db.fahrtdbfilehealth(), 5);
  EXPECT_TRUE(saidOnce("cannot be repaired"));
  EXPECT_EQ(readBytes(tmp.history()), broken + "torn");
}

// A power cut that lost the rename of an earlier repair brings back the file it repaired: its
// zeros at the end, and the record they began inside. With the disk still full, what stands
// behind the last sound record is cut in place when no sound record follows it, so that no
// damaged or all-zero record stays in front of the records appended behind it.
TEST_F(HealthTest, WithoutRoomDamagedAndZeroRecordsAtTheEndAreCutInPlace) {
  const std::string sound = recordBytes(0, 0x01000005) + recordBytes(1, 0x01000006);
  const std::string zero(128, '\0');
  std::string partlyZero = recordBytes(2, 0x01000007);
  std::fill(partlyZero.begin() + 93, partlyZero.end(), '\0');
  partlyZero[1] = static_cast<char>(partlyZero[1] ^ 0x5A);  // zeros its checksum does not fit
  struct Case {
    const char* name;
    std::string input;
    const char* said;
  };
  const Case cases[] = {
      {"zeros", sound + zero + zero, "the 256 bytes behind them are dropped (records of zeros"},
      {"a record zeroed from inside on", sound + partlyZero + zero + zero + "torn",
       "the 388 bytes behind them are dropped (damaged records"},
  };
  for (const Case& c : cases) {
    writeBytes(tmp.history(), c.input);
    db.closeall();
    {
      test::NoDiskSpace full;
      EXPECT_EQ(db.fahrtdbfilehealth(), 0) << c.name;
      EXPECT_TRUE(saidOnce(c.said)) << c.name;
      EXPECT_EQ(readBytes(tmp.history()), sound) << c.name;
    }
    xtransport40 next{};
    next.tan = 0x01000007;
    EXPECT_EQ(db.writefahrt(next), 0) << c.name;
    EXPECT_EQ(next.recNo, 2u) << c.name;
  }
}

// All-zero records (a crash's leftover) are never transports: a run of them at the end is cut
// like a torn tail, one in the middle becomes a placeholder; the original goes to damaged.
TEST_F(HealthTest, ZeroRecordsAreCutAtTheEndAndPlaceholdersInTheMiddle) {
  const std::string zero(128, '\0');
  const std::string two = recordBytes(0, 4) + recordBytes(1, 5, 0);
  struct Case {
    const char* name;
    std::string input;
    std::string repaired;
    const char* said;  // what the repair says it kept and dropped
  };
  const Case cases[] = {
      {"zero tail", two + zero + zero + zero + std::string(30, '\0'), two,
       "(670 bytes): 2 records are kept; the 414 bytes behind them are dropped"},
      {"zero in the middle", two + zero + recordBytes(3, 7),
       two + bytesOf(placeholderRecord(2)) + recordBytes(3, 7),
       "(512 bytes): 4 records are kept, 1 of them unreadable and kept as empty placeholders; "
       "the 0 bytes"},
      {"only zeros", zero + zero, "", "(256 bytes): 0 records are kept; the 256 bytes"},
  };
  for (const Case& c : cases) {
    fs::remove_all(tmp.path() / "damaged");
    writeBytes(tmp.history(), c.input);
    EXPECT_EQ(db.fahrtdbfilehealth(), 0) << c.name;
    EXPECT_TRUE(saidOnce(c.said)) << c.name;
    EXPECT_EQ(readBytes(damaged(tmp.history())), c.input) << c.name;
    db.initTANindex();
    std::string expected = c.repaired;
    if (expected.size() >= 256) expected.replace(128, 128, recordBytes(1, 5, 3));  // closed
    EXPECT_EQ(readBytes(tmp.history()), expected) << c.name;
    xtransport40 r;
    if (expected.empty()) {
      EXPECT_EQ(db.readfahrt(r, trread::kLast, 0), 2) << c.name;
    }
  }
  // Read as it stands, a zero record is damaged.
  writeBytes(tmp.history(), two + zero);
  xtransport40 r;
  EXPECT_EQ(db.readfahrt(r, trread::kLast, 0), 6);
}

// The rebuild steps over a damaged record in the middle: the records behind it are indexed
// and closed all the same, the damaged one is not touched.
TEST_F(HealthTest, RebuildStepsOverADamagedRecord) {
  std::string bytes;
  for (std::uint32_t n = 0; n < 6; ++n) bytes += recordBytes(n, 100 + n, n == 4 ? 0 : 1);
  bytes[2 * 128 + 1] = static_cast<char>(bytes[2 * 128 + 1] ^ 0x0F);  // record 2: checksum
  bytes.replace(3 * 128, 128, std::string(128, '\0'));                // record 3: zeros
  writeBytes(tmp.history(), bytes);
  db.initTANindex();
  EXPECT_EQ(db.getTANindex(105), 5u);
  EXPECT_EQ(db.getTANindex(102), 0xFFFFFFFFu);
  EXPECT_EQ(db.getmaxTAN(0), 105u);
  EXPECT_EQ(fieldsAt(4).flags, trflag::kClosed | trflag::kClosedNoArrival);
  EXPECT_EQ(readBytes(tmp.history()).substr(2 * 128, 256), bytes.substr(2 * 128, 256));
  // A new record of TAN 105 joins the chain behind record 5.
  xtransport40 next;
  next.tan = 105;
  ASSERT_EQ(db.writefahrt(next), 0);
  EXPECT_EQ(next.prevRec, 5u);
  EXPECT_EQ(fieldsAt(5).nextRec, 6u);
}

TEST_F(HealthTest, EventCheckCases) {
  EXPECT_EQ(db.eventfilehealth(), 5);  // no folder
  fs::create_directories(tmp.path() / "Event-Data");
  EXPECT_EQ(db.eventfilehealth(), 5);  // no file
  const fs::path april = tmp.events("Vyr20Events202404.kvd");
  std::string four;
  for (std::uint32_t v = 1; v <= 4; ++v) four += eventBytes(event(1, 2, v, at(2024, 4, 2)));
  writeBytes(tmp.events("Vyr20Events202403.kvd"), "older file, never checked");

  writeBytes(april, "");
  EXPECT_EQ(db.eventfilehealth(), 0);
  writeBytes(april, four);
  EXPECT_EQ(db.eventfilehealth(), 0);
  EXPECT_FALSE(fs::exists(april.parent_path() / "damaged"));

  EXPECT_TRUE(saidOnce(""));

  writeBytes(april, four + "tail");  // 100 bytes
  EXPECT_EQ(db.eventfilehealth(), 0);
  EXPECT_EQ(readBytes(april), four);
  EXPECT_EQ(readBytes(damaged(april)), four + "tail");
  EXPECT_FALSE(fs::exists(tmp.events("Vyr20Events202404_new.kvd")));
  EXPECT_TRUE(saidOnce(april.string() + " was damaged (100 bytes): the first 4 events are kept; "
                                        "the 4 bytes behind them are dropped"));

  // A damaged record in the middle stays; a damaged end goes.
  std::string bad = eventBytes(event(1, 2, 9, at(2024, 4, 2)));
  bad[3] = static_cast<char>(bad[3] ^ 1);
  writeBytes(april, four + bad + four + bad + bad);
  EXPECT_EQ(db.eventfilehealth(), 0);
  EXPECT_EQ(readBytes(april), four + bad + four);
  EXPECT_TRUE(
      saidOnce("(264 bytes): the first 9 events are kept; the 48 bytes behind them are "
               "dropped (about 2 events)"));

  writeBytes(april, std::string(10, 'z'));
  EXPECT_EQ(db.eventfilehealth(), 0);
  EXPECT_FALSE(fs::exists(april));
  EXPECT_TRUE(saidOnce("(10 bytes, no whole record) and is set aside in"));
  EXPECT_EQ(readBytes(april.parent_path() / "damaged" / "Vyr20Events202404.kvd.2"),
            std::string(10, 'z'));
}

// A repair that dies between its steps leaves the original or the repaired file in place.
TEST_F(HealthTest, KilledRepairLeavesOriginalOrRepair) {
  const std::string original = recordBytes(0, 4) + recordBytes(1, 5) + "torn";
  const std::string repaired = recordBytes(0, 4) + recordBytes(1, 5);
  for (ReplaceStep step :
       {ReplaceStep::KeepOriginal, ReplaceStep::Rename, ReplaceStep::SyncFolder}) {
    fs::remove_all(tmp.path() / "damaged");
    writeBytes(tmp.history(), original);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TVyr4xFahrtDB inChild;
      inChild.fahrtdbinit(tmp.dir());
      inChild.setRepairObserver([step](ReplaceStep now) {
        if (now == step) ::_exit(0);
      });
      inChild.fahrtdbfilehealth();
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << static_cast<int>(step);
    const std::string now = readBytes(tmp.history());
    EXPECT_TRUE(now == original || now == repaired) << static_cast<int>(step);
    if (step == ReplaceStep::SyncFolder) {
      EXPECT_EQ(now, repaired);
    }
    if (step == ReplaceStep::KeepOriginal) {
      EXPECT_EQ(now, original);
    }
    // The next check completes the work.
    TVyr4xFahrtDB after;
    after.fahrtdbinit(tmp.dir());
    EXPECT_EQ(after.fahrtdbfilehealth(), 0);
    EXPECT_EQ(readBytes(tmp.history()), repaired);
  }
}

}  // namespace
}  // namespace vyr4
