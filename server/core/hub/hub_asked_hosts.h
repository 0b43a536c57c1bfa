// HubAskedHosts: for the hosts that are not told of connection ends (programs of their own
// process: the product's host programs, the scheduler host), which connection numbers have
// asked them something, which of those numbers have ended since, and which numbers are held
// back from new connections for that reason.
//
// Such a host answers by number and never learns that the asker has gone. So the hub does not
// hand an ended connection's number to a new connection while a host it asked may still be
// answering it: the number is held from the end until every host it asked has sent it nothing
// for kQuietMs (a host that goes on answering keeps it held). A new connection takes the lowest
// free number that is not held; only when every free number is held does it take the one
// whose hosts have been quiet the longest. What a host sends to a number that asked it and has
// ended is dropped, until the number's new holder itself sends that host a frame; a host
// sending to a number whose holder never asked it anything (nor had the ended one) is routed
// as ever.
// Thread: the hub thread, or under the hub service's lock.
#pragma once

#include <array>
#include <cstdint>
#include <set>

#include "server/core/hub/hub_conn_set.h"
#include "server/core/hub/hub_limits.h"

namespace vyr4 {

class HubAskedHosts {
 public:
  // How long the hosts an ended connection asked must have been quiet on its number before the
  // number is handed out again. Longer than a host takes between two answers to one number
  // while it answers all others in turn (the scheduler host: 10 ms a message, up to 999
  // requesters).
  static constexpr std::uint32_t kQuietMs = 30000;

  // A frame of `client` reached `host`: the client's number is no longer stale there.
  void Asked(int host, int client);
  // Connection `n` ended at `now`: what it asked of each host is stale from now on, and the
  // number is held if it asked any; its own record as a host goes.
  void Ended(int n, std::uint32_t now);
  // Whether a frame `host` sends to `client` now was meant for an ended connection.
  bool Stale(int host, int client) const;
  // Whether `host` has any stale number (the check every frame of a host makes first).
  bool AnyStale(int host) const;
  // A host sent the ended connection `client` a frame at `now`: it is still answering it.
  void StillAnswered(int client, std::uint32_t now);
  // Lets go of the numbers whose hosts have been quiet for kQuietMs; called every cycle, so
  // that a hold long over never looks fresh again when the tick wraps round.
  void LetGoQuiet(std::uint32_t now);
  // Whether number n is held back from new connections at `now`.
  bool Held(int n, std::uint32_t now) const;
  // The number a new connection takes among `free` (not empty): the lowest not held, or, when
  // all are held, the one held quiet the longest.
  int Choose(const std::set<int>& free, std::uint32_t now) const;

 private:
  struct Askers {
    HubConnSet asked;
    HubConnSet stale;
  };
  static bool InRange(int n) { return n >= 0 && n < kHubTableSize; }

  std::array<Askers, kHubTableSize> hosts_{};
  HubConnSet asked_;  // hosts that have been asked something
  HubConnSet held_;   // numbers held since heldSince_ (until kQuietMs later)
  std::array<std::uint32_t, kHubTableSize> heldSince_{};
};

}  // namespace vyr4
