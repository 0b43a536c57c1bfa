// Combining marks, IPv4 text and CRC-16/KERMIT.
#include <gtest/gtest.h>

#include <string>

#include "lib/text/combining_marks.h"
#include "lib/text/crc16.h"
#include "lib/text/ipv4.h"

namespace vyr4 {
namespace {

// The sweep over all 65536 units must flag exactly as many units as the table holds, so the table
// and the lookup agree.
TEST(CombiningMarks, TableHolds1037UnitsAndBackspaceGoesBeforeEach) {
  EXPECT_EQ(combining_mark_count(), 1037u);
  std::size_t flagged = 0;
  for (unsigned u = 0; u <= 0xFFFF; ++u) flagged += decodeCG2idx(static_cast<char16_t>(u));
  EXPECT_EQ(flagged, 1037u);

  // Range edges: 0x0300 and 0x036F are marks, while 0x02FF and 0x0370 next to them are not.
  for (char16_t u : {0x0300, 0x036F, 0x05BF, 0x0CBC, 0xFE2F, 0xFB1E}) EXPECT_TRUE(decodeCG2idx(u));
  for (char16_t u : {0x02FF, 0x0370, 0x0CBF, 0x0CC6, 0xFE30, 0x0000, 0xFFFF, 0x0065}) {
    EXPECT_FALSE(decodeCG2idx(u));
  }
  // U+0008 is inserted before each mark; text without marks comes back unchanged.
  EXPECT_EQ(decodeCG2(u"e\u0301x"), u"e\u0008\u0301x");
  EXPECT_EQ(decodeCG2(u"\u0CBF"), u"\u0CBF");
  EXPECT_EQ(decodeCG2(u""), u"");
}

TEST(Ipv4, ReadsDottedText) {
  struct Case {
    const char* text;
    std::uint32_t expected;
  };
  // Parsing keeps the octets read so far: "10.20.30.x" keeps three, an octet over 255 keeps its
  // low 8 bits (300 gives 0x2C), and a trailing space drops the last octet, while "1.2.3" and
  // overlong text give 0.
  const Case cases[] = {
      {"192.168.0.1", 0xC0A80001},     {"10.0.0.1", 0x0A000001},
      {"255.255.255.255", 0xFFFFFFFF}, {"1.2.3", 0},
      {"10.20.30.x", 0x0A141E00},      {"10.20.300", 0x0A140000},
      {"1.2.3.300", 0x0102032C},       {"1.2.3.4.5", 0x01020300},
      {"  1.2.3.4", 0x01020304},       {"0x10.2.3.4", 0x10020304},
      {"1234567890123456", 0},         {"1.2.3.4 ", 0x01020300},
  };
  for (const Case& c : cases) {
    // The narrow and UTF-16 overloads must agree on every case.
    EXPECT_EQ(UniToVyrIP(std::string_view(c.text)).value, c.expected) << c.text;
    const std::string s(c.text);
    EXPECT_EQ(UniToVyrIP(std::u16string(s.begin(), s.end())).value, c.expected) << c.text;
  }
}

TEST(Ipv4, WritesDottedText) {
  EXPECT_EQ(VyrIPToUniP({0x0A000001}), u"10.0.0.1");
  EXPECT_EQ(ipv4_text({0xC0A800FF}), "192.168.0.255");
  EXPECT_EQ(ipv4_text({}), "0.0.0.0");
  EXPECT_EQ(vyrip_stuct{0xC0A80001}.part(0), 192);
}

TEST(Crc16Kermit, CatalogueValues) {
  // 0x2189 is the standard CRC-16/KERMIT check value for "123456789".
  EXPECT_EQ(CRC16_CCITT_KERMIT(std::string_view("123456789")), 0x2189);
  EXPECT_EQ(CRC16_CCITT_KERMIT(std::string_view("")), 0);
  const std::uint8_t bytes[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(CRC16_CCITT_KERMIT(std::span<const std::uint8_t>(bytes)), 0x2189);
  std::uint16_t crc = 0;
  // Feeding the bytes one at a time, starting from 0, gives the same CRC as the whole-buffer call.
  for (std::uint8_t b : bytes) crc = update_crc16_kermit(crc, b);
  EXPECT_EQ(crc, 0x2189);
}

}  // namespace
}  // namespace vyr4
