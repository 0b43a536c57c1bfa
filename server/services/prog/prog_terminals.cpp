/*
 * Keeps the mirrored terminal table in step with the controllers and decides what leaves next.
 * HandleCanFrame counts each frame, filters it by length and enabled command, and edits the
 * addressed screen, marking it changed. The text builders render screens, cursors and the CC list
 * for clients. A client's key passes through ParseKeyPress and QueueKey into a CC's ring and
 * leaves as a frame from BuildKeyFrame. TakeNextSend picks one key and one changed screen in
 * rotation.
 */
#include "server/services/prog/prog_terminals.h"

#include <algorithm>
#include <cstdio>

#include "lib/text/convert.h"

namespace vyr4::progsrv {
namespace {

// The bytes each command reads: a shorter frame is ignored.
constexpr std::size_t kCommandLength = canframe::kOffsetCommand + 1;  // 23
constexpr std::size_t kOneDataByte = canframe::kOffsetData + 1;       // 27
constexpr std::size_t kTwoDataBytes = canframe::kOffsetData + 2;      // 28
constexpr int kMaxWritten = 5;

std::uint8_t HighNibble(std::uint8_t b) {
  return static_cast<std::uint8_t>(b >> 4);
}
std::uint8_t LowNibble(std::uint8_t b) {
  return static_cast<std::uint8_t>(b & 0x0F);
}
// Rows above 3 are clamped to the last row; a column needs no clamp, as a nibble is at most 15,
// the last column.
std::uint8_t RowOf(std::uint8_t b) {
  return std::min<std::uint8_t>(LowNibble(b), kRows - 1);
}

std::string Hex2(std::uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

char HexDigit(std::uint8_t value) {
  return "0123456789ABCDEF"[value & 0x0F];
}

// '?': up to five display bytes from a position; the column wraps into the next row, and
// past the last row the last row is written again.
void WriteScreenText(Screen& screen, const canmsg40_stuct& frame) {
  // n counts data bytes including the position: a 30-byte frame gives n 4, the position plus 3
  // display bytes; beyond 6 data bytes the rest is ignored.
  const int n = static_cast<int>(frame.length()) - static_cast<int>(canframe::kOffsetData);
  if (n < 1) return;
  const int m = std::min(n, kMaxWritten + 1);
  const std::uint8_t position = frame.b[canframe::kOffsetData];
  int column = HighNibble(position);
  int row = RowOf(position);
  for (int i = 1; i < m; ++i) {
    screen.at(column, row) = MapDisplayByte(frame.b[canframe::kOffsetData + i]);
    // Example: position 0xD1 (column 13, row 1) with four bytes writes columns 13 to 15 of row 1,
    // then column 0 of row 2.
    if (++column >= kColumns) {
      column = 0;
      row = std::min(row + 1, kRows - 1);
    }
  }
  screen.changed = true;
}

void SetCursor(Screen& screen, const canmsg40_stuct& frame) {
  const std::uint8_t position = frame.b[canframe::kOffsetData];
  screen.cursorColumn = HighNibble(position);
  // The row is not clamped: a low nibble above 3 is stored as is, and CursorText then sends "FF"
  // for it.
  screen.cursorRow = LowNibble(position);
  screen.changed = true;
}

// 'B': clears from the start while column and row stay within the end's; so a range whose end
// column is below 15 clears only part of the start row.
void ClearScreenRange(Screen& screen, const canmsg40_stuct& frame) {
  const std::uint8_t start = frame.b[canframe::kOffsetData];
  const std::uint8_t end = frame.b[canframe::kOffsetData + 1];
  const int endColumn = HighNibble(end);
  const int endRow = RowOf(end);
  int column = HighNibble(start);
  int row = RowOf(start);
  screen.cursorColumn = kNoCursor;
  screen.cursorRow = kNoCursor;
  // Both bounds are tested on every cell: start 0x00 with end 0x52 clears columns 0 to 5 of row 0
  // only, because column 6 fails before any wrap.
  while (column <= endColumn && row <= endRow) {
    screen.at(column, row) = ' ';
    if (++column >= kColumns) {
      column = 0;
      if (++row >= kRows) break;
    }
  }
  screen.changed = true;
}

void ClearScreen(Screen& screen) {
  screen.chars.fill(' ');
  screen.cursorColumn = kNoCursor;
  screen.cursorRow = kNoCursor;
  screen.changed = true;
}

// 'D': the indicators of the bottom row, bit by bit in this order.
void SetStatusIndicators(Screen& screen, std::uint8_t bits) {
  struct Indicator {
    int bit;
    int column;
    std::string_view text;
  };
  static constexpr Indicator kIndicators[] = {
      {0, 13, "ENT"},     {3, 6, "\xA1"},     {3, 9, "~"},   {4, 7, "Num"},
      {5, 7, "\xA5\xA4"}, {6, 7, "\xA3\xA2"}, {7, 0, "ESC"},
  };
  // Indicators are written in table order, so where two share a column the later text stays; a
  // clear bit leaves its cells untouched.
  for (const Indicator& indicator : kIndicators) {
    if ((bits & (1u << indicator.bit)) == 0) continue;
    for (std::size_t i = 0; i < indicator.text.size(); ++i)
      screen.at(indicator.column + static_cast<int>(i), kRows - 1) =
          static_cast<std::uint8_t>(indicator.text[i]);
  }
  screen.changed = true;
}

std::uint8_t HexByte(std::string_view digits) {
  // An unreadable CC becomes 0; an unreadable key becomes 0 and is then rejected by ParseKeyPress.
  return static_cast<std::uint8_t>(StrToIntDef("0x" + std::string(digits), 0));
}

}  // namespace

std::uint8_t MapDisplayByte(std::uint8_t received) {
  switch (received) {
    case 0xE1:
      return 0xE4;
    case 0xE2:
      return 0xDF;
    case 0xEF:
      return 0xF6;
    case 0xF5:
      return 0xFC;
    case 0x06:
      return 0xA3;
    case 0x04:
      return 0xA1;
    case 0x03:
      return 0xA4;
    default:
      // Any byte below 0x20 that is not mapped above is shown as a space.
      return received < 0x20 ? 0x20 : received;
  }
}

void HandleCanFrame(ProgTerminals& terminals, const canmsg40_stuct& frame) {
  ++terminals.framesReceived;
  const std::size_t length = frame.length();
  if (length < kCommandLength) return;
  const std::uint8_t code = frame.command();
  if (!terminals.commandEnabled[code]) return;
  Screen& screen = terminals.screens[frame.controller()];
  switch (code) {
    case '?':
      WriteScreenText(screen, frame);
      break;
    case '@':
      if (length >= kOneDataByte) SetCursor(screen, frame);
      break;
    case 'B':
      if (length >= kTwoDataBytes) ClearScreenRange(screen, frame);
      break;
    case 'C':
      ClearScreen(screen);
      break;
    case 'D':
      if (length >= kOneDataByte) SetStatusIndicators(screen, frame.b[canframe::kOffsetData]);
      break;
    case 'E':
      screen.changed = true;
      break;
    default:
      // An unknown code is disabled on its first frame long enough to reach here, so later frames
      // with it return before touching a screen.
      terminals.commandEnabled[code] = false;
      break;
  }
}

std::string ScreenText(const Screen& screen, std::uint8_t cc) {
  std::string text = "ProgText" + Hex2(cc);
  text.append(screen.chars.begin(), screen.chars.end());
  return text;
}

std::string CursorText(const Screen& screen, std::uint8_t cc) {
  std::string text = "ProgCSR-" + Hex2(cc);
  if (screen.cursorColumn < kColumns && screen.cursorRow < kRows) {
    text += HexDigit(screen.cursorColumn);
    text += HexDigit(screen.cursorRow);
  } else {
    text += "FF";
  }
  return text;
}

std::string CcListText(const std::function<std::uint8_t(int)>& ccListEntry) {
  std::string text = "ProgCCNr";
  for (int cc = 0; cc < kCCs; ++cc)
    if (ccListEntry(cc) != 0) text += Hex2(static_cast<std::uint8_t>(cc));
  return text;
}

std::optional<KeyPress> ParseKeyPress(std::string_view text) {
  constexpr std::string_view kHead = "ProgKey-";
  if (text.substr(0, kHead.size()) != kHead) return std::nullopt;
  const std::string_view digits = text.substr(kHead.size());
  // substr clamps short input: "ProgKey-1" gives CC 1 and an empty key, which becomes 0 and is
  // rejected.
  KeyPress press{HexByte(digits.substr(0, 2)),
                 HexByte(digits.substr(std::min<std::size_t>(2, digits.size()), 2))};
  if (press.key == 0 || press.cc == 255) return std::nullopt;
  return press;
}

bool QueueKey(ProgTerminals& terminals, KeyPress press) {
  KeyRing& ring = terminals.keys[press.cc];
  // A non-zero slot at the write index means the ring has wrapped onto an untaken key, so the new
  // key is dropped rather than written over it; the uint8 index wraps at 256, the ring's size.
  if (ring.slots[ring.write] != 0) return false;
  ring.slots[ring.write++] = press.key;
  return true;
}

void BuildKeyFrame(canmsg40_stuct& frame, KeyPress press) {
  std::fill_n(frame.b.begin(), canframe::kOffsetData + 1, std::uint8_t{0});
  frame.setLength(canframe::kOffsetData + 1);
  frame.b[4] = 1;
  frame.b[16] = 3;
  frame.b[17] = 0xFF;
  frame.setAddr1(static_cast<std::uint16_t>(press.cc << 8 | 0xFF));
  frame.setAddr2(static_cast<std::uint16_t>(press.cc << 8));
  frame.setCommand(kKeyFrameCode);
  frame.b[23] = 5;
  frame.b[24] = 0xFF;
  frame.b[25] = 0xFF;
  frame.b[canframe::kOffsetData] = press.key;
  frame.setController(press.cc);
  frame.setLine(0);
}

SendChoice TakeNextSend(ProgTerminals& terminals) {
  SendChoice choice;
  const std::uint8_t from = terminals.rotating;
  for (int i = 0; i < kCCs; ++i) {
    const auto cc = static_cast<std::uint8_t>(from + i);
    KeyRing& ring = terminals.keys[cc];
    std::uint8_t& slot = ring.slots[ring.read];
    if (slot != 0) {
      choice.key = KeyPress{cc, slot};
      slot = 0;
      ++ring.read;
      terminals.rotating = static_cast<std::uint8_t>(cc + 1);
      break;
    }
    // When the read slot is empty but the write index differs, the read index moves one step per
    // search toward the next queued key.
    if (ring.read != ring.write) ++ring.read;
  }
  // The key search leaves rotating unchanged when it finds nothing, so the screen search then
  // starts where that search did and covers all 256 CCs.
  const int candidates = choice.key ? 1 : kCCs;
  const std::uint8_t first = choice.key ? choice.key->cc : terminals.rotating;
  for (int i = 0; i < candidates; ++i) {
    const auto cc = static_cast<std::uint8_t>(first + i);
    Screen& screen = terminals.screens[cc];
    if (!screen.changed) continue;
    screen.changed = false;
    choice.screen = cc;
    // Example: a key for CC 7 sets rotating to 8. If screen 7 changed it is sent and rotating
    // stays 8; otherwise no screen goes this step.
    terminals.rotating = static_cast<std::uint8_t>(cc + 1);
    break;
  }
  return choice;
}

}  // namespace vyr4::progsrv
