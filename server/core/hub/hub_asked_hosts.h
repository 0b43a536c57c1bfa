// HubAskedHosts: for the hosts that are not told of connection ends in their process (the
// product's host programs, the scheduler host: programs of their own), which connection
// numbers have asked a host of each kind something, which of those numbers have ended since,
// and which numbers are held back from new connections for that reason. Kept by host kind,
// not by the host's connection: a host that loses its link and returns still answers what it
// was asked before.
//
// Such a host answers by number. So the hub does not hand an ended connection's number to a
// new connection while a host it asked may still be answering it. A kind whose host asked to
// be told of ends (HubEndNotices) is told each end, to every host of the kind that follows
// them, and holds the number until each has let go of it; for any other kind the number is
// held from the end until the kind's hosts have sent it nothing for kQuietMs (a host that goes
// on answering keeps it held), and what they send to it is dropped until the number's new
// holder itself asks that kind. A new connection takes the lowest free number that is not
// held; only when every free number is held does it take the one held quiet the longest.
// Thread: the hub thread, or under the hub service's lock.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "server/core/hub/hub_conn_set.h"
#include "server/core/hub/hub_end_notices.h"
#include "server/core/hub/hub_limits.h"

namespace vyr4 {

class HubAskedHosts {
 public:
  // How long the hosts an ended connection asked must have been quiet on its number before the
  // number is handed out again. Longer than a host takes between two answers to one number
  // while it answers all others in turn (the scheduler host: 10 ms a message, up to 999
  // requesters).
  static constexpr std::uint32_t kQuietMs = 30000;

  // A frame of `client` reached a host of type `hostType` (host bit set).
  void Asked(std::uint8_t hostType, int client);
  // Connection `n` (remote address `address`) ended at `now`: what it asked is stale from now
  // on, and the number is held if it asked any host; if it followed the ends of its kind, the
  // kind's next host is told them.
  void Ended(int n, std::uint32_t now, const std::string& address);
  // Whether a frame host connection `host` of `hostType` sends to `client` now was meant for an
  // ended connection.
  bool Stale(std::uint8_t hostType, int host, int client) const;
  // Whether host connection `host` of `hostType` has any stale number (the check every frame of
  // a host makes first).
  bool AnyStale(std::uint8_t hostType, int host) const;
  // A host of `hostType` sent the ended connection `client` a frame at `now`: it is still
  // answering it (a kind told of ends holds it until its host lets go, not longer).
  void StillAnswered(std::uint8_t hostType, int client, std::uint32_t now);
  // Lets go of the numbers whose hosts have been quiet for kQuietMs; called every cycle, so
  // that a hold long over never looks fresh again when the tick wraps round.
  void LetGoQuiet(std::uint32_t now);
  // Whether number n is held back from new connections at `now`.
  bool Held(int n, std::uint32_t now) const;
  // The number a new connection takes among `free` (not empty): the lowest not held, or, when
  // all are held, the one held quiet the longest.
  int Choose(const std::set<int>& free, std::uint32_t now) const;
  // The remote address whose ended connections hold the most numbers at `now`, and how many.
  std::pair<std::string, int> MostHolding(std::uint32_t now) const;

  // Host connection `host` of type `hostType` asks to be told of its kind's ends.
  void Follow(std::uint8_t hostType, int host);
  HubEndNotices& Notices() { return notices_; }

 private:
  struct Askers {
    HubConnSet asked;
    HubConnSet stale;
  };
  static bool InRange(int n) { return n >= 0 && n < kHubTableSize; }
  // The index of a host type's kind; -1 for a type without the host bit.
  static int KindOf(std::uint8_t hostType) {
    return (hostType & 0x80) != 0 ? hostType & 0x7F : -1;
  }

  std::array<Askers, HubEndNotices::kKinds> kinds_{};
  std::uint64_t askedKinds_[2] = {0, 0};  // kinds that have been asked something
  HubEndNotices notices_;
  HubConnSet held_;  // held by the quiet rule since heldSince_ (until kQuietMs later)
  std::array<std::uint32_t, kHubTableSize> heldSince_{};
  std::array<std::string, kHubTableSize> endedAddress_{};
};

}  // namespace vyr4
