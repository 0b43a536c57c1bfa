// The programming terminals' rules: display frames into the screen image, the texts sent to
// the clients, key presses and the key frame, the choice of what leaves next.
#include "server/services/prog/prog_terminals.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace vyr4::progsrv {
namespace {

// Every frame built by Frame carries this controller number, so the screen under test is
// screens[5]; one test checks that screens[0] stays untouched.
constexpr std::uint8_t kCC = 5;

// A display frame of controller 5 as the hub hands it on: code, data bytes from byte 26, and a
// total length (default: exactly the data).
std::unique_ptr<canmsg40_stuct> Frame(std::uint8_t code, std::initializer_list<int> data,
                                      int length = -1) {
  // The frame's length defaults to kOffsetData plus the number of data bytes. An explicit length
  // lets a test claim fewer bytes than were written: for example, eight data bytes with length 32
  // count as only six.
  auto f = std::make_unique<canmsg40_stuct>();
  f->setLength(
      static_cast<std::uint16_t>(length >= 0 ? length : canframe::kOffsetData + data.size()));
  f->setCommand(code);
  std::size_t at = canframe::kOffsetData;
  // Each value is cut to a byte, so 0xE1 and the characters go in exactly as listed.
  for (int v : data) f->b[at++] = static_cast<std::uint8_t>(v);
  f->setController(kCC);
  return f;
}

// One row of the screen as text.
std::string Row(const ProgTerminals& t, int row, std::uint8_t cc = kCC) {
  // The image is stored row after row, kColumns characters each, so row r is the slice from
  // r*kColumns up to (r+1)*kColumns. With the 16-character rows expected below, row 3 starts at
  // offset 48.
  const auto& chars = t.screens[cc].chars;
  return std::string(chars.begin() + row * kColumns, chars.begin() + (row + 1) * kColumns);
}

class ProgTerminalsTest : public ::testing::Test {
 protected:
  void Handle(const std::unique_ptr<canmsg40_stuct>& f) { HandleCanFrame(*t, *f); }
  // Held by pointer so that a table test can swap in a fresh object and start each case from a
  // blank screen with no change flag set.
  std::unique_ptr<ProgTerminals> t = std::make_unique<ProgTerminals>();
};

// The first data byte is the position: its high nibble is the column and its low nibble the row,
// so 0x20 writes from column 2 of row 0. The characters written are the length minus 26 minus that
// position byte, at most five. Length 32 gives five, 28 gives one, 27 gives none but still counts
// as a change, and 26 has no position byte and no change.
TEST_F(ProgTerminalsTest, ScreenTextFramesWriteAtMostFiveCharactersByLength) {
  struct Case {
    int length;
    std::string row0;
    bool changed;
  };
  const Case cases[] = {
      {32, "  abcde         ", true},  {40, "  abcde         ", true},
      {28, "  a             ", true},  {27, "                ", true},
      {26, "                ", false},
  };
  for (const Case& c : cases) {
    t = std::make_unique<ProgTerminals>();
    Handle(Frame('?', {0x20, 'a', 'b', 'c', 'd', 'e', 'f', 'g'}, c.length));
    EXPECT_EQ(Row(*t, 0), c.row0) << c.length;
    EXPECT_EQ(t->screens[kCC].changed, c.changed) << c.length;
  }
}

// 0xE3 starts at column 14 of row 3, so '1' and '2' fill the last two columns and '3' to '5' wrap
// to the start of the same row. Row 7 lands on row 3, while a wrap from row 1 (0xE1) carries on
// into row 2.
TEST_F(ProgTerminalsTest, WritingPastTheLastColumnWrapsAndTheLastRowIsWrittenAgain) {
  Handle(Frame('?', {0xE3, '1', '2', '3', '4', '5'}));
  EXPECT_EQ(Row(*t, 3), "345           12");
  Handle(Frame('?', {0xE7, 'x'}));
  EXPECT_EQ(Row(*t, 3), "345           x2") << "row 7 is row 3";
  Handle(Frame('?', {0xE1, 'a', 'b', 'c'}));
  EXPECT_EQ(Row(*t, 1), "              ab");
  EXPECT_EQ(Row(*t, 2), "c               ");
}

// Raw display bytes paired with what the screen stores. 0x00 and 0x1F become spaces, while 'A',
// 0xFF and 0xE3 pass through unchanged.
TEST_F(ProgTerminalsTest, DisplayBytesAreMapped) {
  const std::pair<int, int> map[] = {{0xE1, 0xE4}, {0xE2, 0xDF}, {0xEF, 0xF6}, {0xF5, 0xFC},
                                     {0x06, 0xA3}, {0x04, 0xA1}, {0x03, 0xA4}, {0x00, 0x20},
                                     {0x1F, 0x20}, {0x20, 0x20}, {'A', 'A'},   {0xFF, 0xFF},
                                     {0xE3, 0xE3}};
  for (const auto& [in, out] : map) EXPECT_EQ(MapDisplayByte(static_cast<std::uint8_t>(in)), out);
  // 0x07 is not in the table; it is checked only through the screen, where it is stored as a
  // space.
  Handle(Frame('?', {0x00, 0xE1, 0x07, 0x04}));
  EXPECT_EQ(Row(*t, 0), "\xE4 \xA1             ");
}

// The text is "ProgCSR-", then the controller in two hex digits, then the cursor byte, with FF
// meaning no cursor. A cursor on row 5, a 'C' frame, and a 'B' frame that clears the cursor's
// position each give FF.
TEST_F(ProgTerminalsTest, CursorTextsAndCursorOffByClearing) {
  const Screen& s = t->screens[kCC];
  EXPECT_EQ(CursorText(s, kCC), "ProgCSR-05FF") << "no cursor at first";
  Handle(Frame('@', {0x32}));
  EXPECT_EQ(CursorText(s, kCC), "ProgCSR-0532");
  Handle(Frame('@', {0xF5}));
  EXPECT_EQ(CursorText(s, kCC), "ProgCSR-05FF") << "row 5 is no cursor";
  Handle(Frame('@', {0xF3}));
  EXPECT_EQ(CursorText(s, kCC), "ProgCSR-05F3");
  Handle(Frame('C', {}));
  EXPECT_EQ(CursorText(s, kCC), "ProgCSR-05FF");
  Handle(Frame('@', {0x10}));
  Handle(Frame('B', {0x00, 0x00}));
  EXPECT_EQ(CursorText(s, kCC), "ProgCSR-05FF");
}

// End byte 0xF2 allows columns up to 15 and rows up to 2, so clearing from column 2 of row 1 runs
// to the end of row 2. With 0x52, column 6 of row 1 passes column 5 and the walk stops there,
// leaving row 2 whole.
TEST_F(ProgTerminalsTest, ClearRangeStopsAtTheFirstPositionOutsideTheEnd) {
  auto fill = [&] {
    for (auto& c : t->screens[kCC].chars) c = '#';
  };
  fill();
  Handle(Frame('B', {0x21, 0xF2}));
  EXPECT_EQ(Row(*t, 0), "################");
  EXPECT_EQ(Row(*t, 1), "##              ");
  EXPECT_EQ(Row(*t, 2), "                ");
  EXPECT_EQ(Row(*t, 3), "################");
  fill();
  Handle(Frame('B', {0x21, 0x52}));
  EXPECT_EQ(Row(*t, 1), "##    ##########");
  EXPECT_EQ(Row(*t, 2), "################");
  fill();
  // 'C' needs no data and blanks all four rows.
  Handle(Frame('C', {}));
  for (int row = 0; row < 4; ++row) EXPECT_EQ(Row(*t, row), std::string(16, ' '));
}

// A 'D' frame draws fixed characters into the bottom row for each set bit. The bits 0x06 draw
// nothing, yet the screen is marked changed in every case.
TEST_F(ProgTerminalsTest, IndicatorsOfTheBottomRow) {
  struct Case {
    int bits;
    std::string row3;
  };
  const Case cases[] = {
      {0x30, "       \xA5\xA4m      "}, {0x01, "             ENT"}, {0x08, "      \xA1  ~      "},
      {0x40, "       \xA3\xA2       "}, {0x80, "ESC             "}, {0x06, "                "},
  };
  for (const Case& c : cases) {
    t = std::make_unique<ProgTerminals>();
    Handle(Frame('D', {c.bits}));
    EXPECT_EQ(Row(*t, 3), c.row3) << c.bits;
    EXPECT_TRUE(t->screens[kCC].changed);
  }
}

// 'A' turns itself off in commandEnabled. 'E' marks the screen changed without any data. After the
// flag is cleared, '@' and 'D' without data, 'B' with one byte, 'B' with a length of 22 (below the
// data offset) and a second 'A' change nothing. All seven frames still count in framesReceived.
TEST_F(ProgTerminalsTest, OtherCodesAreSwitchedOffAndShortFramesChangeNothingButAreCounted) {
  Handle(Frame('A', {1}));
  EXPECT_FALSE(t->commandEnabled['A']);
  Handle(Frame('E', {}));
  EXPECT_TRUE(t->screens[kCC].changed);
  t->screens[kCC].changed = false;
  Handle(Frame('@', {}));
  Handle(Frame('D', {}));
  Handle(Frame('B', {0x00}));
  Handle(Frame('B', {}, 22));
  Handle(Frame('A', {1}));
  EXPECT_FALSE(t->screens[kCC].changed);
  EXPECT_EQ(t->screens[kCC].cursorColumn, kNoCursor);
  EXPECT_EQ(t->framesReceived, 7u);
  // Switching 'A' off leaves every code in kSubscribedCodes enabled.
  for (std::uint8_t code : kSubscribedCodes) EXPECT_TRUE(t->commandEnabled[code]);
  EXPECT_EQ(t->screens[0].changed, false) << "frames of controller 5 only";
}

// ScreenText is "ProgText", the controller in two hex digits, then the 64 stored bytes row by row.
// Position 0x03 puts 0xE1 at row 3, column 0, which is offset 10 + 48, and the mapped byte appears
// there.
TEST_F(ProgTerminalsTest, ScreenTextIsTheRawImageRowByRow) {
  Handle(Frame('?', {0x00, 'H', 'i'}));
  Handle(Frame('?', {0x03, 0xE1}));
  const std::string text = ScreenText(t->screens[kCC], kCC);
  ASSERT_EQ(text.size(), 10u + 64u);
  EXPECT_EQ(text.substr(0, 12), "ProgText05Hi");
  EXPECT_EQ(text.substr(10 + 48, 1), "\xE4");
  // The controller's hex digits are uppercase.
  EXPECT_EQ(ScreenText(t->screens[0xAB], 0xAB).substr(0, 10), "ProgTextAB");
}

// A press is "ProgKey-" (case matters), then the controller and the key as two hex digits each, in
// either case, with any text after them ignored. A key of 00, a controller of FF, a non-hex digit
// or a short text each give nothing.
TEST(ProgKeys, KeyPressesAreReadAsTwoHexDigitsEach) {
  struct Case {
    const char* text;
    std::optional<std::pair<int, int>> press;
  };
  const Case cases[] = {
      {"ProgKey-051B", std::pair{5, 0x1B}},
      {"ProgKey-003A", std::pair{0, 0x3A}},
      {"ProgKey-fe01more", std::pair{0xFE, 1}},
      {"ProgKey-05G1", std::nullopt},
      {"ProgKey-0500", std::nullopt},
      {"ProgKey-FF31", std::nullopt},
      {"ProgKey-0", std::nullopt},
      {"ProgKey-x131", std::pair{0, 0x31}},
      {"Progkey-0531", std::nullopt},
      {"sendok", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<KeyPress> got = ParseKeyPress(c.text);
    ASSERT_EQ(got.has_value(), c.press.has_value()) << c.text;
    if (got) {
      EXPECT_EQ((std::pair<int, int>{got->cc, got->key}), *c.press) << c.text;
    }
  }
}

// The ring holds 256 keys. The 257th is refused until TakeNextSend frees a slot.
TEST(ProgKeys, AKeyWhoseRingSlotIsTakenIsDropped) {
  auto t = std::make_unique<ProgTerminals>();
  for (int i = 0; i < 256; ++i) EXPECT_TRUE(QueueKey(*t, {7, 0x31}));
  EXPECT_FALSE(QueueKey(*t, {7, 0x32}));
  EXPECT_EQ(TakeNextSend(*t).key->key, 0x31);
  EXPECT_TRUE(QueueKey(*t, {7, 0x33}));
}

TEST(ProgKeys, TheKeyFrameIsThe27ByteEqualsFrame) {
  auto f = std::make_unique<canmsg40_stuct>();
  // Prefilled with 0x77 so that any byte the builder leaves alone shows up in the comparison.
  f->b.fill(0x77);
  BuildKeyFrame(*f, {5, 0x1B});
  // All of the first 27 bytes are compared, with the key code last.
  const std::uint8_t expected[27] = {27,   0,    0,    0,    1,   0, 0,    0,    0,
                                     0,    0,    0,    0,    0,   0, 0,    3,    0xFF,
                                     0xFF, 0x05, 0x00, 0x05, '=', 5, 0xFF, 0xFF, 0x1B};
  EXPECT_EQ(std::vector<std::uint8_t>(f->b.begin(), f->b.begin() + 27),
            std::vector<std::uint8_t>(std::begin(expected), std::end(expected)));
  EXPECT_EQ(f->controller(), 5);
  EXPECT_EQ(f->line(), 0);
}

// Configured controllers are listed after "ProgCCNr" as two uppercase hex digits each, in
// ascending order. With none configured, only the bare prefix remains.
TEST(ProgKeys, TheCcListNamesEveryConfiguredController) {
  EXPECT_EQ(
      CcListText([](int cc) -> std::uint8_t { return cc == 5 || cc == 0xA0 || cc == 0 ? 1 : 0; }),
      "ProgCCNr0005A0");
  EXPECT_EQ(CcListText([](int) -> std::uint8_t { return 0; }), "ProgCCNr");
}

// The search starts at rotating and afterwards sets rotating to one above the controller served.
// First comes the key of 4, with no screen since screen 4 is unchanged. Then, from 5, the first
// key of 9 together with screen 9. Then, from 10, round to 9's second key, with no screen. Then
// screen 2 once no key is left, and finally nothing.
TEST(ProgSendChoice, OneKeyAndOneScreenPerStepFromTheRotatingCC) {
  auto t = std::make_unique<ProgTerminals>();
  QueueKey(*t, {9, 0x31});
  QueueKey(*t, {9, 0x32});
  QueueKey(*t, {4, 0x33});
  t->screens[9].changed = true;
  t->screens[2].changed = true;
  SendChoice c = TakeNextSend(*t);
  EXPECT_EQ(c.key->cc, 4);
  EXPECT_FALSE(c.screen) << "with a key only that CC's screen";
  EXPECT_EQ(t->rotating, 5);
  c = TakeNextSend(*t);
  EXPECT_EQ(c.key->cc, 9);
  EXPECT_EQ(c.key->key, 0x31);
  EXPECT_EQ(c.screen, 9);
  EXPECT_EQ(t->rotating, 10);
  c = TakeNextSend(*t);
  EXPECT_EQ(c.key->key, 0x32) << "searched round to CC 9 again";
  EXPECT_FALSE(c.screen);
  c = TakeNextSend(*t);
  EXPECT_FALSE(c.key);
  EXPECT_EQ(c.screen, 2);
  EXPECT_EQ(t->rotating, 3);
  c = TakeNextSend(*t);
  EXPECT_FALSE(c.key);
  EXPECT_FALSE(c.screen);
}

}  // namespace
}  // namespace vyr4::progsrv
