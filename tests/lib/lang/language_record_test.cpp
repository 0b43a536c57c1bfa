/*
 * These tests check the fixed record layout. Bytes 2 and 3 hold the number, low byte first, byte 4
 * holds the language, and UTF-16 text starts at kLanguageTextOffset with the low byte of each unit
 * first. Bytes 0, 1 and 5 are ignored. The tests also cover the walk over a whole file body and
 * the replacement of backslash control sequences.
 */
#include "lib/lang/language_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/lang/control_codes.h"

namespace vyr4 {
namespace {

TEST(LanguageRecord, ReadsNumberLanguageAndText) {
  LanguageRecordBytes bytes = encodeLanguageRecord(0x0304, 7, u"Ab\u00e4\u20ac");
  EXPECT_EQ(bytes[2], 0x04);
  EXPECT_EQ(bytes[3], 0x03);
  EXPECT_EQ(bytes[4], 7);
  EXPECT_EQ(bytes[10], 0xE4);             // third unit, low byte first
  EXPECT_EQ(bytes[13], 0x20);             // fourth unit, high byte
  bytes[0] = bytes[1] = bytes[5] = 0xAA;  // not interpreted
  const LanguageRecordView view(bytes);
  EXPECT_EQ(view.number(), 0x0304);
  EXPECT_EQ(view.language(), 7);
  EXPECT_EQ(view.text(), u"Ab\u00e4\u20ac");
}

// The text holds at most sixty units, so it never reaches bytes 126 and 127. A text ends at the
// first zero unit, and anything written after that zero is never read.
TEST(LanguageRecord, TextEndsAtFirstZeroOrAfterSixtyUnits) {
  const std::u16string sixty(60, u'x');
  LanguageRecordBytes full = encodeLanguageRecord(1, 0, sixty + u"yz");  // cut when written
  full[126] = full[127] = 'q';                                           // never read as text
  EXPECT_EQ(LanguageRecordView(full).text(), sixty);

  LanguageRecordBytes early = encodeLanguageRecord(1, 0, u"ab");
  early[kLanguageTextOffset + 6] = 'c';  // after the terminator
  EXPECT_EQ(LanguageRecordView(early).text(), u"ab");
}

TEST(LanguageRecord, WalkIgnoresTrailingPartialRecord) {
  std::vector<std::uint8_t> body;
  for (std::uint16_t n : {10, 11}) {
    const auto r = encodeLanguageRecord(n, 0, u"t");
    body.insert(body.end(), r.begin(), r.end());
  }
  // Two 128-byte records give 256 bytes, and resizing to 300 adds 44 filler bytes that the walk
  // must skip.
  body.resize(300, 0x01);
  std::vector<std::uint16_t> seen;
  forEachLanguageRecord(body, [&](const LanguageRecordView& r) { seen.push_back(r.number()); });
  EXPECT_EQ(seen, (std::vector<std::uint16_t>{10, 11}));
}

// Only \n and \r are replaced, scanning from left to right. A doubled backslash is not treated as
// an escape, so "\\\\n" keeps one backslash and gains a newline. A backslash at the end, \t and \N
// are left as they are.
TEST(ControlCodes, BackslashSequences) {
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"a\\nb", u"a\nb"},      {u"\\nr", u"\nr"},        {u"\\r\\n", u"\r\n"}, {u"\\\\n", u"\\\n"},
      {u"\\nn\\rr", u"\nn\rr"}, {u"a\\tb\\", u"a\\tb\\"}, {u"\\N", u"\\N"},     {u"", u""},
  };
  for (const auto& c : cases) {
    std::u16string text = c.in;
    steuercodereplace(text);
    EXPECT_EQ(text, c.out);
  }
}

}  // namespace
}  // namespace vyr4
