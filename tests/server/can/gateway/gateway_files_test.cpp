// The gateway's files on disk: the hourly recording file and the customer's TAN and
// destination files, in a temporary folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "lib/can/recording_format.h"
#include "lib/text/convert.h"
#include "server/can/gateway/customer_files.h"
#include "server/can/gateway/hourly_recorder.h"
#include "tests/fixtures/no_disk_space.h"
#include "tests/server/can/gateway/gateway_test_util.h"

namespace vyr4 {
namespace {

using namespace gwtest;

class GatewayFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("gwfiles_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static canmsg40_stuct Frame(std::uint16_t length, double time, std::uint8_t cc = 7) {
    canmsg40_stuct f;
    const std::string bytes = CcFrame(length, 0x30);
    std::copy(bytes.begin(), bytes.end(), f.b.begin());
    f.setRxtime(time);
    f.setController(cc);
    return f;
  }

  // The recorder, saying into log_ and operator_.
  HourlyRecorder Recorder() {
    return HourlyRecorder(ReportSinks{[this](const std::u16string& l) { log_.push_back(l); },
                                      [this](const std::u16string& l) { operator_.push_back(l); }});
  }

  std::filesystem::path dir_;
  std::vector<std::u16string> log_;
  std::vector<std::u16string> operator_;
};

TEST_F(GatewayFilesTest, RecordingFollowsTheHourOfEachFrameAndIsFlushedPerBurst) {
  HourlyRecorder rec = Recorder();
  rec.SetFolder(dir_);
  const double t13 = At(2024, 3, 5, 13, 59, 59);
  const double t14 = At(2024, 3, 5, 14, 0, 0);
  EXPECT_EQ(rec.Write(Frame(38, t13)), 0);
  EXPECT_EQ(rec.Write(Frame(39, t13)), 0);
  const auto f13 = dir_ / "CAN-Data" / "Vyr3xCAN2024030513.CAN3";
  EXPECT_EQ(Read(f13).size(), 0u);  // nothing before the end of the burst
  EXPECT_EQ(rec.Flush(), 0);
  EXPECT_EQ(Read(f13).size(), 3u * 40);  // 38 bytes: one record, 39 bytes: two
  EXPECT_EQ(rec.Write(Frame(74, t14)), 0);
  EXPECT_EQ(rec.Write(Frame(75, t14)), 0);
  EXPECT_EQ(rec.Flush(), 0);
  EXPECT_EQ(rec.FileName(), "Vyr3xCAN2024030514.CAN3");
  const std::string f14 = Read(dir_ / "CAN-Data" / "Vyr3xCAN2024030514.CAN3");
  ASSERT_EQ(f14.size(), 5u * 40);  // 74 bytes: two records, 75 bytes: three
  EXPECT_EQ(U8(f14, 2), 1);        // head record
  EXPECT_EQ(U8(f14, 38), 7);       // extra byte 1
  EXPECT_EQ(Read(f13).size(), 3u * 40);
}

// The readers follow the recordings in name order: a frame whose hour's file is named before
// the newest one written (the clock stepped back across an hour, or was put right after running
// a day ahead) goes into the newest file with its own time, also after a restart. A repeated
// hour (daylight-saving time ends) only makes its file grow. Each time the clock comes to stand
// behind the newest recorded data it is said once, with both times, and once when it no longer
// does.
TEST_F(GatewayFilesTest, AClockBehindTheNewestFileGoesOnWritingThatFile) {
  const auto file = [](const char* hour) { return std::string("Vyr3xCAN") + hour + ".CAN3"; };
  struct Step {
    double time;
    const char* hour;  // of the file written
  } steps[] = {
      {At(2024, 3, 5, 13, 59, 50), "2024030513"}, {At(2024, 3, 5, 14, 0, 5), "2024030514"},
      {At(2024, 3, 5, 13, 59, 30), "2024030514"},  // stepped back 35 s
      {At(2024, 3, 5, 14, 0, 1), "2024030514"},   {At(2024, 3, 6, 14, 0, 0), "2024030614"},
      {At(2024, 3, 5, 14, 20, 0), "2024030614"},  // put right after a day ahead
      {At(2024, 3, 6, 15, 0, 0), "2024030615"},   {At(2024, 3, 6, 15, 30, 0), "2024030615"},
  };
  {
    HourlyRecorder rec = Recorder();
    rec.SetFolder(dir_);
    for (const Step& step : steps) {
      EXPECT_EQ(rec.Write(Frame(38, step.time)), 0);
      EXPECT_EQ(rec.Flush(), 0);
      EXPECT_EQ(rec.FileName(), file(step.hour));
    }
  }
  HourlyRecorder again = Recorder();
  again.SetFolder(dir_);
  EXPECT_EQ(again.Write(Frame(38, At(2024, 3, 5, 14, 25, 0))), 0);
  EXPECT_EQ(again.Flush(), 0);
  EXPECT_EQ(again.FileName(), file("2024030615"));

  const auto timeAt = [](const std::string& bytes, std::size_t record) {
    double t = 0;
    std::memcpy(&t, bytes.data() + record * 40 + 8, 8);
    return t;
  };
  const std::string f14 = Read(dir_ / "CAN-Data" / file("2024030514"));
  ASSERT_EQ(f14.size(), 3u * 40);
  EXPECT_EQ(timeAt(f14, 1), steps[2].time);
  const std::string f0615 = Read(dir_ / "CAN-Data" / file("2024030615"));
  ASSERT_EQ(f0615.size(), 3u * 40);
  EXPECT_EQ(timeAt(f0615, 2), At(2024, 3, 5, 14, 25, 0));
  const std::u16string behind = u" stands behind the newest recorded data";
  const std::u16string noLonger = u" no longer stands behind the newest recorded data";
  ASSERT_EQ(log_.size(), 5u);
  EXPECT_EQ(log_[0], u"CAN-File: the clock (2024-03-05 13:59:30)" + behind +
                         u" (the hour from 2024-03-05 14:00:00): frames go on into " +
                         utf2uni((dir_ / "CAN-Data" / file("2024030514")).string()) +
                         u" until the clock reaches that hour");
  EXPECT_NE(log_[1].find(u"(2024-03-05 14:00:01)" + noLonger), std::u16string::npos);
  EXPECT_NE(log_[2].find(u"(2024-03-05 14:20:00)" + behind + u" (the hour from 2024-03-06 14"),
            std::u16string::npos);
  EXPECT_NE(log_[3].find(u"(2024-03-06 15:00:00)" + noLonger), std::u16string::npos);
  EXPECT_NE(log_[4].find(u"(2024-03-05 14:25:00)" + behind + u" (the hour from 2024-03-06 15"),
            std::u16string::npos);
  EXPECT_EQ(operator_, log_);
}

// Positions in a recording are 32-bit: a frame that would take a file past 4 GiB goes, after
// the burst before it, into the file of the next hour, which the readers order after it; a
// full next hour's file passes on to the hour after that. The clock is not said to stand behind.
TEST_F(GatewayFilesTest, AFullRecordingGoesOnInTheNextHoursFile) {
  constexpr std::uint64_t kFull = canrecord::kMaxBytes;
  const double t = At(2024, 3, 5, 14, 10, 0);
  const auto path = [&](const char* hour) {
    return dir_ / "CAN-Data" / (std::string("Vyr3xCAN") + hour + ".CAN3");
  };
  std::filesystem::create_directories(dir_ / "CAN-Data");
  // Sparse files: their holes take no disk.
  const auto sparse = [](const std::filesystem::path& p, std::uint64_t size) {
    std::ofstream(p, std::ios::binary).close();
    std::filesystem::resize_file(p, size);
  };
  sparse(path("2024030514"), kFull - 40);
  HourlyRecorder rec = Recorder();
  rec.SetFolder(dir_);
  EXPECT_EQ(rec.Write(Frame(38, t)), 0);  // the last record the hour's file takes
  EXPECT_EQ(rec.Flush(), 0);
  EXPECT_EQ(std::filesystem::file_size(path("2024030514")), kFull);
  sparse(path("2024030515"), kFull - 40);  // the next hour's is full too
  EXPECT_EQ(rec.Write(Frame(39, t)), 0);   // two records
  EXPECT_EQ(rec.Flush(), 0);
  EXPECT_EQ(rec.FileName(), "Vyr3xCAN2024030516.CAN3");
  EXPECT_EQ(std::filesystem::file_size(path("2024030514")), kFull);
  EXPECT_EQ(std::filesystem::file_size(path("2024030515")), kFull - 40);
  EXPECT_EQ(std::filesystem::file_size(path("2024030516")), 80u);
  EXPECT_EQ(rec.Write(Frame(38, t + 1.0 / 86400)), 0);
  EXPECT_EQ(rec.Flush(), 0);
  EXPECT_EQ(std::filesystem::file_size(path("2024030516")), 120u);
  EXPECT_TRUE(log_.empty());
}

TEST_F(GatewayFilesTest, AFailedWriteIsCutBackToTheLastWholeRecordAndTheFileReopened) {
  HourlyRecorder rec = Recorder();
  rec.SetFolder(dir_);
  const double t = At(2024, 3, 5, 13, 0, 0);
  ASSERT_EQ(rec.Write(Frame(30, t)), 0);
  ASSERT_EQ(rec.Flush(), 0);
  const auto path = dir_ / "CAN-Data" / "Vyr3xCAN2024030513.CAN3";
  {
    // A file-size limit in the middle of the next burst stands for a full disk.
    test::NoDiskSpace full(100);
    rec.Write(Frame(30, t));
    rec.Write(Frame(30, t));
    EXPECT_EQ(rec.Flush(), 3);
    rec.Write(Frame(30, t));  // reopened, and failing the same way: said once
    rec.Write(Frame(30, t));
    EXPECT_EQ(rec.Flush(), 3);
    // The next hour's file, while the disk stays full: not said again.
    for (int i = 0; i < 3; ++i) rec.Write(Frame(30, t + 1.0 / 24));
    EXPECT_EQ(rec.Flush(), 3);
  }
  EXPECT_EQ(log_, std::vector<std::u16string>{u"CAN-File Error: " + utf2uni(path.string()) +
                                              u": File too large; frames are not recorded "
                                              u"until it can be written"});
  EXPECT_EQ(Read(path).size(), 40u);
  const auto next = dir_ / "CAN-Data" / "Vyr3xCAN2024030514.CAN3";
  EXPECT_EQ(rec.Write(Frame(30, t + 1.0 / 24)), 0);  // reopened
  EXPECT_EQ(rec.Flush(), 0);
  EXPECT_EQ(Read(next).size(), 40u);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[1],
            u"CAN-File written again: " + utf2uni(next.string()) + u"; 7 frames were not recorded");
  EXPECT_EQ(operator_, log_);
}

// A power cut tore the newest file's last frame and the start could not repair it (the disk
// full): the recorder cuts the torn frame off before it appends, so the frames go on behind whole
// frames on the grid of whole records, where the readers (and a later repair) find them, and
// says so. A frame's head whose continuation records were cut is torn too, on the grid or off it.
TEST_F(GatewayFilesTest, ATornLastFrameIsCutOffBeforeFramesGoOn) {
  const double t = At(2024, 3, 5, 13, 0, 0);
  const auto path = dir_ / "CAN-Data" / "Vyr3xCAN2024030513.CAN3";
  struct Case {
    const char* what;
    std::uint16_t lastLength;  // the second frame's: 30 takes one record, 100 three
    std::uintmax_t cutTo;
  };
  const Case cases[] = {
      {"a torn record", 30, 57},
      {"a head without its continuation records", 100, 80},
      {"a torn continuation record", 100, 140},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    std::filesystem::remove_all(dir_ / "CAN-Data");
    {
      HourlyRecorder rec = Recorder();
      rec.SetFolder(dir_);
      ASSERT_EQ(rec.Write(Frame(30, t)), 0);
      ASSERT_EQ(rec.Write(Frame(c.lastLength, t)), 0);
      ASSERT_EQ(rec.Flush(), 0);
    }
    std::filesystem::resize_file(path, c.cutTo);
    HourlyRecorder rec = Recorder();
    rec.SetFolder(dir_);
    ASSERT_EQ(rec.Write(Frame(30, t)), 0);
    ASSERT_EQ(rec.Flush(), 0);
    const std::string bytes = Read(path);
    ASSERT_EQ(bytes.size(), 80u);
    EXPECT_EQ(U8(bytes, 42), 1);  // the new frame's head record behind the first frame
    EXPECT_EQ(log_, std::vector<std::u16string>{u"CAN-File: " + utf2uni(path.string()) +
                                                u" ended in a torn frame (" +
                                                utf2uni(std::to_string(c.cutTo)) +
                                                u" bytes): cut back to its last whole frame "
                                                u"(40 bytes)"});
  }
}

// An hour's file that cannot be opened records nothing and is tried again at every frame;
// the failure is said once with its reason, and its end once with the frames lost.
TEST_F(GatewayFilesTest, AFileThatCannotBeOpenedIsSaidOnceAndTriedAgain) {
  const double t = At(2024, 3, 5, 13, 0, 0);
  const auto folder = dir_ / "CAN-Data";
  const auto path = folder / "Vyr3xCAN2024030513.CAN3";
  struct Case {
    const char* what;
    std::function<void()> fault;
    std::function<void()> mend;
    const char16_t* reason;
  };
  const Case cases[] = {
      {"CAN-Data is a file", [&] { std::ofstream(folder) << "x"; },
       [&] { std::filesystem::remove(folder); }, u": Not a directory"},
      {"the hour's file is a folder", [&] { std::filesystem::create_directories(path); },
       [&] { std::filesystem::remove(path); }, u": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    operator_.clear();
    HourlyRecorder rec = Recorder();
    rec.SetFolder(dir_);
    c.fault();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rec.Write(Frame(30, t)), 3);
    EXPECT_EQ(rec.Flush(), 0);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], u"CAN-File Error: " + utf2uni(path.string()) + c.reason +
                           u"; frames are not recorded until it can be written");
    c.mend();
    EXPECT_EQ(rec.Write(Frame(30, t)), 0);
    EXPECT_EQ(rec.Flush(), 0);
    EXPECT_EQ(Read(path).size(), 40u);
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_[1], u"CAN-File written again: " + utf2uni(path.string()) +
                           u"; 5 frames were not recorded");
    EXPECT_EQ(operator_, log_);
    std::filesystem::remove_all(folder);
  }
}

// The TAN file is made whole once, then changed entries are written in place; a write that
// fails keeps the table in memory and the next one after the cause is gone writes it whole.
TEST_F(GatewayFilesTest, HighestTanFileWrittenInPlaceAndWholeAfterAFailure) {
  const auto path = dir_ / "Vyr4xMaxTAN.kvd";
  CustomerFiles files;
  files.SetFolder(dir_);
  EXPECT_EQ(files.LoadMaxTan(), GatewayFiles::TanTable{});  // no file
  files.NoteMaxTan(7, 0x123456);
  files.NoteMaxTan(255, 9);
  EXPECT_TRUE(files.MaxTanNoted());
  ASSERT_TRUE(files.WriteNotedMaxTan());
  EXPECT_FALSE(files.MaxTanNoted());
  std::string bytes = Read(path);
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(bytes.substr(28, 4), std::string("\x56\x34\x12\x00", 4));
  EXPECT_EQ(bytes.substr(1020, 4), std::string("\x09\x00\x00\x00", 4));

  const auto mode = std::filesystem::status(path).permissions();
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  files.NoteMaxTan(9, 0x0A0B0C);
  ASSERT_TRUE(files.WriteNotedMaxTan());
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // in place, not a new file
  EXPECT_EQ(std::filesystem::status(path).permissions(), mode);
  bytes = Read(path);
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(bytes.substr(36, 4), std::string("\x0C\x0B\x0A\x00", 4));
  EXPECT_TRUE(files.SyncMaxTan());

  // A folder in the file's place cannot be written over; once it is gone, the next change
  // brings the failed entry along.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  files.NoteMaxTan(3, 5);
  EXPECT_FALSE(files.WriteNotedMaxTan());
  EXPECT_FALSE(files.LastError().empty());
  std::filesystem::remove(path);
  files.NoteMaxTan(4, 6);
  ASSERT_TRUE(files.WriteNotedMaxTan());
  GatewayFiles::TanTable expected{};
  expected[3] = 5;
  expected[4] = 6;
  expected[7] = 0x123456;
  expected[9] = 0x0A0B0C;
  expected[255] = 9;
  EXPECT_EQ(files.LoadMaxTan(), expected);

  // A short file: what it holds byte for byte (a cut entry keeps its low bytes), the rest 0;
  // the first change makes it whole again.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write("\x01\x00\x00\x00\x02\x01", 6);
  GatewayFiles::TanTable shortTable{};
  shortTable[0] = 1;
  shortTable[1] = 0x0102;
  EXPECT_EQ(files.LoadMaxTan(), shortTable);
  files.NoteMaxTan(2, 3);
  ASSERT_TRUE(files.WriteNotedMaxTan());
  shortTable[2] = 3;
  EXPECT_EQ(Read(path).size(), 1024u);
  EXPECT_EQ(files.LoadMaxTan(), shortTable);
}

TEST_F(GatewayFilesTest, DestinationsFromTheIniFileReloadedAfterAMinute) {
  CustomerFiles files;
  files.SetFolder(dir_);
  const double t = At(2024, 3, 5, 13, 0, 0);
  EXPECT_FALSE(files.FindDestination(5, t).loaded);  // no file
  const auto path = dir_ / "Vyr4Destinations.kvd";
  std::ofstream(path) << "[Dest0]\ndest=5\nname=Lab\n[Dest1]\ndest=6\nname=K\xC3\xBC"
                         "che\n[Dest3]\ndest=8\nname=x\n";
  auto found = files.FindDestination(6, t + 0.00001);  // the failed load is tried again at once
  EXPECT_TRUE(found.loaded && found.found);
  EXPECT_EQ(found.name,
            "K\xC3\xBC"
            "che");
  EXPECT_FALSE(files.FindDestination(8, t).found);  // behind the gap after Dest1
  std::ofstream(path) << "[Dest0]\ndest=5\nname=Office\n";
  EXPECT_EQ(files.FindDestination(5, t + 0.0001).name, "Lab");  // loaded less than 60 s ago
  EXPECT_EQ(files.FindDestination(5, t + 0.001).name, "Office");
}

}  // namespace
}  // namespace vyr4
