// HubLineLimiter: keeps peers from flooding the hub's log and memo with repeats of one line.
//
// Each kind of line from each peer (remote address) has a budget: kLineBurst lines at once,
// refilled at kLinesPerSecond. A line over budget is left out and counted; once a second
// TakeLeftOut reports the counts, so the owner writes one line per kind and peer in their
// place. Idle entries are forgotten; at most kMaxPeers peers are tracked apart, the rest share
// one entry (peer "*").
// Thread: owned by the hub thread; no locking.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
};

// What the left-out lines began with, for the line that counts them.
const char* HubLineKindText(HubLineKind kind);

class HubLineLimiter {
 public:
  static constexpr std::uint32_t kLineBurst = 20;
  static constexpr std::uint32_t kLinesPerSecond = 3;
  static constexpr std::size_t kMaxPeers = 1024;

  struct LeftOut {
    HubLineKind kind;
    std::string peer;
    std::uint32_t count;
  };

  // True: write the line of `kind` from `peer` now; false: it is left out (counted).
  bool Allow(HubLineKind kind, const std::string& peer, std::uint32_t now);
  // At most once a second (else empty): the lines left out since the last report, per kind
  // and peer, in ascending order of kind and peer. Forgets entries with a full budget.
  std::vector<LeftOut> TakeLeftOut(std::uint32_t now);

 private:
  struct Budget {
    std::uint32_t milliLines = kLineBurst * 1000;  // lines that may be written, times 1000
    std::uint32_t lastTick = 0;
    std::uint32_t leftOut = 0;
  };
  using Key = std::pair<HubLineKind, std::string>;
  static void Refill(Budget& b, std::uint32_t now);

  std::map<Key, Budget> budgets_;
  std::uint32_t lastReport_ = 0;
  bool reported_ = false;
};

}  // namespace vyr4
