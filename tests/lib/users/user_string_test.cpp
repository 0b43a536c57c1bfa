/*
 * Tests the text form of user and access-group records. calcuserstr writes the fields in a fixed
 * order, with profil_id and accgroup alternating for each index from 0 to 7, and decodeuser reads
 * text back under the rules that the Decoding table lists. calcaccessgroupstr and
 * decodeaccessgroupstr do the same for groups.
 */
#include "lib/users/user_string.h"

#include <gtest/gtest.h>

#include "lib/users/access_group_string.h"

namespace vyr4 {
namespace {

vyruser sampleUser() {
  vyruser u;
  u.active = 1;
  u.usernr = 17;
  // Edge values (-1, 1023 and 255) and the empty cmnt must all survive the round trip.
  u.profil_id = {3, -1, 0, 0, 0, 0, 0, 1023};
  u.pwd = -123456;
  u.accgroup = {1, 0, 0, 255, 0, 0, 0, 9};
  u.name = "anna";
  u.fullname = "Anna M\xC3\xBCller";
  u.alias = "am";
  u.phone = "+49 1";
  u.depmt = "Labor";
  u.cmnt = "";
  u.email = "a@x.de";
  u.rfid = "00AB";
  return u;
}

TEST(UserString, WritesFieldsInOrderAndReadsThemBack) {
  const vyruser u = sampleUser();
  const std::string text = calcuserstr(u);
  EXPECT_EQ(text,
            "cmd=user;usernr=17;active=1;name=anna;fullname=Anna M\xC3\xBCller;alias=am;"
            "phone=+49 1;depmt=Labor;cmnt=;email=a@x.de;pwd=-123456;rfid=00AB;"
            "profil_id0=3;accgroup0=1;profil_id1=-1;accgroup1=0;profil_id2=0;accgroup2=0;"
            "profil_id3=0;accgroup3=255;profil_id4=0;accgroup4=0;profil_id5=0;accgroup5=0;"
            "profil_id6=0;accgroup6=0;profil_id7=1023;accgroup7=9;");
  EXPECT_EQ(decodeuser(text), u);
}

TEST(UserString, Decoding) {
  vyruser user5;
  user5.usernr = 5;
  vyruser active5 = user5;
  active5.active = 1;
  vyruser group3;
  group3.accgroup[3] = 255;
  vyruser wrapped;
  // 70000 kept to 16 bits is 4464, and active=300 kept to 8 bits is 44.
  wrapped.usernr = static_cast<std::uint16_t>(70000);
  wrapped.active = 44;

  const struct {
    const char* text;
    vyruser expected;
  } cases[] = {
      {"cmd=profil;usernr=5;", vyruser{}},      // another record kind
      {"usernr=5;cmd=group;", vyruser{}},       // empties what was read
      {"usernr=5;active=1;", active5},          // no cmd field
      {"cmd=user;usernr=5;;name=x;", user5},    // stops at the empty field
      {"cmd=user;usernr=5;=x;name=x;", user5},  // stops at an empty key
      {"usernr=5;name=x", user5},               // last field lacks its ";"
      {"accgroup3=abc;", group3},               // unreadable group: 255
      {"usernr=70000;active=300;", wrapped},    // kept to the field width
      {"usernr=5;usernr=x;", vyruser{}},        // last value counts, unreadable: 0
      {"usernr=5;unknown=1;profil_id8=4;accgroup=3;", user5},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeuser(c.text), c.expected) << c.text;
}

TEST(UserString, OutOfRangeNumberWritesShortForm) {
  vyruser u = sampleUser();
  u.usernr = 1024;
  EXPECT_EQ(calcuserstr(u), "cmd=user;usernr=0;active=0;");
  // The short form decodes to an empty record because its usernr and active are both 0.
  EXPECT_EQ(decodeuser(calcuserstr(u)), vyruser{});
}

TEST(UserString, SemicolonInTextCutsTheField) {
  vyruser u;
  u.usernr = 2;
  u.name = "a;b";
  // The ";" inside the name is written unescaped, so reading ends the name at "a".
  EXPECT_EQ(decodeuser(calcuserstr(u)).name, "a");
}

TEST(AccessGroupString, WriteAndRead) {
  vyraccessgroup labor{4, 1, 2, 5, "Labor"};
  EXPECT_EQ(calcaccessgroupstr(labor),
            "cmd=group;groupnr=4;flags=1;parentgroup=2;rprights=5;name=Labor;");
  EXPECT_EQ(decodeaccessgroupstr(calcaccessgroupstr(labor)), labor);

  vyraccessgroup undefined{4, 2, 2, 5, "Labor"};
  // flags=2 makes only groupnr and flags=0 get written.
  EXPECT_EQ(calcaccessgroupstr(undefined), "cmd=group;groupnr=4;flags=0;");

  const vyraccessgroup three{3, 0, 0, 0, ""};
  EXPECT_EQ(decodeaccessgroupstr("cmd=group;groupnr=3;flags=0;"), three);
  EXPECT_EQ(decodeaccessgroupstr("cmd=user;groupnr=3;"), vyraccessgroup{});
  const vyraccessgroup wide{0x2C, 0xFF, 0, 0xFFFF, ""};
  // groupnr=300 kept to 8 bits is 0x2C, flags=-1 becomes 0xFF, and rprights accepts a "$"-prefixed
  // hexadecimal value.
  EXPECT_EQ(decodeaccessgroupstr("groupnr=300;flags=-1;rprights=$FFFF;"), wide);
}

}  // namespace
}  // namespace vyr4
