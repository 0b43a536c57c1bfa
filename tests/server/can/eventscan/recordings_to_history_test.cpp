// End to end on one customer folder: recorded frames -> the real CAN scanner -> device events
// -> the event scanner -> the transport history; then both threads are ended and started
// again, and nothing is appended twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>

#include "eventscan_fixtures.h"
#include "lib/can/recording_format.h"
#include "lib/text/convert.h"
#include "server/can/canscan/vyr4_ovano_canscan.h"
#include "server/can/eventscan/vyr4_ovano_eventscan.h"
#include "tests/fixtures/hub_test_client.h"

namespace vyr4 {
namespace {

using namespace eventscan_test;

const double kT = later(0);
// A frame with command, address A, header byte 16 and data from byte 26.
std::unique_ptr<canmsg40_stuct> frame(double time, std::uint8_t command, std::uint16_t a,
                                      std::vector<std::uint8_t> data, std::uint8_t b16 = 0) {
  auto f = std::make_unique<canmsg40_stuct>();
  f->setLength(static_cast<std::uint16_t>(26 + std::max<std::size_t>(data.size(), 4)));
  f->setRxtime(time);
  f->setAddr1(a);
  f->setCommand(command);
  f->b[16] = b16;
  for (std::size_t i = 0; i < data.size(); ++i) f->b[26 + i] = data[i];
  f->setChecksum(calccanchecksum(*f));
  return f;
}

std::vector<std::uint8_t> tanBytes(std::uint32_t tan) {
  return {static_cast<std::uint8_t>(tan >> 24), static_cast<std::uint8_t>(tan >> 16),
          static_cast<std::uint8_t>(tan >> 8), static_cast<std::uint8_t>(tan)};
}

// The CAN scanner and the event scanner on one folder. Armed at once, or as the main window's
// start-up does it: both started idle, the file-health run to its end, then both armed.
class Pair {
 public:
  enum class Start { ArmAtOnce, AfterFileHealth };
  using Log = std::function<void(const std::u16string&)>;
  explicit Pair(const Folder& folder, Start start = Start::ArmAtOnce, Log log = {}) {
    props_.CustomerDir = utf2uni(folder.dir());
    props_.CustomerSel = 1;
    const auto source = [this] {
      std::lock_guard guard(mutex_);
      return props_;
    };
    if (!log) log = [](const std::u16string&) {};
    can_ = std::make_unique<TVyr4OvanoCANscan>(source, systemClock(), std::move(log));
    events_ = std::make_unique<TVyr4OvanoEventScan>(source);
    can_->setScanObserver([this](const ScanEngine::Step& step) {
      if (step.pauseMs == ScanEngine::kCaughtUpPauseMs) canCaughtUp_.store(true);
    });
    events_->setTurnObserver([this](const EventScanEngine::Turn& turn) {
      const bool after = canCaughtUp_.load();
      idleTurns_.store(turn.events == 0 && after ? idleTurns_.load() + 1 : 0);
    });
    can_->Start();
    events_->Start();
    if (start == Start::AfterFileHealth) {
      can_->RequestFileHealth();
      EXPECT_TRUE(hubtest::WaitFor([this] { return can_->GetFileHealthStep() == 0; }));
    }
    EXPECT_EQ(can_->Init(), 0);
    EXPECT_EQ(events_->Init(), 0);
  }
  // Both scanners have followed everything there is: the CAN scanner caught up with the
  // recordings, and after that the event scanner turned three times without an event.
  bool settled() {
    return hubtest::WaitFor([this] { return idleTurns_.load() >= 3; });
  }

 private:
  std::mutex mutex_;
  OvanoProperties props_;
  std::atomic<bool> canCaughtUp_{false};
  std::atomic<int> idleTurns_{0};
  std::unique_ptr<TVyr4OvanoCANscan> can_;
  std::unique_ptr<TVyr4OvanoEventScan> events_;
};

bool waitFor(const std::function<bool()>& condition) {
  return hubtest::WaitFor(condition);
}

TEST(RecordingsToHistory, TransportsStartMoveAndEnd) {
  Folder folder;
  const std::uint32_t t1 = 0x01000011;
  const std::uint32_t t2 = 0x01000012;
  const std::uint32_t t3 = 0x01000013;
  const std::string tag("\x01\x02\x03\x04\x05\x06", 6);
  folder.recordFrame(*frame(later(0), 81, 0x0301, {}));  // no transport's
  std::vector<std::uint8_t> end{0, 16};
  for (std::uint8_t b : tanBytes(t3)) end.push_back(b);
  // Code 23 for a new TAN first: record 0 (whose tags are never watched) is not a block's.
  folder.recordFrame(*frame(later(0), 29, 0x0302, end));
  Block b1;
  b1.tan = t1;
  b1.text = std::string("\x0A\x30P\x06", 4) + tag;
  folder.recordBlock(b1, later(1));
  Block b2;
  b2.tan = t2;
  b2.device = 7;
  folder.recordBlock(b2, later(2));
  folder.recordFrame(*frame(later(3), 165, 0x0301, tanBytes(t1), 1));  // arrival of t1
  folder.recordTag(tag, later(4));                                     // t1's tag read
  folder.recordFrame(*frame(later(6), 71, 0x0300, {5}));               // zone 3: 0 -> 5 closes t2

  TVyr4xFahrtDB reader;
  reader.fahrtdbinit(folder.dir());
  {
    Pair pair(folder);
    ASSERT_TRUE(waitFor([&] {
      if (recordCount(folder) != 3) return false;
      xtransport40 r;
      return reader.readfahrt(r, trread::kAt, 2) == 0 && (r.flags & trflag::kClosed) != 0;
    }));
  }
  reader.closeall();
  const xtransport40 r3 = recordAt(reader, 0);
  const xtransport40 r1 = recordAt(reader, 1);
  const xtransport40 r2 = recordAt(reader, 2);
  EXPECT_EQ(r1.tan, t1);
  EXPECT_EQ(r1.flags, trflag::kArrived | trflag::kIdentified | trflag::kClosed);
  EXPECT_EQ(r1.carrierId, 0x02030405u);
  EXPECT_EQ(r1.carrierId2, 0x02030405u);
  EXPECT_EQ(r1.text, std::string("\x0A\x30P\x06", 4) + tag);
  EXPECT_EQ(r1.startTime, later(1));
  EXPECT_EQ(r2.tan, t2);
  EXPECT_EQ(r2.flags, trflag::kClosed | trflag::kClosedNoArrival);
  EXPECT_EQ(r2.station, 0x0307);
  EXPECT_EQ(r3.tan, t3);
  EXPECT_EQ(r3.flags, trflag::kClosed | trflag::kEnded23);
  EXPECT_EQ(r3.station, 0x0302);

  // Both threads again: nothing twice; new frames go on where the history stopped.
  Block b4;
  b4.tan = 0x01000014;
  folder.recordBlock(b4, later(7));
  {
    Pair pair(folder);
    ASSERT_TRUE(waitFor([&] { return recordCount(folder) == 4; }));
    Block b5;
    b5.tan = 0x01000015;
    folder.recordBlock(b5, later(8));
    ASSERT_TRUE(waitFor([&] { return recordCount(folder) == 5; }));
  }
  EXPECT_TRUE(historySound(folder));
  EXPECT_EQ(recordAt(reader, 3).tan, 0x01000014u);
  EXPECT_EQ(recordAt(reader, 4).tan, 0x01000015u);
}

// An event file named after a month the clock has not reached (one valid event in it) would hold
// the event scanner, which crosses into it by name, and give the CAN scanner a resume point
// that is no recording's: the start-up sets it aside and says so, and the transports recorded
// go on into the history.
TEST(RecordingsToHistory, ALaterMonthsEventFileIsSetAsideAtStart) {
  namespace fs = std::filesystem;
  Folder folder;
  folder.recordFrame(*frame(later(0), 81, 0x0301, {}));
  Block b1;
  b1.tan = 0x01000011;
  folder.recordBlock(b1, later(1));
  {
    Pair pair(folder);
    ASSERT_TRUE(pair.settled());
  }
  ASSERT_EQ(recordCount(folder), 1u);
  const fs::path stray = folder.path() / "Event-Data" / "Vyr20Events209901.kvd";
  {
    TVyr4xFahrtDB writer;
    writer.fahrtdbinit(folder.dir());
    vyr4xevent_struct end = event(23, 0x0301, 0x01000019, 0, 40, at(2099, 1, 5, 10));
    end.checksum = writer.calcchecksum(end);
    const EventBytes bytes = toBytes(end);
    std::ofstream(stray, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  Block b2;
  b2.tan = 0x01000012;
  folder.recordBlock(b2, later(2));
  std::mutex mutex;
  std::vector<std::u16string> lines;
  Block b3;
  b3.tan = 0x01000013;
  {
    Pair pair(folder, Pair::Start::AfterFileHealth, [&](const std::u16string& line) {
      std::lock_guard guard(mutex);
      lines.push_back(line);
    });
    ASSERT_TRUE(pair.settled());
    folder.recordBlock(b3, later(3));
    ASSERT_TRUE(waitFor([&] { return recordCount(folder) == 3; }));
  }
  TVyr4xFahrtDB reader;
  reader.fahrtdbinit(folder.dir());
  EXPECT_EQ(recordAt(reader, 1).tan, b2.tan);
  EXPECT_EQ(recordAt(reader, 2).tan, b3.tan);
  EXPECT_FALSE(fs::exists(stray));
  EXPECT_TRUE(fs::exists(folder.path() / "Event-Data" / "damaged" / stray.filename()));
  std::lock_guard guard(mutex);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], u"CAN-Scan Filehealth: " + utf2uni(stray.string()) +
                          u" is named after a later month than the clock's and the newest "
                          u"recording's; set aside in the folder damaged with its 1 events");
}

// A text file cut behind some transports' texts: the start-up clears the texts that point
// past its end and says so, so the texts of the transports recorded afterwards never show
// in older records.
TEST(RecordingsToHistory, TextsPastTheEndOfACutTextFileAreClearedAtStart) {
  namespace fs = std::filesystem;
  Folder folder;
  folder.recordFrame(*frame(later(0), 81, 0x0301, {}));
  const auto transport = [&](int i) {
    Block b;
    b.tan = 0x01000011 + static_cast<std::uint32_t>(i);
    b.text = std::string(10, static_cast<char>('a' + i));  // one block of 22 bytes each
    folder.recordBlock(b, later(1 + i));
  };
  for (int i = 0; i < 4; ++i) transport(i);
  {
    Pair pair(folder);
    ASSERT_TRUE(pair.settled());
  }
  ASSERT_EQ(recordCount(folder), 4u);
  const fs::path texts = folder.path() / "JobHistExt40.kvd";
  ASSERT_EQ(fs::file_size(texts), 88u);
  fs::resize_file(texts, 44);  // behind the second text: where the third began
  for (int i = 4; i < 6; ++i) transport(i);
  std::mutex mutex;
  std::vector<std::u16string> lines;
  {
    Pair pair(folder, Pair::Start::AfterFileHealth, [&](const std::u16string& line) {
      std::lock_guard guard(mutex);
      lines.push_back(line);
    });
    ASSERT_TRUE(waitFor([&] { return recordCount(folder) == 6; }));
    ASSERT_TRUE(pair.settled());
  }
  TVyr4xFahrtDB reader;
  reader.fahrtdbinit(folder.dir());
  for (std::uint32_t n = 0; n < 6; ++n) {
    const bool cleared = n == 2 || n == 3;
    const std::string own(10, static_cast<char>('a' + n));
    EXPECT_EQ(recordAt(reader, n).text, cleared ? "" : own) << n;
  }
  std::lock_guard guard(mutex);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], u"CAN-Scan Filehealth: " + utf2uni(folder.dir()) +
                          u"JobHistExt40.kvd ends at byte 44, before the texts of 2 transport "
                          u"records: their texts were cleared");
}

std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The first start-up on damaged files: the file-health run ends before either scanner starts,
// so the repairs see the files as they were, and the scanners go on from the repaired files
// without making a transport twice.
TEST(RecordingsToHistory, DamagedFilesAtStartUp) {
  namespace fs = std::filesystem;
  const std::uint32_t t1 = 0x01000011;
  const std::uint32_t t2 = 0x01000012;
  const std::uint32_t t3 = 0x01000013;
  // Damages one file of the folder; the file's path.
  using Damage = std::function<fs::path(const Folder&)>;
  const auto history = [](const Folder& f) { return f.path() / "JobHist40.kvd"; };
  const auto events = [](const Folder& f) {
    return f.path() / "Event-Data" / "Vyr20Events202403.kvd";
  };
  const auto flip = [](const fs::path& file, std::size_t at) {
    std::string bytes = readBytes(file);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    writeBytes(file, bytes);
    return file;
  };
  struct Case {
    const char* name;
    Damage damage;
    std::uint32_t records;  // after the start-up
  };
  const Case cases[] = {
      {"torn history tail",
       [&](const Folder& f) {
         writeBytes(history(f), readBytes(history(f)) + "torn");
         return history(f);
       },
       3},
      // The lost record's transport is made again from its event.
      {"bad last history record", [&](const Folder& f) { return flip(history(f), 2 * 128 + 90); },
       4},
      {"bad middle history record", [&](const Folder& f) { return flip(history(f), 128 + 90); }, 3},
      {"history with a zero tail",
       [&](const Folder& f) {
         writeBytes(history(f), readBytes(history(f)) + std::string(3 * 128 + 20, '\0'));
         return history(f);
       },
       3},
      {"bad last event",
       [&](const Folder& f) { return flip(events(f), fs::file_size(events(f)) - 10); }, 3},
      {"too short event file",
       [&](const Folder& f) {
         writeBytes(events(f), readBytes(events(f)).substr(0, 10));
         return events(f);
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    folder.recordFrame(*frame(later(0), 81, 0x0301, {}));
    std::vector<std::uint8_t> end{0, 16};
    for (std::uint8_t b : tanBytes(t3)) end.push_back(b);
    folder.recordFrame(*frame(later(0), 29, 0x0302, end));
    Block b1;
    b1.tan = t1;
    folder.recordBlock(b1, later(1));
    Block b2;
    b2.tan = t2;
    b2.device = 7;
    folder.recordBlock(b2, later(2));
    folder.recordFrame(*frame(later(6), 71, 0x0300, {5}));  // zone 3: 0 -> 5 closes t1, t2
    {
      Pair pair(folder);
      ASSERT_TRUE(pair.settled());
    }
    ASSERT_EQ(recordCount(folder), 3u);
    const std::string record0 = readBytes(history(folder)).substr(0, 128);

    const fs::path damaged = c.damage(folder);
    const std::string input = readBytes(damaged);
    {
      Pair pair(folder, Pair::Start::AfterFileHealth);
      ASSERT_TRUE(pair.settled());
    }
    EXPECT_EQ(readBytes(damaged.parent_path() / "damaged" / damaged.filename()), input);
    EXPECT_EQ(readBytes(history(folder)).substr(0, 128), record0);
    EXPECT_TRUE(historySound(folder));
    EXPECT_EQ(recordCount(folder), c.records);
    TVyr4xFahrtDB reader;
    reader.fahrtdbinit(folder.dir());
    std::multiset<std::uint32_t> tans;
    for (std::uint32_t n = 0; n < recordCount(folder); ++n) {
      xtransport40 r;
      if (reader.readfahrt(r, trread::kAt, n) == 0 && (r.flags & trflag::kMarked) == 0) {
        tans.insert(r.tan);
        EXPECT_NE(r.flags & trflag::kClosed, 0) << n;
      }
    }
    for (std::uint32_t tan : tans) EXPECT_EQ(tans.count(tan), 1u) << std::hex << tan;
    EXPECT_EQ(tans.count(t3), 1u);
  }
}

// The TANs of the history's records in record order.
std::vector<std::uint32_t> tansInHistory(const Folder& folder) {
  TVyr4xFahrtDB reader;
  reader.fahrtdbinit(folder.dir());
  std::vector<std::uint32_t> tans;
  for (std::uint32_t n = 0; n < recordCount(folder); ++n) {
    xtransport40 r;
    if (reader.readfahrt(r, trread::kAt, n) == 0) tans.push_back(r.tan);
  }
  return tans;
}

// Three transports' blocks from the minute after `time`, 20 minutes apart, their TANs numbered on
// from those in `tans`.
void recordThreeBlocks(const Folder& folder, double time, std::vector<std::uint32_t>& tans) {
  for (int i = 0; i < 3; ++i) {
    Block block;
    block.tan = 0x01000100u + static_cast<std::uint32_t>(tans.size());
    block.device = static_cast<std::uint8_t>(4 + i);
    folder.recordBlock(block, time + (1 + 20 * i) / 1440.0);
    tans.push_back(block.tan);
  }
}

// A power cut that leaves an event file with no whole event (emptied, or torn to less than one
// event), the site's first month's or a later one's, while the next month's file keeps its
// events, with or without the history's tail: the start finds the gap, and every transport
// recorded reaches the history once. So too where that file is the first or the only one left
// after the month before's file was removed by age, its recordings kept, and the history's tail
// was cut back into that month.
TEST(RecordingsToHistory, AnEventFileWithoutAWholeEventIsDerivedAgain) {
  namespace fs = std::filesystem;
  // Three transports in each of January, February and March.
  const double months[] = {at(2024, 1, 31, 22), at(2024, 2, 1, 9), at(2024, 3, 1, 9)};
  const std::string names[] = {"Vyr20Events202401.kvd", "Vyr20Events202402.kvd",
                               "Vyr20Events202403.kvd"};
  struct Case {
    const char* what;
    int month;                  // the event file left without a whole event
    std::size_t keep;           // its bytes left
    std::uint32_t recordsKept;  // the history's records left (9: its tail not cut)
    // The site's first recording (of a transport before the others) removed by age: the oldest
    // left starts with a transport's block.
    bool firstRemoved = false;
    // The event files of the months before `month` removed by age, their recordings kept.
    bool earlierFilesRemoved = false;
    int monthsRecorded = 3;
  };
  const Case cases[] = {
      {"first file emptied, history tail cut, the first recording removed", 0, 0, 1, true},
      {"first file emptied, history tail cut", 0, 0, 1},
      {"first file emptied, history whole", 0, 0, 9},
      {"first file torn to 10 bytes, history tail cut", 0, 10, 1},
      {"first file torn to 10 bytes, history whole", 0, 10, 9},
      {"middle month emptied, history tail cut", 1, 0, 4},
      {"middle month emptied, history whole", 1, 0, 9},
      {"January's file removed, February's the first, emptied, history tail cut into January", 1,
       0, 1, false, true},
      {"January's file removed, February's the only one, emptied, history tail cut into January",
       1, 0, 1, false, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    const double first = c.firstRemoved ? at(2024, 1, 30, 10) : months[0];
    folder.recordFrame(*frame(first, 81, 0x0301, {}));  // no transport's
    std::vector<std::uint32_t> tans;
    if (c.firstRemoved) {
      Block block;
      block.tan = 0x010000FFu;
      folder.recordBlock(block, first + 1 / 1440.0);
      tans.push_back(block.tan);
    }
    for (int m = 0; m < c.monthsRecorded; ++m) recordThreeBlocks(folder, months[m], tans);
    {
      Pair pair(folder);
      ASSERT_TRUE(pair.settled());
    }
    ASSERT_EQ(recordCount(folder), tans.size());
    const fs::path cut = folder.path() / "Event-Data" / names[c.month];
    ASSERT_GE(fs::file_size(cut), 3 * kEventSize);
    fs::resize_file(cut, c.keep);
    fs::resize_file(folder.path() / "JobHist40.kvd", c.recordsKept * 128);
    if (c.firstRemoved) fs::remove(folder.path() / "CAN-Data" / candbname(first));
    for (int m = 0; c.earlierFilesRemoved && m < c.month; ++m) {
      ASSERT_TRUE(fs::remove(folder.path() / "Event-Data" / names[m]));
    }
    {
      Pair pair(folder, Pair::Start::AfterFileHealth);
      ASSERT_TRUE(pair.settled());
    }
    EXPECT_TRUE(historySound(folder));
    const std::vector<std::uint32_t> found = tansInHistory(folder);
    EXPECT_EQ(found, tans);  // each once, in the order recorded
  }
}

// The same with the recordings of the emptied month gone too: what they gave cannot be derived
// again, which the start says once with the span; the other months' transports stay once.
TEST(RecordingsToHistory, AnEventFileWithoutAWholeEventWhoseRecordingsAreGoneIsSaidOnce) {
  namespace fs = std::filesystem;
  Folder folder;
  const double january = at(2024, 1, 31, 22);
  const double february = at(2024, 2, 1, 9);
  folder.recordFrame(*frame(january, 81, 0x0301, {}));
  std::vector<std::uint32_t> tans;
  for (const double month : {january, february}) recordThreeBlocks(folder, month, tans);
  {
    Pair pair(folder);
    ASSERT_TRUE(pair.settled());
  }
  ASSERT_EQ(recordCount(folder), 6u);
  const fs::path emptied = folder.path() / "Event-Data" / "Vyr20Events202401.kvd";
  fs::resize_file(emptied, 0);
  fs::remove(folder.path() / "CAN-Data" / "Vyr3xCAN2024013122.CAN3");
  fs::resize_file(folder.path() / "JobHist40.kvd", 128);
  std::mutex mutex;
  std::vector<std::u16string> lines;
  const auto log = [&](const std::u16string& line) {
    std::lock_guard guard(mutex);
    if (line.find(u"no whole event") != std::u16string::npos) lines.push_back(line);
  };
  for (int start = 0; start < 2; ++start) {
    Pair pair(folder, Pair::Start::AfterFileHealth, log);
    ASSERT_TRUE(pair.settled());
  }
  const std::vector<std::uint32_t> found = tansInHistory(folder);
  EXPECT_EQ(found, (std::vector<std::uint32_t>{tans[0], tans[3], tans[4], tans[5]}));
  std::lock_guard guard(mutex);
  ASSERT_EQ(lines.size(), 1u);
  // January 1st 00:00 to the first February event: 754 hours, one of them recorded.
  EXPECT_EQ(lines[0], u"CAN-Scan Filehealth: " + utf2uni(emptied.string()) +
                          u" held no whole event, and no recording is left of 753 of the hours "
                          u"from 2024-01-01 00:00:00 to 2024-02-01 09:01:00: the events of those "
                          u"hours cannot be derived again; set aside in the folder damaged");
}

// The site's first month's file emptied where the next file holds that month's events too (the
// writer kept to the newest file while they were derived again): the join is whole, and the site
// recorded nothing before its first hour. That month's recordings are left, so the file is no
// loss and stays: when a later cut empties the next file and the history too, the scan derives
// again from that month's first recording, and each transport reaches the history once.
TEST(RecordingsToHistory, AnEmptiedFirstFileWhoseMonthIsRecordedIsNotGivenUp) {
  namespace fs = std::filesystem;
  Folder folder;
  std::vector<std::uint32_t> tans;
  for (const double month : {at(2024, 1, 31, 22), at(2024, 2, 1, 9)}) {
    recordThreeBlocks(folder, month, tans);
  }
  {
    Pair pair(folder);
    ASSERT_TRUE(pair.settled());
  }
  ASSERT_EQ(recordCount(folder), 6u);
  const fs::path events = folder.path() / "Event-Data";
  const auto bytesOf = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string both =
      bytesOf(events / "Vyr20Events202401.kvd") + bytesOf(events / "Vyr20Events202402.kvd");
  fs::resize_file(events / "Vyr20Events202401.kvd", 0);
  std::ofstream(events / "Vyr20Events202402.kvd", std::ios::binary | std::ios::trunc) << both;
  std::mutex mutex;
  std::vector<std::u16string> lines;
  const auto log = [&](const std::u16string& line) {
    std::lock_guard guard(mutex);
    if (line.find(u"no whole event") != std::u16string::npos) lines.push_back(line);
  };
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "the first file emptied" : "then the next one, and the history");
    fs::resize_file(folder.path() / "JobHist40.kvd", 0);
    if (start == 1) fs::resize_file(events / "Vyr20Events202402.kvd", 0);
    {
      Pair pair(folder, Pair::Start::AfterFileHealth, log);
      ASSERT_TRUE(pair.settled());
    }
    EXPECT_TRUE(historySound(folder));
    EXPECT_EQ(tansInHistory(folder), tans);
  }
  EXPECT_TRUE(fs::exists(events / "Vyr20Events202401.kvd"));
  std::lock_guard guard(mutex);
  EXPECT_TRUE(lines.empty()) << uni2utf8(lines.front());
}

// The same, where an earlier power cut had emptied the recording of the next month's first
// transports, and frames recorded into it again were derived behind their events, or none were:
// the start bounds its look at the next file's first event whose frame is held, or else at the
// place its first event names, finds the gap, and the first month's transports reach the history
// again.
TEST(RecordingsToHistory, AnEmptiedFirstFileIsDerivedAgainWhenTheNextFilesFirstFramesAreGone) {
  namespace fs = std::filesystem;
  for (const bool recordedAgain : {true, false}) {
    SCOPED_TRACE(recordedAgain ? "recorded again" : "none recorded again");
    Folder folder;
    const double january = at(2024, 1, 31, 22);
    const double february = at(2024, 2, 1, 9);
    folder.recordFrame(*frame(january, 81, 0x0301, {}));
    std::vector<std::uint32_t> tans;
    const auto record = [&](double time) {
      Block block;
      block.tan = 0x01000100u + static_cast<std::uint32_t>(tans.size());
      block.device = static_cast<std::uint8_t>(4 + tans.size() % 3);
      folder.recordBlock(block, time);
      tans.push_back(block.tan);
    };
    for (int i = 0; i < 3; ++i) record(january + (1 + 20 * i) / 1440.0);
    for (int i = 0; i < 3; ++i) record(february + (1 + 10 * i) / 1440.0);
    {
      Pair pair(folder);
      ASSERT_TRUE(pair.settled());
    }
    // The February recording emptied; the frames recorded into it again are derived behind the
    // events of the lost ones.
    fs::resize_file(folder.path() / "CAN-Data" / candbname(february), 0);
    std::vector<std::uint32_t> expected(tans.begin(), tans.begin() + 3);
    if (recordedAgain) {
      record(february + 40 / 1440.0);
      expected.push_back(tans.back());
      Pair pair(folder, Pair::Start::AfterFileHealth);
      ASSERT_TRUE(pair.settled());
    }
    fs::resize_file(folder.path() / "Event-Data" / "Vyr20Events202401.kvd", 0);
    fs::resize_file(folder.path() / "JobHist40.kvd", 128);
    {
      Pair pair(folder, Pair::Start::AfterFileHealth);
      ASSERT_TRUE(pair.settled());
    }
    EXPECT_TRUE(historySound(folder));
    // February's first three are in no recording any more, and the history lost them.
    EXPECT_EQ(tansInHistory(folder), expected);
  }
}

// A site's clean-up removes recordings and event files by age, while the scanners run (the
// files they stand in among them) or while the server is stopped (all of them): the transports
// recorded after it reach the history, the first frame recorded after it too.
TEST(RecordingsToHistory, TransportsRecordedAfterFilesAreRemovedByAgeReachTheHistory) {
  namespace fs = std::filesystem;
  const double january = at(2024, 1, 20, 9);
  const double february = at(2024, 2, 10, 9);
  const auto record = [](const Folder& folder, double time, std::vector<std::uint32_t>& tans) {
    for (int i = 0; i < 3; ++i) {
      Block block;
      block.tan = 0x01000100u + static_cast<std::uint32_t>(tans.size());
      block.device = static_cast<std::uint8_t>(4 + i);
      folder.recordBlock(block, time + (1 + 10 * i) / 1440.0);
      tans.push_back(block.tan);
    }
  };
  const auto removeAll = [](const Folder& folder) {
    for (const char* sub : {"CAN-Data", "Event-Data"}) {
      for (const auto& entry : fs::directory_iterator(folder.path() / sub)) {
        if (entry.is_regular_file()) fs::remove(entry.path());
      }
    }
  };
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running ? "removed while the scanners run" : "removed while stopped");
    Folder folder;
    folder.recordFrame(*frame(january, 81, 0x0301, {}));  // the site's first record
    std::vector<std::uint32_t> tans;
    record(folder, january, tans);
    auto pair = std::make_unique<Pair>(folder);
    ASSERT_TRUE(pair->settled());
    ASSERT_EQ(recordCount(folder), 3u);
    if (!running) pair.reset();
    removeAll(folder);
    record(folder, february, tans);
    if (!running) pair = std::make_unique<Pair>(folder, Pair::Start::AfterFileHealth);
    EXPECT_TRUE(waitFor([&] { return recordCount(folder) == 6; }));
    ASSERT_TRUE(pair->settled());
    pair.reset();
    EXPECT_TRUE(historySound(folder));
    EXPECT_EQ(tansInHistory(folder), tans);  // each once, in the order recorded
  }
}

}  // namespace
}  // namespace vyr4
