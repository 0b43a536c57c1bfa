/*
 * Checks the access-group file built from the group table, and the announcement text that goes
 * with it. The file starts with a 22-byte header: bytes 4-5 hold the entry count, 6-7 the body's
 * CRC, 8 the caller's value, 12 the body length and 16 onward the date. Then come 6-byte entries
 * and, after them, the names with their terminators.
 */
#include "server/services/users/access_group_file.h"

#include <gtest/gtest.h>

#include "lib/text/crc16.h"

namespace vyr4::test {
namespace {

using namespace users;

// Builds raw bytes from ints, so that headers can be written as plain lists.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(AccessGroupFile, DefaultDataGivesTheKnownBytes) {
  std::array<vyraccessgroup, kGroups> groups{};
  groups[0] = vyraccessgroup{0, 3, 0, 3, "Access Group #0"};
  // One published group gives 22 header bytes, one 6-byte entry and the 15-character name with its
  // terminator, which is 44 bytes in all.
  const std::string file = BuildAccessGroupFile(groups, 0, FileDate{14, 12, 2026});
  ASSERT_EQ(file.size(), 44u);
  const std::string body = file.substr(22);
  const std::uint16_t crc = CRC16_CCITT_KERMIT(std::string_view(body));
  EXPECT_EQ(crc, 0xEF92);
  EXPECT_EQ(file.substr(0, 22), Bytes({22, 16, 6, 0, 1,  0,  crc & 0xFF,  crc >> 8,  0,    0, 0, 0,
                                       22, 0,  0, 0, 14, 12, 2026 & 0xFF, 2026 >> 8, 0x27, 0}));
  // The entry holds the index, the third field, the fourth field as two little-endian bytes, and
  // the name's offset 0x1C, which is 22 + 6.
  EXPECT_EQ(body.substr(0, 6), Bytes({0, 0, 3, 0, 0x1C, 0}));
  EXPECT_EQ(body.substr(6), std::string("Access Group #0") + '\0');
}

TEST(AccessGroupFile, NoPublishedGroupAndLongNames) {
  std::array<vyraccessgroup, kGroups> groups{};
  groups[1] = vyraccessgroup{1, 1, 0, 0, "defined, not published"};
  // A group whose second field is 1 is left out; with no entry at all, the file is the header
  // alone.
  const std::string empty = BuildAccessGroupFile(groups, 7, FileDate{1, 2, 2027});
  ASSERT_EQ(empty.size(), 22u);
  EXPECT_EQ(empty.substr(4, 4), Bytes({0, 0, 0, 0})) << "no entries, CRC of nothing";
  EXPECT_EQ(empty[8], 7);
  groups[3] = vyraccessgroup{3, 3, 1, 0x0102, std::string(70, 'x')};
  groups[9] = vyraccessgroup{0, 2, 0, 0, ""};  // published only: under its index
  groups[10] = vyraccessgroup{10, 3, 0, 0, "ten"};
  const std::string file = BuildAccessGroupFile(groups, 0, FileDate{});
  // Three entries put the names at offset 40. The 70-character name is cut to 64 characters plus
  // its terminator, so the empty name sits at 40 + 65 and "ten" at 40 + 66.
  const std::size_t names = 22 + 3 * 6;
  EXPECT_EQ(file.substr(22, 6), Bytes({3, 1, 2, 1, names, 0}));
  EXPECT_EQ(file.substr(28, 6), Bytes({9, 0, 0, 0, names + 65, 0}));
  EXPECT_EQ(file.substr(34, 6), Bytes({10, 0, 0, 0, names + 66, 0}));
  EXPECT_EQ(file.substr(names), std::string(64, 'x') + '\0' + '\0' + "ten" + '\0');
  EXPECT_EQ(static_cast<std::uint8_t>(file[12]), file.size() - 22);
}

TEST(AccessGroupFile, Announcement) {
  std::array<std::uint8_t, 256> cc{};
  // The address is written as four decimal parts, high byte first. Each controller with a non-zero
  // flag follows as "CC=n;", in ascending order.
  EXPECT_EQ(AccessGroupAnnouncement(vyrip_stuct{0x0A000105}, cc), "AccesGroupUpdate=10.0.1.5;");
  cc[3] = 1;
  cc[200] = 2;
  EXPECT_EQ(AccessGroupAnnouncement(vyrip_stuct{0}, cc), "AccesGroupUpdate=0.0.0.0;CC=3;CC=200;");
}

}  // namespace
}  // namespace vyr4::test
