// The kinds of line the hub writes per peer, under a LineLimiter (lib/basic/line_budget.h):
// repeats of one kind from one peer (remote address) past a few a second are counted, and
// once a second one line says how many were left out.
// Thread: owned by the hub thread; no locking.
#pragma once

#include "lib/basic/line_budget.h"

namespace vyr4 {

enum class HubLineKind : int {
  kConnectionRequest,
  kConnectionRefused,
  kConnectionError,
  kDisconnected,
  kIdentified,
  kIdentifyRefused,
  kIdentifyTimeout,
  kParseError,
  kTrustDrop,
  kEndedDrops,
  kHeldNumberGiven,
  kSecondHost,
  kTransmitDrop,
};

// What the left-out lines began with, for the line that counts them.
const char* HubLineKindText(HubLineKind kind);

using HubLineLimiter = LineLimiter<HubLineKind>;

}  // namespace vyr4
