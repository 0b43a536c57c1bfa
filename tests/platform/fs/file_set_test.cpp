// Several files replaced as one change: all of them, or none.
#include "platform/fs/file_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/atomic_file.h"
#include "tests/fixtures/no_disk_space.h"
#include "tests/platform/fs/fs_test_folder.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

// Writes files with exact modes and lists the folder's full state, so a failed set can be compared
// to the state before it.
class FileSet : public test::FsTestFolder {
 protected:
  // chmod after writing sets the exact mode, whatever the umask.
  void put(const fs::path& file, const std::string& bytes, unsigned mode) const {
    std::ofstream(file, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
  }
  static unsigned modeOf(const fs::path& file) {
    struct stat info {};
    // Keeps the permission bits together with setuid, setgid and sticky; gives 0 when stat fails.
    return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
  // Every entry of the folder with its bytes and mode.
  std::vector<std::string> entries() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      // One line per entry: name, mode in decimal, then the bytes or the word folder. Sorting
      // makes the list independent of directory order.
      all.push_back(entry.path().filename().string() + " " + std::to_string(modeOf(entry.path())) +
                    (entry.is_regular_file() ? " " + get(entry.path()) : " folder"));
    }
    std::sort(all.begin(), all.end());
    return all;
  }
};

TEST_F(FileSet, ReplacesEveryFileWithItsBytesAndMode) {
  put(dir_ / "shared.ini", "old", 0640);
  put(dir_ / "secret.ini", "old secret", 0644);
  std::error_code error;
  // The third field asks for owner-only: shared.ini keeps its 0640, secret.ini narrows to 0600,
  // and fresh.ini, which did not exist, is created at 0600.
  ASSERT_TRUE(replaceFilesTogether({{dir_ / "shared.ini", "new", false},
                                    {dir_ / "secret.ini", "new secret", true},
                                    {dir_ / "fresh.ini", std::string("a\0b", 3), true}},
                                   &error))
      << error.message();
  // Modes print in decimal: 384 is 0600 and 416 is 0640.
  EXPECT_EQ(entries(),
            (std::vector<std::string>{"fresh.ini 384 " + std::string("a\0b", 3),
                                      "secret.ini 384 new secret", "shared.ini 416 new"}));
}

// Whatever keeps one file from being written, none of them changes and nothing is left beside
// them.
TEST_F(FileSet, NoneChangesWhenOneCannotBeWritten) {
  struct Case {
    const char* name;
    const char* second;  // the second file, below the folder
    bool secondIsAFolder;
    bool diskFull;
  };
  const Case cases[] = {
      {"a target is a folder", "b.ini", true, false},
      {"a target's folder is missing", "missing/b.ini", false, false},
      {"the disk is full", "b.ini", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, so files from the previous case cannot skew the
    // snapshot.
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    put(dir_ / "a.ini", "old a", 0600);
    const fs::path second = dir_ / c.second;
    if (c.secondIsAFolder) fs::create_directory(second);
    // The snapshot is taken after setup, so a folder placed as the second target is part of what
    // must stay.
    const std::vector<std::string> before = entries();
    std::error_code error;
    bool replaced = true;
    {
      // The no-space fixture lives only for the call, so entries() reads the folder after it has
      // ended.
      std::optional<test::NoDiskSpace> full;
      if (c.diskFull) full.emplace();
      replaced =
          replaceFilesTogether({{dir_ / "a.ini", "new a", true}, {second, "new b", true}}, &error);
    }
    EXPECT_FALSE(replaced);
    EXPECT_TRUE(error) << "the reason is given";
    // Names, modes and bytes all match the snapshot: a.ini still holds old a and no temporary
    // remains.
    EXPECT_EQ(entries(), before);
  }
}

TEST_F(FileSet, AStagedFileNotCommittedLeavesNothing) {
  put(dir_ / "a.ini", "old", 0644);
  {
    // Staged but destroyed without a commit.
    StagedFile staged;
    ASSERT_TRUE(staged.Stage(dir_ / "a.ini", "new"));
    EXPECT_EQ(get(dir_ / "a.ini"), "old");
  }
  // 420 is 0644: the mode and bytes are unchanged and the staged temporary is gone.
  EXPECT_EQ(entries(), std::vector<std::string>{"a.ini 420 old"});
}

}  // namespace
}  // namespace vyr4
