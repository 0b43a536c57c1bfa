/*
 * Keeps per-node state from the gateway: each node's CC, the two frame rates per CC, each node's
 * status word, the zone flags, and a due mark per node. `UpdateNodeStates` refreshes CCs and rates
 * and marks every node due. `SetStatus` marks only nodes whose status changed. `NextRefresh` then
 * hands out one "refresh=" text per due node, and `BuildZoneLists` reports flag changes.
 */
#include "server/services/vyrserver/node_table.h"

#include <cstdio>

namespace vyr4::vyrsrv {

std::array<std::uint32_t, NodeTable::kNodes> NodeTable::MakeNoStatus() {
  std::array<std::uint32_t, kNodes> a;
  a.fill(kNoStatus);
  return a;
}

std::array<std::array<std::int32_t, 2>, NodeTable::kNodes> NodeTable::MakeLinksDown() {
  std::array<std::array<std::int32_t, 2>, kNodes> a;
  a.fill({kLinkDown, kLinkDown});
  return a;
}

std::optional<std::int32_t> NodeTable::UpdateNodeStates(MainForwarders& gateway) {
  std::optional<std::int32_t> shown;
  int lastRead = -1;
  for (int n = 0; n < kNodes; ++n) {
    const std::uint8_t cc = gateway.GetCCOfNode(n);
    ccOfNode_[n] = cc;
    // Rates are read once for each run of consecutive nodes with the same CC.
    if (cc != 0 && cc != lastRead) {
      rates_[cc][0] = gateway.GetFrameRate(cc, 0);
      rates_[cc][1] = gateway.GetFrameRate(cc, 1);
      lastRead = cc;
    }
    if (cc != 0 && rates_[cc][0] < 0) {
      // Later nodes overwrite `shown`, so the last node with a negative rate decides the result.
      shown = rates_[cc][0];
      // The status is reset only when both rates are negative.
      if (rates_[cc][1] < 0) status_[n] = kNoStatus;
    }
    due_[n] = true;
  }
  return shown;
}

void NodeTable::SetStatus(std::uint8_t node, std::uint32_t status) {
  // An unchanged status does not mark the node due.
  if (status_[node] == status) return;
  status_[node] = status;
  due_[node] = true;
}

NodeTable::ZoneLists NodeTable::BuildZoneLists(MainForwarders& gateway, bool forced) {
  // `send` starts as `forced` and also turns true when any node's flags changed. Node 0 is
  // skipped, and each node number goes in as one raw byte.
  ZoneLists lists{"zonelist=", "cm__list=", forced};
  for (int n = 1; n < kNodes; ++n) {
    const std::uint8_t flags = gateway.GetNodeFlags(n);
    if (flags & 1) lists.zones += static_cast<char>(n);
    if (flags & 2) lists.masters += static_cast<char>(n);
    if (flags != flags_[n]) {
      flags_[n] = flags;
      lists.send = true;
    }
  }
  lists.zones += ';';
  lists.masters += ';';
  return lists;
}

std::optional<std::string> NodeTable::NextRefresh(MainForwarders& gateway) {
  // The loop ends when `cursor_` wraps back to 0. One text is returned per call.
  while (++cursor_ != 0) {
    if (!due_[cursor_]) continue;
    due_[cursor_] = false;
    // The due mark is cleared even for a node without a CC, which sends nothing.
    if (gateway.GetCCOfNode(cursor_) != 0) return RefreshText(cursor_);
  }
  return std::nullopt;
}

std::string NodeTable::RefreshText(std::uint8_t node) const {
  const std::uint8_t cc = ccOfNode_[node];
  char text[64];
  // Negative rates print as their two's complement, so -1 becomes FFFFFFFF. The text is 37
  // characters long.
  std::snprintf(text, sizeof text, "refresh=%02X%02X%08X%08X%08X;", node, cc,
                static_cast<std::uint32_t>(rates_[cc][0]),
                static_cast<std::uint32_t>(rates_[cc][1]), status_[node]);
  return text;
}

void NodeTable::ClearDue() {
  due_.fill(false);
  cursor_ = 0;
}

}  // namespace vyr4::vyrsrv
