// The programming terminals of the controllers as the programming-terminal service mirrors
// them: per CC number (0..255) the 4 x 16 display image with its cursor and changed flag, and
// a ring of 256 queued key codes; the CAN command codes still handled; the rotating CC where
// the next send search starts; the count of CAN frames received.
//
// The rules are pure functions over this table: what a controller's display frame does to the
// image (`HandleCanFrame`), the texts sent to the programming clients, the clients' key
// presses and the key frame for a controller, and which key and screen leave next.
// Thread: its owner's (the programming-terminal service, under its lock).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/can/can_frame.h"

namespace vyr4::progsrv {

inline constexpr int kRows = 4;
inline constexpr int kColumns = 16;
inline constexpr int kCCs = 256;
inline constexpr std::uint8_t kNoCursor = 0xFF;
inline constexpr std::uint8_t kKeyFrameCode = '=';
inline constexpr std::uint8_t kCcListKey = ':';
// The display commands of the controllers that the service takes ('A' is not among them).
inline constexpr std::uint8_t kSubscribedCodes[] = {'?', '@', 'B', 'C', 'D', 'E'};

struct Screen {
  std::array<std::uint8_t, kRows * kColumns> chars;
  std::uint8_t cursorColumn = kNoCursor;
  std::uint8_t cursorRow = kNoCursor;
  bool changed = false;

  Screen() { chars.fill(' '); }
  std::uint8_t& at(int column, int row) {
    return chars[static_cast<std::size_t>(row * kColumns + column)];
  }
};

// Queued key codes; 0 marks an empty slot. The indexes count modulo 256.
struct KeyRing {
  std::array<std::uint8_t, 256> slots{};
  std::uint8_t write = 0;
  std::uint8_t read = 0;
};

struct ProgTerminals {
  std::array<Screen, kCCs> screens;
  std::array<KeyRing, kCCs> keys;
  std::array<bool, 256> commandEnabled;
  std::uint8_t rotating = 0;
  std::uint32_t framesReceived = 0;

  ProgTerminals() { commandEnabled.fill(true); }
};

struct KeyPress {
  std::uint8_t cc = 0;
  std::uint8_t key = 0;
};

// What one send step takes: at most one key and one screen.
struct SendChoice {
  std::optional<KeyPress> key;
  std::optional<std::uint8_t> screen;
};

// The byte a received display byte is stored as.
std::uint8_t MapDisplayByte(std::uint8_t received);

// One CAN frame forwarded by the hub (the controller number in its first extra byte). Every
// frame is counted; a frame too short for what its command reads changes nothing; a command
// other than the six display commands is switched off for good.
void HandleCanFrame(ProgTerminals& terminals, const canmsg40_stuct& frame);

// "ProgText" + CC (2 hex digits) + the 64 display bytes, row 0 first.
std::string ScreenText(const Screen& screen, std::uint8_t cc);
// "ProgCSR-" + CC + column and row (1 hex digit each), or "FF" without a cursor.
std::string CursorText(const Screen& screen, std::uint8_t cc);
// "ProgCCNr" + every CC number whose CC-list entry is not 0, 2 hex digits each.
std::string CcListText(const std::function<std::uint8_t(int)>& ccListEntry);

// "ProgKey-" + CC + key (2 hex digits each, 0 when unreadable); nothing for another text, a
// key code 0 or CC 255.
std::optional<KeyPress> ParseKeyPress(std::string_view text);
// Queues the key in its CC's ring; false (dropped) when the next slot is still taken.
bool QueueKey(ProgTerminals& terminals, KeyPress press);
// The '=' key frame for a controller (1..254), its extra bytes CC and line 0.
void BuildKeyFrame(canmsg40_stuct& frame, KeyPress press);

// The key search from the rotating CC, then the screen search (only that CC's screen when a
// key was taken); what is taken is cleared and the rotating CC moves behind it.
SendChoice TakeNextSend(ProgTerminals& terminals);

}  // namespace vyr4::progsrv
