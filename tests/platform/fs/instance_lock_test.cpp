/*
 * Checks InstanceLock::Take, which returns an Outcome holding either the lock, or the id of the
 * process that holds it, or an error text. The taker writes its pid and a newline into a 0600
 * file. A refused taker leaves the file untouched. Releasing the lock lets the next Take succeed
 * whatever the file says. The fixture's file() names the lock file in the test folder, and
 * contents() reads it back.
 */
#include "platform/fs/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/lib/basic/basic_env.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public testing::TempFolderTest {
 protected:
  std::string contents() const { return read(file()); }
  fs::path file() const { return dir_ / "Program.lock"; }
};

TEST_F(InstanceLockTest, SecondTakerIsRefusedWithTheHoldersIdAndLeavesTheFileAlone) {
  InstanceLock::Outcome first = InstanceLock::Take(file());
  ASSERT_TRUE(first.lock) << first.error;
  const std::string written = contents();
  // The holder's file holds its pid and a newline.
  EXPECT_EQ(written, std::to_string(::getpid()) + "\n");
  struct stat before {};
  ASSERT_EQ(::stat(file().c_str(), &before), 0);
  EXPECT_EQ(before.st_mode & 0777, 0600u);

  // flock conflicts between open files, so a second open in this process stands for a
  // second program.
  const InstanceLock::Outcome second = InstanceLock::Take(file());
  EXPECT_FALSE(second.lock);
  EXPECT_EQ(second.holder, ::getpid());
  EXPECT_TRUE(second.error.empty());
  struct stat after {};
  ASSERT_EQ(::stat(file().c_str(), &after), 0);
  // An unchanged modification time shows that the refused taker neither wrote to nor truncated the
  // file.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(contents(), written);

  first.lock.reset();  // released: the next start takes it, whatever the file still says
  EXPECT_TRUE(InstanceLock::Take(file()).lock);
}

TEST_F(InstanceLockTest, HeldLockWithoutIdOrUnopenableFile) {
  { std::ofstream(file()) << "garbage"; }
  InstanceLock::Outcome first = InstanceLock::Take(file());
  ASSERT_TRUE(first.lock);
  { std::ofstream(file(), std::ios::trunc) << "garbage"; }
  EXPECT_EQ(InstanceLock::Take(file()).holder, -1);

  const InstanceLock::Outcome missing = InstanceLock::Take(dir_ / "no" / "Program.lock");
  EXPECT_FALSE(missing.lock);
  // holder 0 with a non-empty error means the file could not be opened; the error names the path
  // and the errno text.
  EXPECT_EQ(missing.holder, 0);
  EXPECT_NE(missing.error.find("no/Program.lock: No such file or directory"), std::string::npos)
      << missing.error;
}

}  // namespace
}  // namespace vyr4
