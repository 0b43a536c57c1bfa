/*
 * Tests which profile a user's login gets at a workstation, as CalcLoginProfile computes it from
 * the user's profile slots, and how FindUser picks a user by name and digest. The fixture clears
 * the store, sets a profile's active value and name, and gives a user active 2 and its profile
 * slots in order. A result equal to a default profile means the login gets nothing.
 */
#include "server/services/users/login_profile.h"

#include <gtest/gtest.h>

namespace vyr4::test {
namespace {

using namespace users;

// Workstation ids: the profiles below list kHere and never kElsewhere.
constexpr std::uint64_t kHere = 0xA1B2C3D4E5F60718ull;
constexpr std::uint64_t kElsewhere = 0x1111ull;

class LoginProfile : public ::testing::Test {
 protected:
  LoginProfile() { store.Clear(); }
  vyruserprofil& Profile(int n, std::uint8_t active, const char* name) {
    vyruserprofil& p = store.profiles[static_cast<std::size_t>(n)];
    p.active = active;
    p.name = name;
    return p;
  }
  vyruser& User(int n, std::initializer_list<int> slots) {
    vyruser& u = store.users[static_cast<std::size_t>(n)];
    u.active = 2;
    u.name = "u" + std::to_string(n);
    std::size_t i = 0;
    for (int p : slots) u.profil_id[i++] = p;
    return u;
  }
  // owned is declared before store, so the reference binds to an object that already exists.
  std::unique_ptr<UserStore> owned = std::make_unique<UserStore>();
  UserStore& store = *owned;
};

// The inactive profile in the first slot is skipped. The master profile in the next slot is
// returned as it stands, with its wsid entry 99, at any workstation.
TEST_F(LoginProfile, AMasterProfileAfterAnInactiveOneIsTheAnswerUnchangedAnywhere) {
  Profile(3, 0, "off");
  vyruserprofil& master = Profile(4, 2, "Master");
  master.isvyr4master = 1;
  master.wsid[2] = 99;
  User(1, {3, 4});
  for (std::uint64_t ws : {kHere, kElsewhere}) EXPECT_EQ(CalcLoginProfile(store, 1, ws), master);
}

// Active 2 and active 3 both count. The names join with "/", autologoff 10 and 5 give 10, rights 1
// and 8 give 9, and the workstation lands in wsid[0] even though A lists it in slot 7.
TEST_F(LoginProfile, CountingProfilesThatListTheWorkstationAreMerged) {
  vyruserprofil& a = Profile(5, 2, "A");
  a.autologoff = 10;
  a.rights[right::open_devstate] = 1;
  a.wsid[7] = kHere;
  vyruserprofil& b = Profile(6, 3, "B");
  b.autologoff = 5;
  b.rights[right::open_devstate] = 8;
  b.wsid[0] = kHere;
  b.AllAppOpt = 4;
  User(1, {5, 6});
  const vyruserprofil r = CalcLoginProfile(store, 1, kHere);
  EXPECT_EQ(r.active, 2);
  EXPECT_EQ(r.profilnr, 0);
  EXPECT_EQ(r.name, "A/B");
  EXPECT_EQ(r.autologoff, 10);
  EXPECT_EQ(r.rights[right::open_devstate], 9u);
  EXPECT_EQ(r.AllAppOpt, 4u);
  EXPECT_EQ(r.wsid[0], kHere);
  EXPECT_EQ(r.allworkstations, 0);
  // At a workstation that neither profile lists, the result is empty.
  EXPECT_EQ(CalcLoginProfile(store, 1, kElsewhere), vyruserprofil{});
}

TEST_F(LoginProfile, EdgeCases) {
  // Active 1 lacks bit 1, so this profile is skipped despite its administrator flag.
  vyruserprofil& admin = Profile(2, 1, "Admin, bit 1 clear");
  admin.isadmin = 1;
  admin.allworkstations = 1;
  Profile(7, 2, "P").wsid[0] = kHere;
  User(1, {2, 7});
  EXPECT_EQ(CalcLoginProfile(store, 1, kHere).name, "P")
      << "an administrator profile without bit 1 is ignored";
  EXPECT_EQ(CalcLoginProfile(store, 1, kElsewhere), vyruserprofil{});
  EXPECT_EQ(CalcLoginProfile(store, 1, 0), vyruserprofil{})
      << "an unreadable workstation (0) is not in a list's empty slots";

  User(2, {7, 7});
  EXPECT_EQ(CalcLoginProfile(store, 2, kHere).name, "P/P") << "a profile in two slots merges twice";

  // Slot 2000 lies outside the profile table and empties the whole result, even though slot 7
  // would match.
  User(3, {2000, 7});
  EXPECT_EQ(CalcLoginProfile(store, 3, kHere), vyruserprofil{})
      << "a slot out of range before any master";

  // Once any slot allows all workstations, P, which lists only kHere, is merged at kElsewhere as
  // well.
  Profile(8, 2, "All").allworkstations = 1;
  User(4, {7, 8});
  const vyruserprofil later = CalcLoginProfile(store, 4, kElsewhere);
  EXPECT_EQ(later.name, "P/All") << "allws in a later slot counts";
  EXPECT_EQ(later.allworkstations, 1);

  // User numbers below 0, or at 1024, give an empty profile.
  EXPECT_EQ(CalcLoginProfile(store, -1, kHere), vyruserprofil{});
  EXPECT_EQ(CalcLoginProfile(store, 1024, kHere), vyruserprofil{});
}

// Users 3 and 5 share a name and a digest. The lower number wins until it is made inactive. Names
// are compared with case.
TEST_F(LoginProfile, FindUserNeedsAnActiveUserWithTheExactNameAndDigest) {
  User(5, {}).pwd = 77;
  User(3, {}).pwd = 77;
  store.users[3].name = "u5";
  EXPECT_EQ(FindUser(store, "u5", 77), 3) << "the lowest number";
  EXPECT_EQ(FindUser(store, "U5", 77), -1);
  EXPECT_EQ(FindUser(store, "u5", 78), -1);
  store.users[3].active = 0;
  EXPECT_EQ(FindUser(store, "u5", 77), 5);
}

}  // namespace
}  // namespace vyr4::test
