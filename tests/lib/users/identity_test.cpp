#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <set>

#include "lib/text/convert.h"
#include "lib/users/password_digest.h"
#include "lib/users/profile_string.h"
#include "lib/users/workstation_id.h"

namespace vyr4 {
namespace {

TEST(PasswordDigest, Properties) {
  EXPECT_EQ(calcpassword(u""), static_cast<std::int32_t>(PasswordDigestConstants::kInitialDigest));
  EXPECT_EQ(calcpassword(u"geheim"), calcpassword(u"geheim"));
  // Distinct passwords, order of letters and case all change the digest.
  const std::set<std::int32_t> digests = {calcpassword(u"geheim"), calcpassword(u"Geheim"),
                                          calcpassword(u"mieheg"), calcpassword(u"geheim1"),
                                          calcpassword(u"a"),      calcpassword(u"")};
  EXPECT_EQ(digests.size(), 6u);
  // Code-page bytes: a character of Windows-1252 differs from one it lacks ("?").
  EXPECT_EQ(calcpassword(u"\u0100"), calcpassword(u"?"));
  EXPECT_NE(calcpassword(u"\u00e4"), calcpassword(u"?"));
  EXPECT_EQ(calcpassword(u"\u20ac"), calcpassword(std::u16string(1, u'\u20ac')));
}

TEST(PasswordDigest, KnownValue) {
  // One byte: h = init ^ ((c * m0) << 2) ^ step.
  const std::uint32_t expected = PasswordDigestConstants::kInitialDigest ^
                                 ((0x61u * PasswordDigestConstants::kInitialMultiplier) << 2) ^
                                 PasswordDigestConstants::kStep;
  EXPECT_EQ(calcpassword(u"a"), static_cast<std::int32_t>(expected));
  // A byte above 0x7F counts as negative: 0xE4 is -28.
  const std::uint32_t c = static_cast<std::uint32_t>(-28);
  const std::uint32_t negative = PasswordDigestConstants::kInitialDigest ^
                                 ((c * PasswordDigestConstants::kInitialMultiplier) << 2) ^
                                 PasswordDigestConstants::kStep;
  EXPECT_EQ(calcpassword(u"\u00e4"), static_cast<std::int32_t>(negative));
}

// Digests that stored user files and every client compare, worked out by hand from the
// digest's steps with the system's constants (h0 0x5A3C96E1, m0 0x0019660D, step 0x3C6EF35F).
// "ab":  i=1 c=97: p = 97*m0 = 0x099FAAED, h = h0 ^ (p<<2) ^ step = 0x402CCE0A, m = 97;
//        i=2 c=98: p = 98*97 = 0x2522,     h = h ^ (p<<4) ^ step = 0x7C406F75.
// The 17 characters run the shift past 16 (i=8: 0, i=16: 0, i=17: 2) and carry negative
// bytes (0xF6 -10, 0xDF -33, 0x80 -128, 0xDC -36) forward as multipliers.
TEST(PasswordDigest, PinnedDigests) {
  const struct {
    const char16_t* password;
    std::uint32_t digest;
  } cases[] = {
      {u"ab", 0x7C406F75u},
      {u"Kennwort", 0x4875EE85u},
      {u"Gr\u00f6\u00dfe\u20ac\u00dcbung-2024!", 0x7F1AB93Au},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calcpassword(c.password), static_cast<std::int32_t>(c.digest)) << uni2utf(c.password);
  }
}

class WorkstationId : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vyr4ws-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const char* name, const char* text) { std::ofstream(dir_ / name) << text; }

  std::filesystem::path dir_;
};

TEST_F(WorkstationId, FromMachineIdStableNonZeroAndSurvivesProfileRoundTrip) {
  write("machine-id", "4c4c4544003510548052b4c04f4e4d32\n");
  const std::uint64_t id = workstationId(dir_ / "machine-id", dir_ / "stored");
  EXPECT_NE(id, 0u);
  EXPECT_EQ(workstationId(dir_ / "machine-id", dir_ / "stored"), id);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "stored"));
  EXPECT_NE(workstationIdFromMachineId("4c4c4544003510548052b4c04f4e4d33"), id);

  vyruserprofil p;
  p.wsid[0] = id;
  EXPECT_EQ(decodeuserprof(calcprofilstr(p)).wsid[0], id);
  EXPECT_EQ(workstationIdText(0x1A2Bu), "0000000000001A2B");
}

TEST_F(WorkstationId, WithoutMachineIdStoredOnceAndReused) {
  const std::uint64_t id = workstationId(dir_ / "missing", dir_ / "stored");
  EXPECT_NE(id, 0u);
  EXPECT_LE(id, 0x7FFFFFFFu);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "stored"));
  EXPECT_EQ(workstationId(dir_ / "missing", dir_ / "stored"), id);

  write("empty", "\n");
  EXPECT_EQ(workstationId(dir_ / "empty", dir_ / "stored"), id);
  write("stored", "garbage\n");  // unreadable store: a new identifier replaces it
  const std::uint64_t fresh = workstationId(dir_ / "missing", dir_ / "stored");
  EXPECT_NE(fresh, 0u);
  EXPECT_EQ(workstationId(dir_ / "missing", dir_ / "stored"), fresh);
}

}  // namespace
}  // namespace vyr4
