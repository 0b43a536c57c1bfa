/*
 * Checks the stop-zone, purge and reset frame builders against byte vectors built by Head and
 * Frame, and checks that CopyTo moves a frame into a CAN message struct. Each table case runs a
 * builder, and Of cuts every returned frame to its length() bytes and checks that its cc is the
 * case's cc. An empty expected list means the builder returns no frame for that input.
 */
#include "server/services/vyrserver/control_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vyr4::vyrsrv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The common head: length, kind 0, checksum 0, 1, zeros, 3, 0xFF, the two addresses, the
// command, 5, 0xFF, 0xFF.
Bytes Head(std::uint8_t length, std::uint8_t target, std::uint8_t low, std::uint8_t command) {
  // Bytes left unset stay zero; Frame grows this 26-byte head with the data.
  Bytes b(26, 0);
  b[0] = length;
  b[4] = 1;
  b[16] = 3;
  b[17] = 0xFF;
  b[18] = low;
  // The target goes into both address bytes, with `low` just before the first of them.
  b[19] = target;
  b[21] = target;
  b[22] = command;
  b[23] = 5;
  b[24] = 0xFF;
  b[25] = 0xFF;
  return b;
}
Bytes Frame(std::uint8_t target, std::uint8_t low, std::uint8_t command, Bytes data) {
  // The length byte counts the head and the data: 5 data bytes give 31, the length the CopyTo test
  // reads back.
  Bytes b = Head(static_cast<std::uint8_t>(26 + data.size()), target, low, command);
  b.resize(26 + data.size());
  std::copy(data.begin(), data.end(), b.begin() + 26);
  return b;
}
// Only the first length() bytes of each frame are compared, so bytes past the length are never
// checked.
std::vector<Bytes> Of(const std::vector<ControlFrame>& frames, std::uint8_t cc) {
  std::vector<Bytes> out;
  for (const ControlFrame& f : frames) {
    EXPECT_EQ(f.cc, cc);
    out.emplace_back(f.bytes.begin(), f.bytes.begin() + f.length());
  }
  return out;
}

TEST(ControlFramesTest, StopZoneByMode) {
  struct Case {
    std::size_t textLength;
    std::uint8_t mode;
    std::uint8_t cc;
    std::vector<Bytes> frames;
  };
  // Mode 0 gives two frames, and modes 1 and 2 give one frame each. Mode 3, mode 255 and a cc of 0
  // or 255 give none. A text length of 19 gives none, while 20 still builds a frame.
  const Case cases[] = {
      {26,
       0,
       7,
       {Frame(7, 0xFF, 'Z', {9, 0, 17, 0xFF, 0xFF}), Frame(7, 0xFF, 'Z', {9, 0, 1, 0, 0xFF})}},
      {26, 1, 7, {Frame(7, 0xFF, 'Z', {9, 0, 0, 1, 0xFF})}},
      {20, 2, 7, {Frame(7, 0xFF, 'Z', {9, 0, 0, 2, 0xFF})}},
      {26, 3, 7, {}},
      {26, 255, 7, {}},  // no mode given (-1)
      {19, 1, 7, {}},    // text too short
      {26, 1, 0, {}},    // node without a CC
      {26, 1, 255, {}},  // not a controller
      {26, 1, 254, {Frame(254, 0xFF, 'Z', {9, 0, 0, 1, 0xFF})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " cc " + std::to_string(c.cc));
    // The zone is always 9, and it comes back as the first data byte of every frame.
    EXPECT_EQ(Of(StopZoneFrames(c.textLength, 9, c.mode, c.cc), c.cc), c.frames);
  }
}

TEST(ControlFramesTest, PurgeAndResetFollowTheNodeStatus) {
  struct Case {
    bool reset;
    std::uint16_t value;
    std::uint8_t cc;
    std::uint32_t status;
    std::vector<Bytes> frames;
  };
  // 3075: the high byte 12 becomes the frame's target and the low byte 3 shows up in the data.
  const std::uint16_t v = 12 * 256 + 3;
  const Bytes purge = Frame(12, 0xFC, ']', {0x0A, 0x85, 3, 0xFF});
  const Bytes followUp = Frame(12, 0xFC, ']', {0x1F, 3});
  const Bytes reset = Frame(12, 0xFC, '_', {2, 3, 2});
  // Purge adds the follow-up frame only for the first two statuses; reset goes out for status 0
  // and 0x104 but not for 2 or 0xFFFFFFFF. A value of 0, or a cc of 0 or 255, gives no frames.
  const Case cases[] = {
      {false, v, 5, 0x12345600, {purge, followUp}},
      {false, v, 5, 0x00000004, {purge, followUp}},
      {false, v, 5, 0x00000001, {purge}},
      {false, v, 5, 0xFFFFFFFF, {purge}},  // no status yet
      {false, 0, 5, 0, {}},
      {false, v, 0, 0, {}},
      {false, v, 255, 0, {}},
      {true, v, 5, 0x00000000, {reset}},
      {true, v, 5, 0x00000104, {reset}},
      {true, v, 5, 0x00000002, {}},
      {true, v, 5, 0xFFFFFFFF, {}},
      {true, 0, 5, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + (c.reset ? " reset " : " purge ") +
                 std::to_string(c.status));
    const auto frames =
        c.reset ? ResetFrames(c.value, c.cc, c.status) : PurgeFrames(c.value, c.cc, c.status);
    EXPECT_EQ(Of(frames, c.cc), c.frames);
  }
}

TEST(ControlFramesTest, CopyToSetsControllerAndLineZero) {
  canmsg40_stuct frame;
  // The line is set to 9 first, to show that CopyTo overwrites it with 0.
  frame.setLine(9);
  StopZoneFrames(26, 9, 1, 7)[0].CopyTo(frame);
  // 26 head bytes plus the 5 data bytes of a mode-1 frame.
  EXPECT_EQ(frame.length(), 31);
  EXPECT_EQ(frame.command(), 'Z');
  EXPECT_EQ(frame.controller(), 7);
  EXPECT_EQ(frame.line(), 0);
}

}  // namespace
}  // namespace vyr4::vyrsrv
