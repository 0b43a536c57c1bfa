/*
 * Checks PlaceDefaultData, which copies a message table into the ini folder and default and demo
 * data into the customer folder without overwriting existing files, and returns one status line
 * per step. The status lines are compared by index: 0 and 2 are headings, 1 is the message table,
 * 3 demo data, 4 users, 5 alarms and 6 Quv data. Each test gets its own temporary root, named by
 * process id and test name, with home and ini created and the customer folder left for the test to
 * create, so a missing customer folder can also be checked.
 */
#include "server/core/main/default_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace vyr4 {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::u16string>;

class DefaultDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep concurrent runs and separate tests out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("default-data-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "ini");
    // home, ini and customer, in the member order of DefaultDataFolders.
    folders_ = {root_ / "home", root_ / "ini", root_ / "customer"};
  }
  void TearDown() override { fs::remove_all(root_); }
  // Creates parent folders first and writes in binary, so the contents compare byte for byte.
  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
  DefaultDataFolders folders_;
};

TEST_F(DefaultDataTest, FreshCustomerGetsDefaultsAndDemoData) {
  fs::create_directories(folders_.customer);
  write(folders_.home / "MSGTable.kvd", "messages");
  write(folders_.home / "vyr4xuserdat_dflt.kvd", "default users");
  write(folders_.home / "vyr4xalarmdat_dflt.kvd", "default alarms");
  write(folders_.home / "demo" / "vyr4xalarmdat.kvd", "demo alarms");
  write(folders_.home / "demo" / "CAN-Data" / "Vyr3xCAN2026121407.CAN3", "frames");
  fs::create_directories(folders_.home / "demo" / "nested" / "skipped");

  // Demo data is placed before the alarm defaults, so the demo alarm file is already present when
  // the alarm step runs, and that step reports it in place.
  const Lines lines = PlaceDefaultData(folders_);
  EXPECT_EQ(lines, (Lines{u"Check MSG-Table...", u"MSGTable = Defaults copy ok", u"Check Customerdefaults...",
                          u"DemoData = Defaults copy ok", u"UserData = Defaults copy ok",
                          u"AlarmData = already in place", u"QuvData = No Default found"}));
  EXPECT_EQ(read(folders_.ini / "MSGTable.kvd"), "messages");
  EXPECT_EQ(read(folders_.customer / "vyr4xuserdat.kvd"), "default users");
  EXPECT_EQ(read(folders_.customer / "vyr4xalarmdat.kvd"), "demo alarms");  // the demo copy came first
  EXPECT_EQ(read(folders_.customer / "CAN-Data" / "Vyr3xCAN2026121407.CAN3"), "frames");
  // The empty nested folder chain in the demo folder is not recreated, while the CAN-Data folder
  // with its file is.
  EXPECT_FALSE(fs::exists(folders_.customer / "nested"));
  // No temporary copies are left behind.
  for (const auto& entry : fs::directory_iterator(folders_.customer)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

TEST_F(DefaultDataTest, ExistingFilesAreNeverOverwritten) {
  fs::create_directories(folders_.customer);
  write(folders_.customer / "vyr4xuserdat.kvd", "the customer's users");
  // An existing demo file, even an empty one, makes demo data count as already in place.
  write(folders_.customer / "demo.kvd", "");
  write(folders_.home / "vyr4xuserdat_dflt.kvd", "default users");
  const Lines lines = PlaceDefaultData(folders_);
  EXPECT_EQ(lines[1], u"MSGTable = No Default found");
  EXPECT_EQ(lines[3], u"DemoData = already in place");
  EXPECT_EQ(lines[4], u"UserData = already in place");
  EXPECT_EQ(read(folders_.customer / "vyr4xuserdat.kvd"), "the customer's users");
}

TEST_F(DefaultDataTest, MissingCustomerFolderFailsItsCopies) {
  write(folders_.home / "vyr4xuserdat_dflt.kvd", "default users");
  fs::create_directories(folders_.home / "demo");
  // The customer folder is never created: the demo and user copies fail, and alarms have no
  // default to copy.
  const Lines lines = PlaceDefaultData(folders_);
  EXPECT_EQ(lines[3], u"DemoData = destination does not exist");
  EXPECT_EQ(lines[4], u"UserData = Defaults copy failed");
  EXPECT_EQ(lines[5], u"AlarmData = No Default found");
}

TEST_F(DefaultDataTest, EmptyDemoFolderCountsAsAFailedCopy) {
  fs::create_directories(folders_.customer);
  fs::create_directories(folders_.home / "demo");
  // A demo folder with nothing in it is reported as a failed copy rather than as nothing to do.
  EXPECT_EQ(PlaceDefaultData(folders_)[3], u"DemoData = Defaults copy failed");
}

// The user file holds every login digest: its copy of a default readable by everyone is the
// owner's alone from its creation on; other copies keep the default's mode.
TEST_F(DefaultDataTest, UserFileCopyIsOwnerOnlyOthersKeepTheirMode) {
  fs::create_directories(folders_.customer);
  write(folders_.home / "vyr4xuserdat_dflt.kvd", "digests");
  write(folders_.home / "vyr4xalarmdat_dflt.kvd", "alarms");
  // Mode 0644: read and write for the owner, read for group and others.
  const fs::perms everyone = fs::perms::owner_read | fs::perms::owner_write |
                             fs::perms::group_read | fs::perms::others_read;
  fs::permissions(folders_.home / "vyr4xuserdat_dflt.kvd", everyone);
  fs::permissions(folders_.home / "vyr4xalarmdat_dflt.kvd", everyone);
  PlaceDefaultData(folders_);
  // Masks to the permission bits only, so other status bits do not affect the comparison.
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(folders_.customer / "vyr4xuserdat.kvd"),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read(folders_.customer / "vyr4xuserdat.kvd"), "digests");
  EXPECT_EQ(mode(folders_.customer / "vyr4xalarmdat.kvd"), everyone);
  EXPECT_EQ(read(folders_.customer / "vyr4xalarmdat.kvd"), "alarms");
}

}  // namespace
}  // namespace vyr4
