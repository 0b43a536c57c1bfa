/*
 * Exercises the atomic file helpers in a fresh folder that FsTestFolder makes for each test.
 * writeFileAtomically must replace a file whole. removeLeftTemporaries and removeLeftTemporariesIn
 * must sweep away stray temporaries. narrowToOwnerOnly and makeOwnerOnly must leave a file
 * readable and writable by its owner only. Each test builds files under dir_, calls a helper, then
 * checks bytes through get, modes through stat or std::filesystem, and the number of entries in
 * the folder to show that no temporary was left beside the target. The tests that set the umask to
 * 0 put the old value back after the calls under test.
 */
#include "platform/fs/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/fixtures/hang_deadline.h"
#include "tests/platform/fs/fs_test_folder.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

// Adds a count of the entries directly in dir_, so a test can show that a write left no temporary
// beside its target.
class AtomicFile : public test::FsTestFolder {
 protected:
  std::size_t entries() const {
    // std::distance against a default-constructed end iterator walks the folder once; a subfolder
    // counts as one entry and is not entered.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
};

TEST_F(AtomicFile, CreatesAndReplacesKeepingPermissions) {
  const fs::path target = dir_ / "data.kvd";
  // The explicit length of 3 keeps the embedded zero byte, so the test also checks that bytes
  // after a NUL reach the file.
  ASSERT_TRUE(writeFileAtomically(target, std::string("a\0b", 3)));
  EXPECT_EQ(get(target), std::string("a\0b", 3));
  // The mode is set to 0640 between writes, so the next replacement must carry that mode over
  // rather than give the file the mode of a new one.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(writeFileAtomically(target, "second"));
  EXPECT_EQ(get(target), "second");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // Empty content is valid: the result is a zero-length file, not a failure.
  ASSERT_TRUE(writeFileAtomically(target, ""));
  EXPECT_EQ(fs::file_size(target), 0u);
  // After three replacements only data.kvd remains, so each temporary was renamed over the target
  // or removed.
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, FailuresLeaveTargetAndNoTemporary) {
  fs::create_directory(dir_ / "folder");
  std::error_code error;
  // A target that is a folder must fail, set the error, and leave the folder in place.
  EXPECT_FALSE(writeFileAtomically(dir_ / "folder", "x", &error));
  EXPECT_TRUE(error);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  // The parent folder does not exist, so no temporary can be made; the code must be
  // no_such_file_or_directory.
  EXPECT_FALSE(writeFileAtomically(dir_ / "missing" / "x", "x", &error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  // The single entry is the folder itself: neither failed write left a temporary behind.
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, TemporariesLeftByAKilledRewriteAreRemoved) {
  const fs::path target = dir_ / "Vyr4x.ini";
  std::ofstream(target) << "kept";
  // The matching names are the target's name, then .~, then exactly eight hex digits of either
  // case, then .tmp.
  const char* left[] = {"Vyr4x.ini.~0123abcd.tmp", "Vyr4x.ini.~DEADBEEF.tmp"};
  // Each name misses the pattern in one way: seven digits, a non-hex x, another base name, a
  // trailing suffix, or no temporary part at all.
  const char* others[] = {"Vyr4x.ini.~0123abc.tmp", "Vyr4x.ini.~0123abcx.tmp",
                          "Other.ini.~0123abcd.tmp", "Vyr4x.ini.~0123abcd.tmp.bak",
                          "Vyr4x.ini.bak"};
  for (const char* name : left) std::ofstream(dir_ / name) << "half";
  for (const char* name : others) std::ofstream(dir_ / name) << "other";
  fs::create_directory(dir_ / "Vyr4x.ini.~00000000.tmp");  // not a file: left alone

  // The return value counts the files removed: the two in left, and not the directory.
  EXPECT_EQ(removeLeftTemporaries(target), 2);
  for (const char* name : left) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const char* name : others) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_EQ(get(target), "kept");
  // A target whose folder is missing removes nothing and gives 0 rather than an error.
  EXPECT_EQ(removeLeftTemporaries(dir_ / "missing" / "x.ini"), 0);
}

TEST_F(AtomicFile, TemporariesOfEveryFileInAFolderAreRemoved) {
  const char* left[] = {"Vyr4ClientList.kvd.~0123abcd.tmp", "vyr4xuserdat.kvd.~DEADBEEF.tmp",
                        "Gone.kvd.~00000000.tmp"};  // its file need not exist
  // The first name has an empty base name, and 0123abcg holds a non-hex g, so both are kept along
  // with the short name and the plain file.
  const char* others[] = {".~0123abcd.tmp", "x.~0123abc.tmp", "x.~0123abcg.tmp", "x.kvd"};
  for (const char* name : left) std::ofstream(dir_ / name) << "half";
  for (const char* name : others) std::ofstream(dir_ / name) << "other";
  fs::create_directories(dir_ / "sub");
  std::ofstream(dir_ / "sub" / "y.~0123abcd.tmp") << "not this folder";

  // Every name in left goes, whatever its base name; the file in sub shows that the sweep does not
  // descend into subfolders.
  EXPECT_EQ(removeLeftTemporariesIn(dir_), 3);
  for (const char* name : left) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const char* name : others) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "y.~0123abcd.tmp"));
  // A missing folder gives 0.
  EXPECT_EQ(removeLeftTemporariesIn(dir_ / "missing"), 0);
}

// The temporary file is looked at the moment it appears: it must never be readable by others,
// whatever the umask, though the finished file gets the usual mode of a new file.
TEST_F(AtomicFile, TemporaryIsOwnerOnlyFromItsCreation) {
  // inotify reports each created name in dir_, and the observer thread stats that name while it
  // may still exist.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir_.c_str(), IN_CREATE), 0);
  // With umask 0 only the mode that the helper asks for limits the temporary, so any wider mode
  // would show.
  const mode_t before = ::umask(0);
  // seen counts temporaries that stat reached before their rename; wider counts those with any
  // group or other bit.
  std::atomic<int> seen = 0;
  std::atomic<int> wider = 0;
  std::thread observer([&] {
    // Aligned for inotify_event so that the records read into it can be cast in place.
    alignas(inotify_event) char buffer[4096];
    while (true) {
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      // A read of zero bytes or an error ends the observer; the usual end is the stop file.
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Each record is the fixed header plus len bytes of padded name, so the next record starts
        // there.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // len 0 means the event carries no name; the empty string is used then.
        const std::string name = event->len > 0 ? event->name : "";
        // Events arrive in creation order, so reaching stop means every earlier event has been
        // looked at.
        if (name == "stop") return;
        struct stat info {};
        // stat fails once the temporary has been renamed away; such misses are not counted.
        if (name.ends_with(".tmp") && ::stat((dir_ / name).c_str(), &info) == 0) {
          ++seen;
          // Mask 077 covers every group and other permission bit.
          if ((info.st_mode & 077) != 0) ++wider;
        }
      }
    }
  });
  // Writes go on until the observer has caught a temporary file while it existed: on a loaded
  // machine it may miss many.
  const std::string big(8 << 20, 's');
  // The hang deadline bounds the loop, so a machine where no temporary is ever caught fails the
  // check below instead of looping forever.
  const auto deadline = std::chrono::steady_clock::now() + test::kHangDeadline;
  while (seen == 0 && std::chrono::steady_clock::now() < deadline) {
    // Eight MiB of content keeps each temporary alive long enough to give the observer a chance at
    // it.
    ASSERT_TRUE(writeFileAtomically(dir_ / "secrets.kvd", big));
    // Removing the target means each round starts with no existing file whose mode could be
    // carried over.
    fs::remove(dir_ / "secrets.kvd");
  }
  // Written under umask 0, plain.kvd must end with mode 0666, the mode of a new file, not the
  // temporary's owner-only mode.
  ASSERT_TRUE(writeFileAtomically(dir_ / "plain.kvd", "x"));
  ::umask(before);
  // Creating stop raises the IN_CREATE event that ends the observer.
  std::ofstream(dir_ / "stop");
  observer.join();
  ::close(watch);
  EXPECT_GT(seen, 0) << "no temporary file was caught while it existed";
  EXPECT_EQ(wider, 0);
  EXPECT_EQ(fs::status(dir_ / "plain.kvd").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
}

TEST_F(AtomicFile, WiderFilesAreNarrowedOnce) {
  const fs::path file = dir_ / "Vyr4x.ini";
  std::ofstream(file) << "[Ovano]";
  // Group read is the only bit beyond owner read and write, giving 0640.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // true reports that the mode was changed.
  EXPECT_TRUE(narrowToOwnerOnly(file));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(narrowToOwnerOnly(file)) << "already narrow: nothing to log";
  // A missing file also gives false.
  EXPECT_FALSE(narrowToOwnerOnly(dir_ / "missing.ini"));
  // Only the mode changes; the bytes stay.
  EXPECT_EQ(get(file), "[Ovano]");
}

TEST_F(AtomicFile, OwnerOnlyFromCreationAndKeptByRewrites) {
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  const fs::path fresh = dir_ / "secrets.kvd";
  const mode_t before = ::umask(0);  // even a permissive umask gives no one else access
  // A missing file is created with mode 0600 even under umask 0.
  ASSERT_TRUE(makeOwnerOnly(fresh));
  ::umask(before);
  EXPECT_EQ(mode(fresh), ownerOnly);
  // A later atomic rewrite keeps the 0600 mode.
  ASSERT_TRUE(writeFileAtomically(fresh, "digests"));
  EXPECT_EQ(mode(fresh), ownerOnly);
  EXPECT_EQ(get(fresh), "digests");

  const fs::path existing = dir_ / "open.ini";
  std::ofstream(existing) << "kept";
  // The file starts at 0744, with execute and read bits to remove.
  fs::permissions(existing, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  // On an existing file the mode is narrowed and the contents stay.
  ASSERT_TRUE(makeOwnerOnly(existing));
  EXPECT_EQ(mode(existing), ownerOnly);
  EXPECT_EQ(get(existing), "kept");
  // A missing parent folder gives false.
  EXPECT_FALSE(makeOwnerOnly(dir_ / "missing" / "x.ini"));
}

}  // namespace
}  // namespace vyr4
