// HubAskedHosts: for the hosts that are not told of connection ends (programs of their own
// process: the product's host programs, the scheduler host), which connection numbers have
// asked them something, and which of those numbers have ended since.
//
// Such a host answers by number and never learns that the asker has gone, while the hub hands
// the number to the next connection at once. So from a number's end until its new holder
// itself sends that host a frame, what the host sends to the number was meant for the ended
// connection, and the hub drops it. A host sending to a number whose holder never asked it
// anything (nor had the ended one) is routed as ever.
// Thread: the hub thread, or under the hub service's lock.
#pragma once

#include <array>

#include "server/core/hub/hub_conn_set.h"
#include "server/core/hub/hub_limits.h"

namespace vyr4 {

class HubAskedHosts {
 public:
  // A frame of `client` reached `host`: the client's number is no longer stale there.
  void Asked(int host, int client);
  // Connection `n` ended: what it asked of each host is stale from now on, and its own
  // record as a host goes.
  void Ended(int n);
  // Whether a frame `host` sends to `client` now was meant for an ended connection.
  bool Stale(int host, int client) const;
  // Whether `host` has any stale number (the check every frame of a host makes first).
  bool AnyStale(int host) const;

 private:
  struct Askers {
    HubConnSet asked;
    HubConnSet stale;
  };
  static bool InRange(int n) { return n >= 0 && n < kHubTableSize; }

  std::array<Askers, kHubTableSize> hosts_{};
  HubConnSet asked_;  // hosts that have been asked something
};

}  // namespace vyr4
