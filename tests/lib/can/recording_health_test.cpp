/*
 * Tests the check that TVyr4xCAN runs on the newest hourly recording. A fixture makes a temporary
 * CAN-Data folder, sets a manual clock to 16:30 on 2022-02-17 and collects every report line. Each
 * test writes hour files built from valid frame records, with a damaged checksum, a frame of the
 * next hour or stray tail bytes where needed. It then calls canfilehealth and checks the result
 * code, the hour-15 file's bytes afterwards, the copy set aside under "damaged" and the one report
 * line. The hour-14 file is damaged too, but it must come through unchanged because it is not the
 * newest.
 */
#include "lib/can/recording_health.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/can/vyr4x_can.h"
#include "lib/time/clock.h"
#include "tests/lib/can/can_fixtures.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;
using can_test::at;
using can_test::makeFrame;

std::string framesBytes(int hour, int count, int brokenAt = -1, int otherHourAt = -1) {
  std::string bytes;
  auto frame = std::make_unique<canmsg40_stuct>();
  for (int i = 0; i < count; ++i) {
    // Lengths run 26 + (i*13)%90, so the record count varies: i=0 gives 26 bytes and one record,
    // i=1 gives 39 bytes and two. The time steps one minute per frame and one second per 60
    // frames, so it stays inside the hour.
    can_test::fillFrame(*frame, 26 + (i * 13) % 90, at(2022, 2, 17, hour, i % 60, i / 60),
                        static_cast<std::uint8_t>(i), 3, 0);
    if (i == otherHourAt) {
      frame->setRxtime(at(2022, 2, 17, hour + 1, 5));
      // The checksum covers the receive time, so it is computed again here. The frame then fails
      // only on its hour, not on its checksum.
      frame->setChecksum(calccanchecksum(*frame));
    }
    // XOR with 0x5A always changes the checksum. The default of -1 never matches, because i starts
    // at 0.
    if (i == brokenAt) frame->setChecksum(frame->checksum() ^ 0x5A);
    appendRecords(*frame, bytes);
  }
  return bytes;
}

// The bytes of the first `count` frames of framesBytes(hour, ...): what a repair keeps.
std::string firstFrames(int hour, int count) {
  // Frames depend only on their index, so this prefix is byte for byte the part of framesBytes(15,
  // 200, 120) before frame 120.
  return framesBytes(hour, count);
}

class FileHealth : public ::testing::Test {
 protected:
  // tmp_ and clock_ are declared before can_, so the folder path and the clock exist before can_
  // is built from them. At 16:30 the hour-15 file is the newest.
  FileHealth() : clock_(at(2022, 2, 17, 16, 30)), can_(clock_) {
    fs::create_directories(folder());
    can_.caninit(tmp_.path(), 0);
    // The test where the file cannot be opened expects 21 pauses with 22 given here, one fewer
    // than that number.
    can_.setHealthOptions({22, [this](std::uint32_t) { ++pauses_; }, {}});
    can_.setHealthReport([this](const std::string& line) { said_.push_back(line); });
  }
  // The one line said since the last call ("" when none; a failure when more).
  std::string takeSaid() {
    std::string line = said_.empty() ? "" : said_.front();
    // More than one line since the last call fails the test. The first line is still returned.
    EXPECT_LE(said_.size(), 1u);
    said_.clear();
    return line;
  }
  fs::path folder() const { return tmp_.path() / "CAN-Data"; }
  fs::path fileOf(int hour) const { return folder() / candbname(at(2022, 2, 17, hour)); }
  fs::path damagedOf(int hour) const {
    return folder() / "damaged" / candbname(at(2022, 2, 17, hour));
  }

  can_test::TempFolder tmp_;
  ManualClock clock_;
  TVyr4xCAN can_;
  int pauses_ = 0;
  std::vector<std::string> said_;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(FileHealth, ChecksAndRepairsTheNewestFile) {
  const std::string older = framesBytes(14, 5) + "xx";  // damaged, but not the newest
  struct Case {
    const char* what;
    std::string newest;  // bytes of the hour-15 file (none: no file)
    CanHealthResult result;
    std::string after;  // the hour-15 file afterwards ("-": gone)
    bool keptAsDamaged;
  } cases[] = {
      {"undamaged", framesBytes(15, 200), CanHealthResult::Done, framesBytes(15, 200), false},
      {"0 bytes", "", CanHealthResult::Done, "", false},
      {"under 40 bytes", std::string(25, 'x'), CanHealthResult::Done, "-", true},
      {"size + 20", framesBytes(15, 200) + std::string(20, 'x'), CanHealthResult::Done,
       framesBytes(15, 200), true},
      {"bad checksum mid-file", framesBytes(15, 200, 120), CanHealthResult::Done,
       framesBytes(15, 200, 120), false},
      {"bad checksum mid-file, cut end", framesBytes(15, 200, 120) + "x", CanHealthResult::Done,
       firstFrames(15, 120), true},
      {"last frame of another hour", framesBytes(15, 200, -1, 199), CanHealthResult::Done,
       firstFrames(15, 199), true},
      {"frame of another hour mid-file", framesBytes(15, 200, -1, 50) + "x", CanHealthResult::Done,
       firstFrames(15, 50), true},
      {"first frame broken", framesBytes(15, 3, 0) + "x", CanHealthResult::Done, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is rebuilt for every case. Otherwise a damaged copy left by an earlier case would
    // push this case's copy to a ".1" name, as the repeated-repair test shows.
    fs::remove_all(folder());
    fs::create_directories(folder());
    can_test::writeBytes(fileOf(14), older);
    // An empty string writes a file of 0 bytes; this is not the same as having no file.
    can_test::writeBytes(fileOf(15), c.newest);

    EXPECT_EQ(can_.canfilehealth(), c.result);
    if (c.after == "-") {
      EXPECT_FALSE(fs::exists(fileOf(15)));
    } else {
      EXPECT_EQ(can_test::readBytes(fileOf(15)), c.after);
    }
    EXPECT_EQ(fs::exists(damagedOf(15)), c.keptAsDamaged);
    if (c.keptAsDamaged) {
      EXPECT_EQ(can_test::readBytes(damagedOf(15)), c.newest);
    }
    EXPECT_EQ(can_test::readBytes(fileOf(14)), older);
    // A repair must not leave its temporary ._new.can file behind.
    EXPECT_FALSE(fs::exists(folder() / "Vyr3xCAN2022021715._new.can"));
    // Each repair is said with the file and what it kept and dropped.
    const std::string said = takeSaid();
    if (!c.keptAsDamaged) {
      EXPECT_EQ(said, "");
    } else if (c.after == "-") {
      EXPECT_TRUE(contains(said, fileOf(15).string() +
                                     " was damaged (25 bytes, no whole "
                                     "record) and is set aside in " +
                                     (folder() / "damaged").string()))
          << said;
    } else {
      EXPECT_TRUE(contains(said, fileOf(15).string() + " was damaged (" +
                                     std::to_string(c.newest.size()) + " bytes)"))
          << said;
      // The dropped count is the original size minus what is kept. In "size + 20", exactly the 20
      // stray bytes are dropped.
      EXPECT_TRUE(contains(said, "(" + std::to_string(c.after.size()) + " bytes) are kept; the " +
                                     std::to_string(c.newest.size() - c.after.size()) +
                                     " bytes behind them are dropped"))
          << said;
    }
  }
}

TEST_F(FileHealth, NoFolderOrNoFile) {
  EXPECT_EQ(can_.canfilehealth(), CanHealthResult::NoFile);
  // The name fails isRecordingName, so the folder still holds no recording.
  can_test::writeBytes(folder() / "Vyr3xCAN2022021715._new.can", framesBytes(15, 2));
  EXPECT_EQ(can_.canfilehealth(),
            CanHealthResult::NoFile);  // a leftover repair file is no recording
  fs::remove_all(folder());
  // With the folder itself gone, the result is NoFolder, not NoFile.
  EXPECT_EQ(can_.canfilehealth(), CanHealthResult::NoFolder);
}

TEST_F(FileHealth, ARepairedFileKeepsEarlierDamagedCopies) {
  const std::string first = framesBytes(15, 4) + "x";
  can_test::writeBytes(fileOf(15), first);
  ASSERT_EQ(can_.canfilehealth(), CanHealthResult::Done);
  const std::string second = framesBytes(15, 4) + "yy";
  can_test::writeBytes(fileOf(15), second);
  ASSERT_EQ(can_.canfilehealth(), CanHealthResult::Done);
  EXPECT_EQ(can_test::readBytes(damagedOf(15)), first);
  // A second repair of the same hour keeps the first damaged copy. It writes its own copy with
  // ".1" added to the name.
  EXPECT_EQ(can_test::readBytes(damagedOf(15).string() + ".1"), second);
  EXPECT_EQ(can_test::readBytes(fileOf(15)), framesBytes(15, 4));
}

// A file that cannot be opened is retried, then left alone: never deleted.
TEST_F(FileHealth, NewestFileThatCannotBeOpenedIsKept) {
  can_test::writeBytes(fileOf(14), framesBytes(14, 3));
  // A directory under the recording's name cannot be opened as a file. The check retries, reports
  // CannotWrite, and leaves both the directory and the older file as they were.
  fs::create_directory(fileOf(15));
  EXPECT_EQ(can_.canfilehealth(), CanHealthResult::CannotWrite);
  EXPECT_EQ(pauses_, 21);
  EXPECT_TRUE(contains(takeSaid(), fileOf(15).string() + " cannot be opened for its check: "));
  EXPECT_TRUE(fs::is_directory(fileOf(15)));
  EXPECT_EQ(can_test::readBytes(fileOf(14)), framesBytes(14, 3));
}

TEST_F(FileHealth, RepairThatCannotBeWrittenKeepsTheOriginal) {
  const std::string damaged = framesBytes(15, 4) + "x";
  can_test::writeBytes(fileOf(15), damaged);
  // A directory at the repair file's name blocks writing the repair. The original stays as it is
  // and no damaged copy is made.
  fs::create_directory(folder() / "Vyr3xCAN2022021715._new.can");
  EXPECT_EQ(can_.canfilehealth(), CanHealthResult::CannotWrite);
  EXPECT_EQ(can_test::readBytes(fileOf(15)), damaged);
  EXPECT_FALSE(fs::exists(damagedOf(15)));
  EXPECT_EQ(takeSaid(),
            "File health: " + fileOf(15).string() + " is damaged but cannot be repaired: " +
                (folder() / "Vyr3xCAN2022021715._new.can").string() + ": Is a directory");
}

TEST_F(FileHealth, FramesAreWrittenOnlyWhileARepairRuns) {
  auto frame = makeFrame(75, at(2022, 2, 17, 15), 1);
  // Outside a running repair, CANschreiben writes nothing and reports NoRepairFile.
  EXPECT_EQ(can_.CANschreiben(*frame), CanWriteResult::NoRepairFile);
}

}  // namespace
}  // namespace vyr4
