/*
 * Tests the user store's file functions. LoadUserData reads a key-value file into a UserStore and
 * returns kLoaded or kMissing, SaveUserData writes it back, and SetDefaultUserData fills a store
 * for a new customer. Load writes the given text into a temporary folder before reading it, and
 * SaveAndReload runs a save and a load in turn, so a test can set fields and check that they come
 * back unchanged from disk.
 */
#include "server/services/users/user_store.h"

#include <gtest/gtest.h>

#include "lib/ini/ini_file.h"
#include "tests/server/services/users/users_test_util.h"

namespace vyr4::test {
namespace {

using namespace users;

class UserStoreFile : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return folder / kUserDataFileName; }
  LoadResult Load(const std::string& text) {
    WriteFile(file(), text);
    return LoadUserData(store, file());
  }
  // Both steps assert, so a failed save ends the test before the reload can compare anything.
  void SaveAndReload() {
    ASSERT_TRUE(SaveUserData(store, file()));
    ASSERT_EQ(LoadUserData(store, file()), LoadResult::kLoaded);
  }

  TempFolder folder;
  std::unique_ptr<UserStore> owned = std::make_unique<UserStore>();
  UserStore& store = *owned;
};

// User 7 has no name, so it is inactive, yet its other keys are still read; with no accgroup00
// key, slot 0 reads 255. passwort 0xFFFFFFFE reads as -2 in the signed 32-bit field, while the
// 33-bit 0x1FFFFFFFF reads as 0. Profile 3 without a name reads nothing else. Group 2 has no name
// and keeps only its flags, and group 5, which has no parent key, gets its own number as parent.
TEST_F(UserStoreFile, RecordsReadAsTheFileHasThem) {
  ASSERT_EQ(Load("[global]\r\ndataversion=4\r\n"
                 "[user_0007]\r\nactive=2\r\nname=\r\nprofil_id00=3\r\naccgroup01=4\r\npasswort="
                 "0xFFFFFFFE\r\nrfid=0000001234\r\n"
                 "[user_0008]\r\nactive=1\r\nname=Eva\r\npasswort=0x1FFFFFFFF\r\n"
                 "[userprofil_0003]\r\nactive=2\r\nprofilname=\r\nautologoff=9\r\n"
                 "[userprofil_0004]\r\nactive=2\r\nprofilname=P4\r\nopen_devstate=7\r\nwsid03="
                 "0xFFFFFFFF80000001\r\nallws=true\r\n"
                 "[accessgroup002]\r\nflags=2\r\nparentgroup=9\r\nname=half\r\n"
                 "[accessgroup005]\r\nflags=1\r\nname=five\r\n"),
            LoadResult::kLoaded);
  EXPECT_TRUE(store.loaded);
  EXPECT_EQ(store.dataversion, 4);
  const vyruser& nameless = store.users[7];
  EXPECT_EQ(nameless.active, 0) << "no name: inactive";
  EXPECT_EQ(nameless.profil_id[0], 3) << "its other keys are still read";
  EXPECT_EQ(nameless.accgroup[0], 255);
  EXPECT_EQ(nameless.accgroup[1], 4);
  EXPECT_EQ(nameless.pwd, -2);
  EXPECT_EQ(nameless.rfid, "0000001234");
  EXPECT_EQ(nameless.usernr, 7);
  EXPECT_EQ(store.users[8].active, 1);
  EXPECT_EQ(store.users[8].pwd, 0) << "a digest of more than 32 bits is malformed";
  EXPECT_EQ(store.profiles[3].active, 0);
  EXPECT_EQ(store.profiles[3].autologoff, 0) << "a profile without name reads nothing else";
  EXPECT_EQ(store.profiles[4].autologoff, 5) << "the default";
  EXPECT_EQ(store.profiles[4].rights[right::open_devstate], 7u);
  EXPECT_EQ(store.profiles[4].wsid[3], 0xFFFFFFFF80000001ull);
  EXPECT_EQ(store.profiles[4].allworkstations, 1);
  EXPECT_EQ(store.groups[2].flags, 2);
  EXPECT_EQ(store.groups[2].parentgroup, 0) << "published but not defined: only the flags";
  EXPECT_EQ(store.groups[2].name, "");
  EXPECT_EQ(store.groups[5].groupnr, 5);
  EXPECT_EQ(store.groups[5].parentgroup, 5) << "no parent key: its own number";
  EXPECT_EQ(store.groups[5].name, "five");
}

// Extreme values must survive a save and reload: a pwd with its top bit set, all eight accgroup
// slots, wsid[15] and a right of 0xFFFFFFFF. The saved file must have mode 0600.
TEST_F(UserStoreFile, SaveAndReloadKeepsEveryValue) {
  ASSERT_EQ(Load("[accessgroup002]\r\nflags=2\r\n"), LoadResult::kLoaded);
  vyruser& user = store.users[9];
  user.active = 2;
  user.name = "Bob";
  user.pwd = static_cast<std::int32_t>(0x80000001u);
  user.accgroup = {1, 2, 3, 4, 5, 6, 7, 8};
  vyruserprofil& profile = store.profiles[9];
  profile.active = 2;
  profile.name = "P";
  profile.wsid[15] = 0x8000000000000001ull;
  profile.rights[right::open_scheduler] = 0xFFFFFFFFu;
  store.dataversion = 11;
  SaveAndReload();
  EXPECT_EQ(store.users[9].pwd, static_cast<std::int32_t>(0x80000001u));
  EXPECT_EQ(store.users[9].accgroup, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}))
      << "slots 6 and 7 too";
  EXPECT_EQ(store.profiles[9].wsid[15], 0x8000000000000001ull);
  EXPECT_EQ(store.profiles[9].rights[right::open_scheduler], 0xFFFFFFFFu);
  EXPECT_EQ(store.dataversion, 11);
  // Group 2 came only from the loaded file, with flags 2, and must still be there after the save.
  EXPECT_EQ(store.groups[2].flags, 2) << "saved again: its flags are not zero";
  EXPECT_EQ(Mode(file()), 0600u);
}

// Setting active to 0 keeps section user_0003, now with active=0, along with its other keys such
// as phone.
TEST_F(UserStoreFile, AnInactiveRecordKeepsItsSectionWithActiveZero) {
  ASSERT_EQ(Load("[user_0003]\r\nactive=2\r\nname=Old\r\nphone=123\r\n"), LoadResult::kLoaded);
  store.users[3].active = 0;
  ASSERT_TRUE(SaveUserData(store, file()));
  TVyr4xIni ini(file().u16string());
  EXPECT_EQ(ini.ReadInteger(u"user_0003", u"active", -1), 0);
  EXPECT_EQ(ini.ReadRawString(u"user_0003", u"phone", ""), "123");
}

// A missing file yields kMissing and leaves the store unloaded. Defaults with digests 11..16 give
// users 1..6 a pwd of 10 + n; user 3, for example, gets 13. The saved file holds 1 + 6 + 6 + 1 =
// 14 sections, so no section exists for any user or profile beyond the six.
TEST_F(UserStoreFile, AMissingFileGivesTheDefaultsWhichSaveOnlyTheirSections) {
  EXPECT_EQ(LoadUserData(store, file()), LoadResult::kMissing);
  EXPECT_FALSE(store.loaded);
  SetDefaultUserData(store, {11, 12, 13, 14, 15, 16});
  SaveAndReload();
  for (int n = 1; n <= 6; ++n) {
    EXPECT_EQ(store.users[static_cast<std::size_t>(n)].active, 2);
    EXPECT_EQ(store.users[static_cast<std::size_t>(n)].pwd, 10 + n);
    EXPECT_EQ(store.users[static_cast<std::size_t>(n)].profil_id[0], n);
    EXPECT_EQ(store.users[static_cast<std::size_t>(n)].accgroup[7], 0);
    EXPECT_EQ(store.profiles[static_cast<std::size_t>(n)].allworkstations, 1);
  }
  EXPECT_EQ(store.users[6].name, "View");
  EXPECT_EQ(store.profiles[6].name, "View Only");
  EXPECT_EQ(store.profiles[3].AllAppOpt, 0xFFFFFFFFu);
  EXPECT_EQ(store.profiles[3].rights[right::open_Zarnview], 67u);
  EXPECT_EQ(store.profiles[5].rights[right::open_devstate], 9u);
  EXPECT_EQ(store.profiles[1].isvyr4master, 1);
  EXPECT_EQ(store.profiles[2].isadmin, 1);
  EXPECT_EQ(store.users[0].active, 0);
  EXPECT_EQ(store.users[7].active, 0);
  EXPECT_EQ(store.groups[0].flags, 3);
  EXPECT_EQ(store.groups[0].name, "Access Group #0");
  TVyr4xIni ini(file().u16string());
  EXPECT_EQ(ini.store().sectionCount(), 1 + 6 + 6 + 1);
}

}  // namespace
}  // namespace vyr4::test
