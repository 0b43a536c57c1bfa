#include "platform/fs/coalesced_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/fixtures/hang_deadline.h"
#include "tests/fixtures/no_disk_space.h"
#include "tests/platform/fs/fs_test_folder.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using CoalescedWriter = test::FsTestFolder;

TEST_F(CoalescedWriter, TheNewestBytesReachTheFile) {
  const fs::path file = dir_ / "list.kvd";
  {
    CoalescedFileWriter writer(1h);
    for (int i = 0; i < 100; ++i) writer.Put(file, "version " + std::to_string(i));
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(get(file), "version 99");
    EXPECT_EQ(writer.TakeReport(), std::nullopt) << "nothing failed";
    writer.Put(file, "at stop");
  }
  EXPECT_EQ(get(file), "at stop") << "what is pending is written before the writer ends";
}

// Bytes handed over while a write runs follow it at once: only a failed write waits for the
// retry interval (an hour here).
TEST_F(CoalescedWriter, BytesHandedOverDuringAWriteFollowItAtOnce) {
  const fs::path file = dir_ / "list.kvd";
  const std::string large(16 << 20, 'x');  // long enough to be seen under way
  CoalescedFileWriter writer(1h);
  writer.Put(file, large);
  const auto underWayOrDone = [&] {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() == ".tmp") return true;
    }
    std::error_code error;
    return fs::file_size(file, error) == large.size();
  };
  const auto until = std::chrono::steady_clock::now() + test::kHangDeadline;
  while (!underWayOrDone() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  writer.Put(file, "newer");
  bool newest = false;
  while (!newest && std::chrono::steady_clock::now() < until + test::kHangDeadline) {
    std::error_code error;
    newest = fs::file_size(file, error) == 5;
    if (!newest) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(newest && get(file) == "newer") << "the newer bytes waited for the retry interval";
}

// A full disk: the failure is reported once, the bytes wait, and once space is back they are
// written (by a flush here; by the retry or newer bytes otherwise) and the recovery is reported.
TEST_F(CoalescedWriter, AFailedWriteIsReportedOnceAndWrittenWhenSpaceReturns) {
  const fs::path file = dir_ / "list.kvd";
  CoalescedFileWriter writer(1h);
  writer.Put(file, "first");
  ASSERT_TRUE(writer.Flush());
  {
    test::NoDiskSpace full;
    writer.Put(file, "second");
    EXPECT_FALSE(writer.Flush());
    writer.Put(file, "third");
    EXPECT_FALSE(writer.Flush());
    const auto report = writer.TakeReport();
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->failed);
    EXPECT_FALSE(report->reason.empty());
    EXPECT_EQ(writer.TakeReport(), std::nullopt) << "said once";
    EXPECT_EQ(get(file), "first");
  }
  EXPECT_TRUE(writer.Flush());
  EXPECT_EQ(get(file), "third");
  const auto report = writer.TakeReport();
  ASSERT_TRUE(report.has_value());
  EXPECT_FALSE(report->failed);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename(), "list.kvd") << "no temporary left";
}

}  // namespace
}  // namespace vyr4
