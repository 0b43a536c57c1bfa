/*
 * Builds the fixed-layout frames for stop zone, purge and reset. `Frame` fills in the shared head,
 * the data bytes and the target controller. Each public builder checks its preconditions and
 * returns no frames when they fail, otherwise the frames in the order they are sent. `CopyTo`
 * moves one frame into a CAN buffer.
 */
#include "server/services/vyrserver/control_frames.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace vyr4::vyrsrv {
namespace {

constexpr std::uint8_t kLowController = 0xFF;  // a frame to the controller itself
constexpr std::uint8_t kLowNode = 0xFC;        // a frame to a node's devices

ControlFrame Frame(std::uint8_t target, std::uint8_t low, std::uint8_t command, std::uint8_t cc,
                   std::initializer_list<std::uint8_t> data) {
  ControlFrame f;
  auto& b = f.bytes;
  // The frame length is the head plus the data, stored low byte first in bytes 0 and 1. Bytes that
  // are not set stay zero from the value-initialised array.
  const std::size_t length = canframe::kOffsetData + data.size();
  b[0] = static_cast<std::uint8_t>(length);
  b[1] = static_cast<std::uint8_t>(length >> 8);
  b[4] = 1;
  b[16] = 3;
  b[17] = 0xFF;
  b[canframe::kOffsetAddr1] = low;
  // The target is written into both address fields.
  b[canframe::kOffsetAddr1 + 1] = target;
  b[canframe::kOffsetAddr2] = 0;
  b[canframe::kOffsetAddr2 + 1] = target;
  b[canframe::kOffsetCommand] = command;
  b[23] = 5;
  b[24] = 0xFF;
  b[25] = 0xFF;
  std::copy(data.begin(), data.end(), b.begin() + canframe::kOffsetData);
  f.cc = cc;
  return f;
}

}  // namespace

void ControlFrame::CopyTo(canmsg40_stuct& frame) const {
  std::memcpy(frame.b.data(), bytes.data(), bytes.size());
  frame.setController(cc);
  frame.setLine(0);
}

std::vector<ControlFrame> StopZoneFrames(std::size_t textLength, std::uint8_t node,
                                         std::uint8_t mode, std::uint8_t cc) {
  if (textLength < kMinStopZoneText || !IsController(cc)) return {};
  const auto frame = [&](std::uint8_t b28, std::uint8_t b29) {
    return Frame(cc, kLowController, kCmdStopZone, cc, {node, 0, b28, b29, 0xFF});
  };
  switch (mode) {
    case 0:
      // Mode 0 sends two frames in this order: bytes 28 and 29 set to (17, 0xFF), then (1, 0).
      return {frame(17, 0xFF), frame(1, 0)};
    case 1:
      return {frame(0, 1)};
    case 2:
      return {frame(0, 2)};
    default:
      return {};
  }
}

std::vector<ControlFrame> PurgeFrames(std::uint16_t value, std::uint8_t cc, std::uint32_t status) {
  if (value == 0 || !IsController(cc)) return {};
  // The high byte is the node and the low byte the device. For example, 0x0305 gives node 3,
  // device 5.
  const std::uint8_t node = static_cast<std::uint8_t>(value >> 8);
  const std::uint8_t device = static_cast<std::uint8_t>(value);
  std::vector<ControlFrame> frames{
      Frame(node, kLowNode, kCmdPurge, cc, {0x0A, 0x85, device, 0xFF})};
  // The second frame only goes when the node's last status is idle.
  if (IsIdleStatus(status)) frames.push_back(Frame(node, kLowNode, kCmdPurge, cc, {0x1F, device}));
  return frames;
}

std::vector<ControlFrame> ResetFrames(std::uint16_t value, std::uint8_t cc, std::uint32_t status) {
  // A reset needs an idle node, so no partial result is possible.
  if (value == 0 || !IsController(cc) || !IsIdleStatus(status)) return {};
  const std::uint8_t node = static_cast<std::uint8_t>(value >> 8);
  const std::uint8_t device = static_cast<std::uint8_t>(value);
  return {Frame(node, kLowNode, kCmdReset, cc, {2, device, 2})};
}

}  // namespace vyr4::vyrsrv
