/*
 * Checks readFileBounded, which reads a whole file into a string only if its size is within a
 * limit and reports a ReadStatus: kOk, kTooLarge, kMissing or kFailed.
 */
#include "platform/fs/bounded_read.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform/fs/fs_test_folder.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

using BoundedRead = test::FsTestFolder;

TEST_F(BoundedRead, ReadsUpToTheLimitAndRefusesMore) {
  // The string starts non-empty, so a successful read must replace its contents, not append to
  // them.
  std::string bytes = "left over";
  std::ofstream(dir_ / "ten", std::ios::binary) << "0123456789";
  EXPECT_EQ(readFileBounded(dir_ / "ten", 10, bytes), ReadStatus::kOk);
  EXPECT_EQ(bytes, "0123456789");
  // A limit one byte below the size refuses the file and leaves the string empty.
  EXPECT_EQ(readFileBounded(dir_ / "ten", 9, bytes), ReadStatus::kTooLarge);
  EXPECT_EQ(bytes, "");
  std::ofstream(dir_ / "empty");
  // An empty file under limit 0 succeeds, so the limit is inclusive.
  EXPECT_EQ(readFileBounded(dir_ / "empty", 0, bytes), ReadStatus::kOk);
  EXPECT_EQ(readFileBounded(dir_ / "missing", 10, bytes), ReadStatus::kMissing);
  EXPECT_EQ(readFileBounded(dir_ / "missing" / "x", 10, bytes), ReadStatus::kMissing);
  // A folder is neither missing nor readable: kFailed.
  EXPECT_EQ(readFileBounded(dir_, 10, bytes), ReadStatus::kFailed);
}

// A huge sparse file is refused by its size alone: nothing of it is read or held.
TEST_F(BoundedRead, HugeSparseFileIsRefusedUnread) {
  const fs::path huge = dir_ / "huge";
  std::ofstream(huge).close();
  // 3 GiB made by resizing alone, so it takes no data blocks.
  fs::resize_file(huge, std::uintmax_t{3} << 30);
  std::string bytes;
  EXPECT_EQ(readFileBounded(huge, 1 << 20, bytes), ReadStatus::kTooLarge);
  EXPECT_EQ(bytes.capacity() < (1u << 20), true);
}

}  // namespace
}  // namespace vyr4
