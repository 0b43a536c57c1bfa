/*
 * Tests writing a user profile as "cmd=profil;" key=value text with calcprofilstr and reading it
 * back with decodeuserprof. The cases pin the key order, the rendering of 32-bit words as signed
 * numbers, and the short form for an out-of-range number. They also show how the isadmin,
 * isvyr4master and AllAppOpt grants change the rights words read after them, and that other record
 * kinds and unknown keys are ignored.
 */
#include "lib/users/profile_string.h"

#include <gtest/gtest.h>

namespace vyr4 {
namespace {

TEST(ProfileString, WritesEveryKeyInOrder) {
  vyruserprofil p;
  p.active = 1;
  p.profilnr = 7;
  p.name = "Pflege \xC3\xA4";
  p.autologoff = -5;
  p.isadmin = 1;
  p.AllAppOpt = 0x80000000u;
  p.rights[right::open_shutdown] = 1;
  p.rights[right::rights_reserved] = 99;  // not carried
  p.rights[right::open_scheduler] = 0xFFFFFFFFu;
  p.allworkstations = 0;
  p.wsid[0] = 0x00000001FFFFFFFFu;
  p.wsid[15] = 0x12345678u;
  // Words are written as signed 32-bit numbers: 0x80000000 gives -2147483648 and 0xFFFFFFFF gives
  // -1. wsid00 keeps only the low 32 bits of 0x1FFFFFFFF, and rights_reserved gets no key.
  EXPECT_EQ(calcprofilstr(p),
            "cmd=profil;profilnr=7;active=1;name=Pflege \xC3\xA4;autologoff=-5;isvyr4master=0;"
            "isadmin=1;AllAppOpt=-2147483648;open_shutdown=1;open_options=0;open_users=0;"
            "open_hostconfig=0;open_prog=0;open_devstate=0;open_history=0;open_desk=0;"
            "open_slc=0;open_dax=0;open_alma=0;open_carma=0;open_setup=0;open_sysstate=0;"
            "open_Zarnview=0;open_maintenance=0;open_language=0;open_limsview=0;open_gfx=0;"
            "open_arrscrn=0;open_depscrn=0;open_scanin=0;open_scanout=0;open_scheduler=-1;"
            "allworkstations=0;wsid00=-1;wsid01=0;wsid02=0;wsid03=0;wsid04=0;wsid05=0;wsid06=0;"
            "wsid07=0;wsid08=0;wsid09=0;wsid10=0;wsid11=0;wsid12=0;wsid13=0;wsid14=0;"
            "wsid15=305419896;");

  p.profilnr = 1024;
  // 1024 is out of range, so only profilnr=0 and active=0 are written; 1023 in the next test is
  // still written in full.
  EXPECT_EQ(calcprofilstr(p), "cmd=profil;profilnr=0;active=0;");
}

TEST(ProfileString, RoundTripKeepsWhatTheStringCarries) {
  vyruserprofil p;
  p.active = 1;
  p.profilnr = 1023;
  p.name = "N\xC3\xBC";
  p.autologoff = 30;
  p.rights[right::open_users] = 0xFFFFFFFFu;
  p.rights[right::open_gfx] = 0x00010002u;
  p.allworkstations = 1;
  p.wsid[3] = 0x12345678u;
  p.wsid[4] = 0xFFFFFFFF80000000u;  // sign-extended form survives
  EXPECT_EQ(decodeuserprof(calcprofilstr(p)), p);

  vyruserprofil wide = p;
  wide.wsid[0] = 0x00000001FFFFFFFFu;
  // The low 32 bits, 0xFFFFFFFF, are read back as -1 sign-extended, so the bit above them is lost.
  EXPECT_EQ(decodeuserprof(calcprofilstr(wide)).wsid[0], 0xFFFFFFFFFFFFFFFFu);
}

TEST(ProfileString, GrantsApplyToRightsKeysThatFollow) {
  // A grant reaches only the rights keys read after it. isadmin, or a nonzero isvyr4master, sets
  // them to all ones, and AllAppOpt values are OR-ed together and into them. A later isadmin=0
  // does not take the grant back.
  const struct {
    const char* text;
    int word;
    std::uint32_t value;
  } cases[] = {
      {"cmd=profil;profilnr=7;isadmin=1;open_users=0;", right::open_users, 0xFFFFFFFFu},
      {"cmd=profil;open_users=0;isadmin=1;", right::open_users, 0},
      {"isvyr4master=5;open_prog=0;", right::open_prog, 0xFFFFFFFFu},
      {"AllAppOpt=6;open_prog=1;", right::open_prog, 7},
      {"AllAppOpt=6;AllAppOpt=1;open_prog=0;", right::open_prog, 7},  // bits gathered
      {"isadmin=1;isadmin=0;open_prog=0;", right::open_prog, 0xFFFFFFFFu},
      {"open_prog=-1;", right::open_prog, 0xFFFFFFFFu},
      {"open_prog=4294967295;", right::open_prog, 0},  // outside 32-bit signed: unreadable
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeuserprof(c.text).rights[static_cast<std::size_t>(c.word)], c.value) << c.text;
  }
  // As written: the words as the text carries them, flags and AllAppOpt kept.
  const vyruserprofil written = decodeuserprof(
      "isvyr4master=1;isadmin=1;AllAppOpt=6;open_prog=1;open_users=0;", ProfileRights::kAsWritten);
  EXPECT_EQ(written.rights[right::open_prog], 1u);
  EXPECT_EQ(written.rights[right::open_users], 0u);
  EXPECT_EQ(written.AllAppOpt, 6u);
  EXPECT_EQ(written.isvyr4master, 1);
  EXPECT_EQ(written.isadmin, 1);
  // Both flags read as 1 for any nonzero value, and with no rights key after the grant the
  // reserved word stays 0.
  const vyruserprofil admin = decodeuserprof("isadmin=3;AllAppOpt=6;allworkstations=9;");
  EXPECT_EQ(admin.isadmin, 1);
  EXPECT_EQ(admin.AllAppOpt, 6u);
  EXPECT_EQ(admin.allworkstations, 1);
  EXPECT_EQ(admin.rights[right::rights_reserved], 0u);
}

TEST(ProfileString, OtherRecordKindAndUnknownKeys) {
  EXPECT_EQ(decodeuserprof("cmd=user;profilnr=7;"), vyruserprofil{});
  vyruserprofil seven;
  seven.profilnr = 7;
  // wsid16 lies past the last index, 15, and wsid1 lacks its two digits, so both are ignored like
  // the unknown keys.
  EXPECT_EQ(decodeuserprof("profilnr=7;wsid16=5;wsid1=5;open_reserved=1;x=1;"), seven);
}

TEST(ProfileString, NameDecodedThroughUtf16) {
  // A lead byte right before ";" takes the following bytes into its sequence when the whole
  // string is converted first, as the profile decoder does.
  EXPECT_EQ(decodeuserprof("name=\xC3\xA4\xE2\x82\xAC;").name, "\xC3\xA4\xE2\x82\xAC");
  // Here the ";" and the active=1 after the lead byte are lost, so active stays 0.
  EXPECT_EQ(decodeuserprof("profilnr=3;name=a\xE2;active=1;").active, 0);
}

}  // namespace
}  // namespace vyr4
