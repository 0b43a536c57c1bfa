#include "lib/can/recording_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/can/recording_format.h"
#include "lib/time/clock.h"
#include "tests/lib/can/can_fixtures.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;
using can_test::at;
using can_test::makeFrame;

using Frames = std::vector<std::unique_ptr<canmsg40_stuct>>;

// A customer folder with recordings of 2022-02-17.
class Recordings : public ::testing::Test {
 protected:
  Recordings() {
    fs::create_directories(folder());
    reader_.caninit(tmp_.path(), 0);
  }

  fs::path folder() const { return tmp_.path() / "CAN-Data"; }
  fs::path fileOf(int hour) const { return folder() / candbname(at(2022, 2, 17, hour)); }

  // Frames of the given lengths, received a minute apart in that hour.
  Frames framesOf(int hour, const std::vector<std::size_t>& lengths) {
    Frames frames;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      frames.push_back(makeFrame(lengths[i], at(2022, 2, 17, hour, static_cast<int>(i)), seed_++,
                                 static_cast<std::uint8_t>(hour),
                                 static_cast<std::uint8_t>(i & 1)));
    }
    return frames;
  }

  // Writes the frames as the hour's file and adds them to all_.
  void record(int hour, const std::vector<std::size_t>& lengths, bool oldHeads = false) {
    std::string bytes;
    for (auto& frame : framesOf(hour, lengths)) {
      if (oldHeads) {
        frame->setController(0);  // old heads carry no extra bytes
        frame->setLine(0);
      }
      bytes += oldHeads ? can_test::oldRecordsOf(*frame) : can_test::recordsOf(*frame);
      all_.push_back(std::move(frame));
    }
    can_test::appendBytes(fileOf(hour), bytes);
  }

  // No recording and no frame; `reader` new to the folder.
  void startOver(CanRecordingReader& reader) {
    reader.caninit(tmp_.path(), 0);
    all_.clear();
    for (const auto& entry : fs::directory_iterator(folder())) fs::remove(entry.path());
  }

  // Three hours; the first written with heads of kind 0.
  void recordThreeHours() {
    record(13, {26, 40, 41, 76, 77, 300}, true);
    record(14, {26, 38, 39, 74, 75});
    record(15, {75, 74, 39, 38, 26, 1000});
  }

  // Reads with `mode` until a result other than 0; returns the frames read and that result.
  CanReadResult readAll(int mode, Frames& out) { return readAll(reader_, mode, out); }
  static CanReadResult readAll(CanRecordingReader& reader, int mode, Frames& out) {
    for (;;) {
      auto frame = std::make_unique<canmsg40_stuct>();
      const CanReadResult r = reader.readcan(*frame, mode, 0, 0);
      if (r != CanReadResult::Ok) return r;
      out.push_back(std::move(frame));
    }
  }

  static void expectSame(const Frames& got, const std::vector<const canmsg40_stuct*>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(can_test::sameFrame(*got[i], *want[i])) << "frame " << i;
    }
  }

  std::vector<const canmsg40_stuct*> allInOrder() const {
    std::vector<const canmsg40_stuct*> v;
    for (const auto& f : all_) v.push_back(f.get());
    return v;
  }

  can_test::TempFolder tmp_;
  CanRecordingReader reader_;
  Frames all_;
  std::uint8_t seed_ = 1;
};

TEST_F(Recordings, ForwardFromTheFirstFrameGivesEveryFrameOnce) {
  recordThreeHours();
  Frames got;
  auto first = std::make_unique<canmsg40_stuct>();
  ASSERT_EQ(reader_.readcan(*first, canread::kFirst, 0, 0), CanReadResult::Ok);
  got.push_back(std::move(first));
  EXPECT_EQ(readAll(canread::kNext, got), CanReadResult::End);
  expectSame(got, allInOrder());

  // At the end the last valid frame stays where it was; reading on still gives the end.
  const std::uint32_t lastPos = reader_.getpos();
  canmsg40_stuct frame;
  EXPECT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::End);
  EXPECT_EQ(reader_.getpos(), lastPos);
  EXPECT_EQ(reader_.lastTime(), all_.back()->rxtime());
}

TEST_F(Recordings, BackwardFromTheNewestFrameGivesEveryFrameReversed) {
  recordThreeHours();
  Frames got;
  auto newest = std::make_unique<canmsg40_stuct>();
  ASSERT_EQ(reader_.readcan(*newest, canread::kNewest, 0, 0), CanReadResult::Ok);
  got.push_back(std::move(newest));
  EXPECT_EQ(readAll(canread::kPrevious, got), CanReadResult::End);
  std::vector<const canmsg40_stuct*> want = allInOrder();
  std::reverse(want.begin(), want.end());
  expectSame(got, want);
}

TEST_F(Recordings, PositionsAndHours) {
  recordThreeHours();
  // Remember every frame's file position as the reader reports it.
  std::vector<std::uint32_t> positions;
  canmsg40_stuct frame;
  ASSERT_EQ(reader_.readcan(frame, canread::kFirst, 0, 0), CanReadResult::Ok);
  positions.push_back(reader_.getpos());
  while (reader_.readcan(frame, canread::kNext, 0, 0) == CanReadResult::Ok) {
    positions.push_back(reader_.getpos());
  }
  ASSERT_EQ(positions.size(), all_.size());
  EXPECT_EQ(positions[6], 0u);     // first frame of hour 14
  EXPECT_EQ(positions[8], 80u);    // after a 26- and a 38-byte frame
  EXPECT_EQ(positions[10], 240u);  // after 39 and 74 (two records each)

  // Mode 2 finds each frame again by the time of its hour and its position.
  for (std::size_t i = 0; i < all_.size(); ++i) {
    ASSERT_EQ(reader_.readcan(frame, canread::kAt, positions[i], all_[i]->rxtime()),
              CanReadResult::Ok)
        << i;
    EXPECT_TRUE(can_test::sameFrame(frame, *all_[i])) << i;
  }
  // Time 0: the current path, here the hour-15 file the last read opened.
  ASSERT_EQ(reader_.readcan(frame, canread::kAt, positions[12], 0), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *all_[12]));

  // A position inside a long frame reads its head; one past the end is refused.
  ASSERT_EQ(reader_.readcan(frame, canread::kAt, positions[5] + 120, all_[5]->rxtime()),
            CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *all_[5]));
  const auto size15 = static_cast<std::uint32_t>(fs::file_size(fileOf(15)));
  EXPECT_EQ(reader_.readcan(frame, canread::kAt, size15 + 40, all_[12]->rxtime()),
            CanReadResult::Failed);
  EXPECT_EQ(reader_.readcan(frame, canread::kAt, size15, all_[12]->rxtime()), CanReadResult::End);
  EXPECT_EQ(reader_.readcan(frame, canread::kAt, 0, at(2022, 2, 17, 10)), CanReadResult::Failed);

  // Mode 5: the last frame of a given hour.
  ASSERT_EQ(reader_.readcan(frame, canread::kLastOfHour, 0, at(2022, 2, 17, 14, 30)),
            CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *all_[10]));
  EXPECT_EQ(reader_.readcan(frame, canread::kLastOfHour, 0, 0), CanReadResult::Failed);
  EXPECT_EQ(reader_.readcan(frame, 6, 0, 0), CanReadResult::Failed);
}

// While the clock stood behind the newest file (stepped back from 15:00 to 14:30, or corrected
// after running a day ahead) the gateway went on writing that file: its frames of earlier hours
// read as valid in file order, reading on stays in their file, and mode 2 finds them at their
// position in the later file by their exact time.
TEST_F(Recordings, FramesOfEarlierHoursInALaterFile) {
  const auto framesAt = [&](const std::vector<double>& times) {
    Frames frames;
    for (double t : times) frames.push_back(makeFrame(26, t, seed_++, 1));  // one record each
    return frames;
  };
  const Frames a = framesAt({at(2022, 2, 17, 14, 0), at(2022, 2, 17, 14, 1)});
  // Hour 15, then the clock stood at 14:30 and 14:31, then it was 15:05 again.
  const Frames b = framesAt({at(2022, 2, 17, 15, 0), at(2022, 2, 17, 14, 30),
                             at(2022, 2, 17, 14, 31), at(2022, 2, 17, 15, 5)});
  // A file a day ahead, then the clock was put right at 15:10 (hour 15's file was not made).
  const Frames c = framesAt({at(2022, 2, 18, 9, 0), at(2022, 2, 17, 15, 10)});
  std::string bytes;
  for (const auto& f : a) bytes += can_test::recordsOf(*f);
  can_test::writeBytes(fileOf(14), bytes);
  bytes.clear();
  for (const auto& f : b) bytes += can_test::recordsOf(*f);
  can_test::writeBytes(fileOf(15), bytes);
  bytes.clear();
  for (const auto& f : c) bytes += can_test::recordsOf(*f);
  const fs::path ahead = folder() / candbname(at(2022, 2, 18, 9));
  can_test::writeBytes(ahead, bytes);
  const std::vector<const canmsg40_stuct*> inOrder{a[0].get(), a[1].get(), b[0].get(), b[1].get(),
                                                   b[2].get(), b[3].get(), c[0].get(), c[1].get()};

  Frames got;
  auto first = std::make_unique<canmsg40_stuct>();
  ASSERT_EQ(reader_.readcan(*first, canread::kFirst, 0, 0), CanReadResult::Ok);
  got.push_back(std::move(first));
  EXPECT_EQ(readAll(canread::kNext, got), CanReadResult::End);
  expectSame(got, inOrder);

  got.clear();
  auto newest = std::make_unique<canmsg40_stuct>();
  ASSERT_EQ(reader_.readcan(*newest, canread::kNewest, 0, 0), CanReadResult::Ok);
  got.push_back(std::move(newest));
  EXPECT_EQ(readAll(canread::kPrevious, got), CanReadResult::End);
  std::vector<const canmsg40_stuct*> reversed(inOrder.rbegin(), inOrder.rend());
  expectSame(got, reversed);

  // By position and time: hour 14's file holds another frame at 40 and nothing at 80; hour 15's
  // file of c[1] does not exist.
  const std::uint32_t size15 = static_cast<std::uint32_t>(fs::file_size(fileOf(15)));
  struct Ask {
    std::uint32_t position;
    const canmsg40_stuct* frame;
  } asks[] = {{0, a[0].get()},  {40, b[1].get()}, {80, b[2].get()}, {40, c[1].get()},
              {40, a[1].get()}, {80, b[2].get()}, {40, c[1].get()}};
  for (const Ask& ask : asks) {
    canmsg40_stuct frame;
    ASSERT_EQ(reader_.readcan(frame, canread::kAt, ask.position, ask.frame->rxtime()),
              CanReadResult::Ok)
        << ask.position;
    EXPECT_TRUE(can_test::sameFrame(frame, *ask.frame)) << ask.position;
  }
  canmsg40_stuct frame;
  ASSERT_EQ(reader_.readcan(frame, canread::kAt, 80, b[2]->rxtime()), CanReadResult::Ok);
  ASSERT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *b[3]));  // on in hour 15's file, not in hour 14's
  // Nowhere at that position with that time: the other frame of the hour's own file there is
  // not it, and the reader stands where it stood.
  EXPECT_EQ(reader_.readcan(frame, canread::kAt, 40, at(2022, 2, 17, 14, 59)),
            CanReadResult::Failed);
  EXPECT_EQ(reader_.getpos(), 120u);
  EXPECT_EQ(reader_.readcan(frame, canread::kAt, size15, at(2022, 2, 17, 14, 59)),
            CanReadResult::Failed);
  ASSERT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *c[0]));
  EXPECT_EQ(reader_.readcan(frame, canread::kAt, 40, at(2022, 2, 17, 16)), CanReadResult::Failed);
}

// A site that has recorded for more than a week (200 hourly files), then the clock stood a week
// and more behind the newest file: the frames written into it meanwhile are found by their
// position and time wherever they are (the newest file, the file a block event names, the file
// found last), never as the other frame at that position of their hour's file; one asked for in
// vain is looked for in every file once a pass.
TEST_F(Recordings, FramesOfHoursLongBeforeTheNewestFile) {
  const double first = at(2022, 2, 1, 0);
  const auto fileName = [&] { return fs::path(reader_.getcanfilename()).filename().string(); };
  std::vector<std::string> names;
  for (int h = 0; h < 200; ++h) {
    const double hour = first + h / 24.0;
    auto a = makeFrame(26, hour, seed_++, 1);
    auto b = makeFrame(26, hour + 1.0 / 1440, seed_++, 1);
    can_test::writeBytes(folder() / candbname(hour),
                         can_test::recordsOf(*a) + can_test::recordsOf(*b));
    names.push_back(candbname(hour));
  }
  // The newest file (hour 199) goes on with frames of hour 1 (8 days behind it), then of hour
  // 198; an earlier file (hour 150) held frames of hour 2 when it was the newest.
  const fs::path newest = folder() / names[199];
  Frames behind;
  for (double t : {first + 1.0 / 24 + 30.0 / 1440, first + 1.0 / 24 + 31.0 / 1440,
                   first + 198.0 / 24 + 50.0 / 1440}) {
    behind.push_back(makeFrame(26, t, seed_++, 1));
    can_test::appendBytes(newest, can_test::recordsOf(*behind.back()));
  }
  auto earlier = makeFrame(26, first + 2.0 / 24 + 40.0 / 1440, seed_++, 1);
  can_test::appendBytes(folder() / names[150], can_test::recordsOf(*earlier));

  canmsg40_stuct frame;
  // Hour 1's own file holds another frame at 40: not it.
  ASSERT_EQ(reader_.readcan(frame, canread::kAt, 80, behind[0]->rxtime()), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *behind[0]));
  EXPECT_EQ(fileName(), names[199]);
  ASSERT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *behind[1]));
  ASSERT_EQ(reader_.readcan(frame, canread::kAt, 160, behind[2]->rxtime()), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *behind[2]));
  // Neither the newest nor the file found last: every later file is looked into.
  ASSERT_EQ(reader_.readcan(frame, canread::kAt, 80, earlier->rxtime()), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *earlier));
  EXPECT_EQ(fileName(), names[150]);
  // Named by the caller (a block event's recording hour), straight away.
  reader_.newPass();
  ASSERT_EQ(reader_.readRecorded(frame, 80, behind[0]->rxtime(), first + 199.0 / 24),
            CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *behind[0]));
  ASSERT_EQ(reader_.readRecorded(frame, 0, first + 5.0 / 24, first + 5.0 / 24), CanReadResult::Ok);
  EXPECT_EQ(fileName(), names[5]);
  // Nowhere: Failed, the reader where it stood. Once it is there, in a file that is neither the
  // newest nor the one found last, it is found in the next pass.
  const double nowhere = first + 3.0 / 24 + 7.0 / 1440;
  EXPECT_EQ(reader_.readcan(frame, canread::kAt, 40, nowhere), CanReadResult::Failed);
  EXPECT_EQ(fileName(), names[5]);
  EXPECT_EQ(reader_.getpos(), 0u);
  ASSERT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::Ok);
  EXPECT_EQ(frame.rxtime(), first + 5.0 / 24 + 1.0 / 1440);
  auto late = makeFrame(26, nowhere, seed_++, 1);
  can_test::appendBytes(folder() / names[120], can_test::recordsOf(*late));
  EXPECT_NE(reader_.readcan(frame, canread::kAt, 80, nowhere), CanReadResult::Ok);
  reader_.newPass();
  ASSERT_EQ(reader_.readcan(frame, canread::kAt, 80, nowhere), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *late));
}

// A start bounds the look into every later file: none after the file the caller names, and at
// most so many files in a pass. A look cut short by the budget is said and not taken as done; a
// look up to one file is made again up to a later one.
TEST_F(Recordings, TheLookIntoLaterFilesIsBounded) {
  const double first = at(2022, 2, 1, 0);
  std::vector<std::string> names;
  for (int h = 0; h < 200; ++h) {
    const double hour = first + h / 24.0;
    can_test::writeBytes(folder() / candbname(hour),
                         can_test::recordsOf(*makeFrame(26, hour, seed_++, 1)));
    names.push_back(candbname(hour));
  }
  // Frames of hours 2 and 3, written into hour 150's and 160's files while each was the newest.
  const auto hour2 = makeFrame(26, first + 2.0 / 24 + 40.0 / 1440, seed_++, 1);
  can_test::appendBytes(folder() / names[150], can_test::recordsOf(*hour2));
  const auto hour3 = makeFrame(26, first + 3.0 / 24 + 40.0 / 1440, seed_++, 1);
  can_test::appendBytes(folder() / names[160], can_test::recordsOf(*hour3));
  const auto lookFor = [&](const canmsg40_stuct& wanted) {
    canmsg40_stuct frame;
    return reader_.readRecorded(frame, 40, wanted.rxtime(), std::nullopt) == CanReadResult::Ok &&
           can_test::sameFrame(frame, wanted);
  };
  reader_.newPass();
  reader_.lookLaterUpTo(names[100]);
  EXPECT_FALSE(lookFor(*hour2));
  EXPECT_FALSE(reader_.laterLooksCut());
  reader_.lookLaterUpTo(names[150]);
  EXPECT_TRUE(lookFor(*hour2));

  reader_.newPass();
  reader_.limitLaterLooks(100);
  EXPECT_FALSE(lookFor(*hour3));
  EXPECT_TRUE(reader_.laterLooksCut());
  reader_.limitLaterLooks(200);
  EXPECT_TRUE(lookFor(*hour3));
  EXPECT_FALSE(reader_.laterLooksCut());
}

// The gateway appends while the scanner reads: a half-written head reads as the end of the
// data, a head without all its continuation records as invalid; both are read once complete.
TEST_F(Recordings, FollowsAFileWhileItIsWritten) {
  const Frames frames = framesOf(15, {26, 75, 38});
  const std::string first = can_test::recordsOf(*frames[0]);
  const std::string second = can_test::recordsOf(*frames[1]);
  const std::string third = can_test::recordsOf(*frames[2]);
  can_test::writeBytes(fileOf(15), first);

  canmsg40_stuct frame;
  ASSERT_EQ(reader_.readcan(frame, canread::kFirst, 0, 0), CanReadResult::Ok);
  EXPECT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::End);

  can_test::appendBytes(fileOf(15), second.substr(0, 20));
  EXPECT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::End);
  can_test::appendBytes(fileOf(15), second.substr(20, 60));  // head and half a continuation
  EXPECT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::Invalid);
  can_test::appendBytes(fileOf(15), second.substr(80));
  ASSERT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *frames[1]));

  can_test::appendBytes(fileOf(15), third);
  ASSERT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *frames[2]));
  EXPECT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::End);

  // The next hour's file appears: reading goes on there.
  const Frames later = framesOf(16, {30});
  can_test::writeBytes(fileOf(16), can_test::recordsOf(*later[0]));
  ASSERT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *later[0]));
}

// A record that never becomes valid is retried 20 times, then stepped over.
TEST_F(Recordings, StepsOverARecordThatStaysInvalid) {
  Frames frames = framesOf(15, {26, 26, 26});
  frames[1]->setRxtime(at(2022, 2, 17, 16, 1));  // received after the file's hour
  frames[1]->setChecksum(calccanchecksum(*frames[1]));
  std::string bytes;
  for (const auto& f : frames) bytes += can_test::recordsOf(*f);
  can_test::writeBytes(fileOf(15), bytes);

  canmsg40_stuct frame;
  ASSERT_EQ(reader_.readcan(frame, canread::kFirst, 0, 0), CanReadResult::Ok);
  for (int i = 1; i <= CanRecordingReader::kMaxInvalidReads; ++i) {
    ASSERT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::Invalid) << i;
    EXPECT_EQ(reader_.getpos(), 0u);
  }
  ASSERT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *frames[2]));
  EXPECT_EQ(reader_.getpos(), 80u);
}

// A record that stays invalid at the start of the next hour's file (or a whole file of them) is
// stepped over too, instead of ending every later read there.
TEST_F(Recordings, StepsOverInvalidRecordsAtTheStartOfTheNextFiles) {
  record(13, {26});
  const auto damage = [&](int hour, const std::vector<bool>& bad) {
    Frames frames = framesOf(hour, std::vector<std::size_t>(bad.size(), 26));
    std::string bytes;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (bad[i]) {
        frames[i]->setChecksum(static_cast<std::uint8_t>(frames[i]->checksum() ^ 0x5A));
      } else {
        all_.push_back(std::move(frames[i]));
      }
      bytes += can_test::recordsOf(bad[i] ? *frames[i] : *all_.back());
    }
    can_test::writeBytes(fileOf(hour), bytes);
  };
  damage(14, {true, true});          // nothing readable in the whole file
  damage(15, {true, false, false});  // the first record only

  canmsg40_stuct frame;
  ASSERT_EQ(reader_.readcan(frame, canread::kFirst, 0, 0), CanReadResult::Ok);
  Frames got;
  for (int call = 0; call < 200 && got.size() < 2; ++call) {
    auto next = std::make_unique<canmsg40_stuct>();
    const CanReadResult r = reader_.readcan(*next, canread::kNext, 0, 0);
    ASSERT_TRUE(r == CanReadResult::Ok || r == CanReadResult::Invalid || r == CanReadResult::End)
        << static_cast<int>(r);
    if (r == CanReadResult::Ok) got.push_back(std::move(next));
  }
  expectSame(got, {all_[1].get(), all_[2].get()});
  EXPECT_EQ(reader_.getpos(), 80u);
}

// A recording without a whole record (made while the disk was full, or cut by a power cut) that
// a later recording follows never grows: reading goes on in the later one. While it is the newest,
// it is the end of the data, and reading goes on there once it grows.
TEST_F(Recordings, PassesOverARecordingWithoutAWholeRecord) {
  record(13, {26});
  can_test::writeBytes(fileOf(14), "");
  can_test::writeBytes(fileOf(15), std::string(25, '\x07'));
  canmsg40_stuct frame;
  ASSERT_EQ(reader_.readcan(frame, canread::kFirst, 0, 0), CanReadResult::Ok);
  EXPECT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::End);
  record(16, {26, 30});
  Frames got;
  EXPECT_EQ(readAll(canread::kNext, got), CanReadResult::End);
  expectSame(got, {all_[1].get(), all_[2].get()});
}

// A recording whose tail a power cut tore (part of a record after its last whole one) holds no
// reader once a later recording follows: reading goes on there.
TEST_F(Recordings, PassesOverATornTailOfARecordingALaterOneFollows) {
  record(13, {26});
  can_test::appendBytes(fileOf(13), std::string(25, '\x07'));
  canmsg40_stuct frame;
  ASSERT_EQ(reader_.readcan(frame, canread::kFirst, 0, 0), CanReadResult::Ok);
  EXPECT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::End);
  record(14, {26, 30});
  Frames got;
  EXPECT_EQ(readAll(canread::kNext, got), CanReadResult::End);
  expectSame(got, {all_[1].get(), all_[2].get()});
}

// The recording being read is removed (a site's clean-up by age), held open by the reader or
// not: reading goes on in the first later one, whether it was there when the file went or comes
// after; or, when a file is made anew under its name (a clean-up while the clock ran ahead, then
// the clock set right back into that hour), at the first frame of the new file.
TEST_F(Recordings, GoesOnAfterTheRecordingItReadsIsRemoved) {
  enum class Next { LaterThere, LaterAfter, MadeAnew };
  for (const bool held : {true, false}) {
    for (const Next next : {Next::LaterThere, Next::LaterAfter, Next::MadeAnew}) {
      SCOPED_TRACE(std::string(held ? "held open, " : "closed, ") +
                   (next == Next::LaterThere   ? "a later one there"
                    : next == Next::LaterAfter ? "a later one after"
                                               : "made anew"));
      CanRecordingReader reader;
      startOver(reader);
      record(13, {26, 30});
      canmsg40_stuct frame;
      ASSERT_EQ(reader.readcan(frame, canread::kFirst, 0, 0), CanReadResult::Ok);
      ASSERT_EQ(reader.readcan(frame, canread::kNext, 0, 0), CanReadResult::Ok);
      if (!held) reader.shutdown();
      fs::remove(fileOf(13));
      if (next == Next::LaterThere) record(15, {26, 30});
      if (next == Next::LaterAfter) {
        EXPECT_NE(reader.readcan(frame, canread::kNext, 0, 0), CanReadResult::Ok);
        record(15, {26, 30});
      }
      if (next == Next::MadeAnew) record(13, {75, 26, 30});
      Frames got;
      EXPECT_EQ(readAll(reader, canread::kNext, got), CanReadResult::End);
      std::vector<const canmsg40_stuct*> want = allInOrder();
      want.erase(want.begin(), want.begin() + 2);
      expectSame(got, want);
    }
  }
}

// A frame of a recording made anew under the name of one the reader holds open is found by its
// place, within the pass the old one went in or after it.
TEST_F(Recordings, FindsAFrameOfARecordingMadeAnewUnderItsName) {
  for (const bool newPass : {false, true}) {
    SCOPED_TRACE(newPass ? "looked for in the next pass" : "looked for in the same pass");
    CanRecordingReader reader;
    startOver(reader);
    record(13, {26, 30});
    canmsg40_stuct frame;
    ASSERT_EQ(reader.readRecordedIn(frame, 0, all_[0]->rxtime(), at(2022, 2, 17, 13)),
              CanReadResult::Ok);
    fs::remove(fileOf(13));
    record(13, {75, 26, 30});
    if (newPass) reader.newPass();
    const auto position = static_cast<std::uint32_t>(can_test::recordsOf(*all_[2]).size() +
                                                     can_test::recordsOf(*all_[3]).size());
    EXPECT_EQ(reader.readRecordedIn(frame, position, all_[4]->rxtime(), at(2022, 2, 17, 13)),
              CanReadResult::Ok);
    EXPECT_TRUE(can_test::sameFrame(frame, *all_[4]));
  }
}

// Damaged records are rejected without reading or writing outside the frame.
TEST_F(Recordings, RejectsDamagedFrames) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"checksum", [](std::string& r) { r[3] ^= 1; }},
      {"continuations swapped",
       [](std::string& r) { std::swap_ranges(r.begin() + 40, r.begin() + 80, r.begin() + 80); }},
      {"continuation number repeated", [](std::string& r) { r[80] = 1; }},
      {"continuation replaced by a head", [](std::string& r) { r[42] = 1; }},
      {"head shorter than 26", [](std::string& r) { r[0] = 25; }},
      {"head longer than the buffer allows",
       [](std::string& r) {
         r[0] = char(0xFE);
         r[1] = char(0xFF);
       }},
      {"continuation where a head belongs", [](std::string& r) { r.erase(0, 40); }},
  };
  const Frames frames = framesOf(15, {110});  // head and two continuations
  const std::string good = can_test::recordsOf(*frames[0]);
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    can_test::writeBytes(fileOf(15), bytes);
    reader_.shutdown();
    canmsg40_stuct frame;
    EXPECT_EQ(reader_.readcan(frame, canread::kAt, 0, at(2022, 2, 17, 15)), CanReadResult::Invalid)
        << c.what;
  }
}

TEST_F(Recordings, TimesMustBePlausibleAndOfTheFilesHour) {
  Frames frames = framesOf(15, {26, 26, 26, 26, 26});
  frames[1]->setRxtime(at(2006, 12, 31, 15));       // before the minimum date: a clock reset
  frames[2]->setRxtime(at(1970, 1, 1, 0, 0, 5));    // a clock reset to the epoch
  frames[3]->setRxtime(at(1969, 12, 30, 23));       // no clock stands there
  frames[4]->setRxtime(at(2022, 2, 17, 15) + 0.5);  // the right hour once decoded? no: 03:00 next
  for (auto& f : frames) f->setChecksum(calccanchecksum(*f));
  std::string bytes;
  for (const auto& f : frames) bytes += can_test::recordsOf(*f);
  can_test::writeBytes(fileOf(15), bytes);
  canmsg40_stuct frame;
  // Mode 2 without a time reads what stands at the position of the current file.
  EXPECT_EQ(reader_.readcan(frame, canread::kAt, 0, at(2022, 2, 17, 15)), CanReadResult::Ok);
  EXPECT_EQ(reader_.readcan(frame, canread::kAt, 40, 0), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *frames[1]));
  EXPECT_EQ(reader_.readcan(frame, canread::kAt, 80, 0), CanReadResult::Ok);
  EXPECT_EQ(reader_.readcan(frame, canread::kAt, 120, 0), CanReadResult::Invalid);
  EXPECT_EQ(reader_.readcan(frame, canread::kAt, 160, 0), CanReadResult::Invalid);
  // Found by their times too, and read on in file order.
  EXPECT_EQ(reader_.readcan(frame, canread::kAt, 40, frames[1]->rxtime()), CanReadResult::Ok);
  EXPECT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *frames[2]));
  // A minimum given to caninit still holds.
  reader_.caninit(tmp_.path(), at(2007, 1, 1, 0));
  EXPECT_EQ(reader_.readcan(frame, canread::kAt, 40, 0), CanReadResult::Invalid);
  reader_.caninit(tmp_.path(), 0);

  // The clock plays no part: a file weeks ahead of any clock reads whole, a frame later than its
  // file's hour does not.
  const double future = at(2022, 4, 1, 16, 31);
  auto ahead = makeFrame(26, future, 1);
  auto pastItsHour = makeFrame(26, future + 1.0 / 24, 2);
  can_test::writeBytes(folder() / candbname(future),
                       can_test::recordsOf(*ahead) + can_test::recordsOf(*pastItsHour));
  EXPECT_EQ(reader_.readcan(frame, canread::kAt, 0, future), CanReadResult::Ok);
  EXPECT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::Invalid);
}

// Positions are 32-bit: a file's data ends where they end. Read on from the last frame before
// 4 GiB, the reader goes on in the next file (where the gateway goes on), never at a wrapped
// place of the same file, and leaves a frame an older writer put past the point unread; the
// frame there is found again by its position.
TEST_F(Recordings, AFilesDataEndsWhereItsPositionsEnd) {
  constexpr std::uint64_t kFull = canrecord::kMaxBytes;
  auto start = makeFrame(26, at(2022, 2, 17, 15, 0), 1);
  auto before = makeFrame(26, at(2022, 2, 17, 15, 58), 2);
  auto past = makeFrame(26, at(2022, 2, 17, 15, 59), 3);
  auto next = makeFrame(74, at(2022, 2, 17, 15, 59, 30), 4);  // went on in the next hour's file
  can_test::writeBytes(fileOf(15), can_test::recordsOf(*start));
  fs::resize_file(fileOf(15), kFull - 40);  // sparse: the hole takes no disk
  can_test::appendBytes(fileOf(15), can_test::recordsOf(*before) + can_test::recordsOf(*past));
  can_test::writeBytes(fileOf(16), can_test::recordsOf(*next));
  canmsg40_stuct frame;
  ASSERT_EQ(reader_.readcan(frame, canread::kAt, kFull - 40, before->rxtime()), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *before));
  EXPECT_EQ(reader_.getpos(), kFull - 40);
  ASSERT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *next));
  EXPECT_EQ(reader_.getpos(), 0u);
  EXPECT_EQ(reader_.currentName(), fileOf(16).filename().string());
  ASSERT_EQ(reader_.readcan(frame, canread::kAt, 0, next->rxtime()), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *next));
  // Read backwards across the point, and the newest frame of the full file when it is newest.
  ASSERT_EQ(reader_.readcan(frame, canread::kPrevious, 0, 0), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *before));
  fs::remove(fileOf(16));
  ASSERT_EQ(reader_.readcan(frame, canread::kNewest, 0, 0), CanReadResult::Ok);
  EXPECT_TRUE(can_test::sameFrame(frame, *before));
  EXPECT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::End);
}

TEST_F(Recordings, ChoosingFiles) {
  // Only exact recording names count: a leftover repair file is not the newest file.
  record(14, {26});
  record(15, {26});
  can_test::writeBytes(folder() / "Vyr3xCAN2022021715._new.can", "x");
  can_test::writeBytes(folder() / "Vyr3xCAN2022021799.CAN3.bak", "x");
  can_test::writeBytes(folder() / "vyr3xcan2022021716.can3", "x");
  struct Step {
    int mode;
    double time;
    CanFindResult result;
    const char* name;  // the current name afterwards
  } steps[] = {
      {4, 0, CanFindResult::Found, "Vyr3xCAN2022021715.CAN3"},
      {3, 0, CanFindResult::NotFound, "Vyr3xCAN2022021715.CAN3"},  // the last stays
      {1, 0, CanFindResult::Found, "Vyr3xCAN2022021714.CAN3"},
      {1, 0, CanFindResult::NotFound, "Vyr3xCAN2022021714.CAN3"},  // the first stays
      {2, at(2022, 2, 17, 13), CanFindResult::NotFound, ""},
      {3, 0, CanFindResult::NotFound, "Vyr3xCAN2022021715.CAN3"},  // not listed: the last
      {2, at(2022, 2, 17, 14, 59), CanFindResult::Found, "Vyr3xCAN2022021714.CAN3"},
      {0, 0, CanFindResult::Found, "Vyr3xCAN2022021714.CAN3"},
      {7, 0, CanFindResult::NotFound, ""},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(reader_.findcan(s.time, s.mode), s.result) << s.mode;
    EXPECT_EQ(reader_.currentName(), s.name) << s.mode;
    EXPECT_EQ(reader_.getcanfilename(), (folder() / s.name).string());
  }

  fs::remove_all(folder());
  EXPECT_EQ(reader_.findcan(0, 4), CanFindResult::NoFolder);
  EXPECT_EQ(reader_.getcanfilename(), folder().string());
}

TEST_F(Recordings, NewestFrameResults) {
  canmsg40_stuct frame;
  EXPECT_EQ(reader_.readcan(frame, canread::kNewest, 0, 0), CanReadResult::Failed);  // no file
  can_test::writeBytes(fileOf(14), std::string(39, '\0'));
  EXPECT_EQ(reader_.readcan(frame, canread::kNewest, 0, 0), CanReadResult::NewestTooShort);
  fs::create_directory(fileOf(15));  // a newest "file" that cannot be opened
  EXPECT_EQ(reader_.readcan(frame, canread::kNewest, 0, 0), CanReadResult::CannotOpenNewest);
  fs::remove_all(folder());
  EXPECT_EQ(reader_.readcan(frame, canread::kNewest, 0, 0), CanReadResult::NoFolder);
  EXPECT_EQ(reader_.readcan(frame, canread::kFirst, 0, 0), CanReadResult::Failed);
  EXPECT_EQ(reader_.readcan(frame, canread::kNext, 0, 0), CanReadResult::Failed);
}

TEST_F(Recordings, SetsTheFileHourFromItsName) {
  reader_.setcanfiletime("/x/Vyr3xCAN2022021715.CAN3", 5);
  EXPECT_TRUE(reader_.checkcanmsgtime(at(2022, 2, 17, 15, 59, 59)));
  EXPECT_FALSE(reader_.checkcanmsgtime(at(2022, 2, 17, 16)));
  reader_.setcanfiletime("/x/Vyr3xCAN2022023015.CAN3", at(2022, 2, 17, 9));
  EXPECT_TRUE(reader_.checkcanmsgtime(at(2022, 2, 17, 9, 30)));
  reader_.setcanfiletime("", at(2022, 2, 17, 10));
  EXPECT_TRUE(reader_.checkcanmsgtime(at(2022, 2, 17, 10, 30)));
}

}  // namespace
}  // namespace vyr4
