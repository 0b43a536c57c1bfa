// NodeTable: what the operator-client service knows of every node (zone) 0..255 — the CC that
// serves it and that CC's two link rates as last read from the gateway, the last status word
// from the controllers' 'G' frames, the node flags last published in the zone lists — and
// which nodes owe the clients a "refresh=" line. Builds the "refresh=", "zonelist=" and
// "cm__list=" texts.
//
// The gateway's tables are read through the main window's forwarders.
// Thread: its owner's (the service thread, under the service's lock).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "server/core/main/main_forwarders.h"

namespace vyr4::vyrsrv {

class NodeTable {
 public:
  static constexpr int kNodes = 256;
  static constexpr std::uint32_t kNoStatus = 0xFFFFFFFF;
  static constexpr std::int32_t kLinkDown = -1;

  // Reads every node's CC and each serving CC's rates from the gateway and makes every node's
  // refresh due. A node whose CC has no working line 0 loses its status too when line 1 is
  // down as well. Returns the last negative line-0 rate met (for the main window), if any.
  std::optional<std::int32_t> UpdateNodeStates(MainForwarders& gateway);

  // A status word from a 'G' frame; a changed one makes the node's refresh due.
  void SetStatus(std::uint8_t node, std::uint32_t status);
  std::uint32_t status(std::uint8_t node) const { return status_[node]; }
  std::uint8_t ccOfNode(std::uint8_t node) const { return ccOfNode_[node]; }

  // The zone list and the master list from the gateway's node flags. `send` is `forced`, or
  // true when a node's flags changed since the last call.
  struct ZoneLists {
    std::string zones;
    std::string masters;
    bool send = false;
  };
  ZoneLists BuildZoneLists(MainForwarders& gateway, bool forced);

  // The next due node's "refresh=" line: the node cursor moves on; a due node loses its flag
  // and gives its line when the gateway names a CC for it. Nothing when the cursor wrapped to
  // node 0 (the pass is over; node 0 is never refreshed).
  std::optional<std::string> NextRefresh(MainForwarders& gateway);
  // "refresh=" + node, CC, line-0 rate, line-1 rate, status in upper-case hexadecimal
  // (2, 2, 8, 8, 8 digits; negative numbers as 32-bit two's complement) + ";".
  std::string RefreshText(std::uint8_t node) const;
  void ClearDue();
  bool due(std::uint8_t node) const { return due_[node]; }

 private:
  std::array<std::uint32_t, kNodes> status_ = MakeNoStatus();
  std::array<std::uint8_t, kNodes> ccOfNode_{};
  std::array<std::array<std::int32_t, 2>, kNodes> rates_ = MakeLinksDown();
  std::array<std::uint8_t, kNodes> flags_{};
  std::array<bool, kNodes> due_{};
  std::uint8_t cursor_ = 0;

  static std::array<std::uint32_t, kNodes> MakeNoStatus();
  static std::array<std::array<std::int32_t, 2>, kNodes> MakeLinksDown();
};

}  // namespace vyr4::vyrsrv
