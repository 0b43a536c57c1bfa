#include "platform/fs/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "atomic_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string get(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_;
};

TEST_F(AtomicFile, CreatesAndReplacesKeepingPermissions) {
  const fs::path target = dir_ / "data.kvd";
  ASSERT_TRUE(writeFileAtomically(target, std::string("a\0b", 3)));
  EXPECT_EQ(get(target), std::string("a\0b", 3));
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(writeFileAtomically(target, "second"));
  EXPECT_EQ(get(target), "second");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_TRUE(writeFileAtomically(target, ""));
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, FailuresLeaveTargetAndNoTemporary) {
  fs::create_directory(dir_ / "folder");
  std::error_code error;
  EXPECT_FALSE(writeFileAtomically(dir_ / "folder", "x", &error));
  EXPECT_TRUE(error);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_FALSE(writeFileAtomically(dir_ / "missing" / "x", "x", &error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, TemporariesLeftByAKilledRewriteAreRemoved) {
  const fs::path target = dir_ / "Vyr4x.ini";
  std::ofstream(target) << "kept";
  const char* left[] = {"Vyr4x.ini.~0123abcd.tmp", "Vyr4x.ini.~DEADBEEF.tmp"};
  const char* others[] = {"Vyr4x.ini.~0123abc.tmp", "Vyr4x.ini.~0123abcx.tmp",
                          "Other.ini.~0123abcd.tmp", "Vyr4x.ini.~0123abcd.tmp.bak",
                          "Vyr4x.ini.bak"};
  for (const char* name : left) std::ofstream(dir_ / name) << "half";
  for (const char* name : others) std::ofstream(dir_ / name) << "other";
  fs::create_directory(dir_ / "Vyr4x.ini.~00000000.tmp");  // not a file: left alone

  EXPECT_EQ(removeLeftTemporaries(target), 2);
  for (const char* name : left) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const char* name : others) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_EQ(get(target), "kept");
  EXPECT_EQ(removeLeftTemporaries(dir_ / "missing" / "x.ini"), 0);
}

TEST_F(AtomicFile, OwnerOnlyFromCreationAndKeptByRewrites) {
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  const fs::path fresh = dir_ / "secrets.kvd";
  const mode_t before = ::umask(0);  // even a permissive umask gives no one else access
  ASSERT_TRUE(makeOwnerOnly(fresh));
  ::umask(before);
  EXPECT_EQ(mode(fresh), ownerOnly);
  ASSERT_TRUE(writeFileAtomically(fresh, "digests"));
  EXPECT_EQ(mode(fresh), ownerOnly);
  EXPECT_EQ(get(fresh), "digests");

  const fs::path existing = dir_ / "open.ini";
  std::ofstream(existing) << "kept";
  fs::permissions(existing, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(makeOwnerOnly(existing));
  EXPECT_EQ(mode(existing), ownerOnly);
  EXPECT_EQ(get(existing), "kept");
  EXPECT_FALSE(makeOwnerOnly(dir_ / "missing" / "x.ini"));
}

}  // namespace
}  // namespace vyr4
