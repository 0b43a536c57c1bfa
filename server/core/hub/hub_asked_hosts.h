// HubAskedHosts: for the hosts that are not told of connection ends in their process (the
// product's host programs, the scheduler host: programs of their own), which connection
// numbers have asked a host of each kind something, which of those numbers have ended since,
// and which numbers are held back from new connections for that reason. Kept by host kind
// (a host that loses its link and returns as a new connection still answers what it was asked
// before), and by the host connection asked, so that a hold whose host went waits for that
// host (the away rule), also while another host of the kind is linked.
//
// Such a host answers by number. So the hub does not hand an ended connection's number to a
// new connection while a host it asked may still be answering it. Three rules, per kind:
// - The quiet rule (a product host, never told of ends). The number is held from the end
//   until the kind's hosts have sent it nothing for kQuietMs, counted only while a host of the
//   kind is linked (a host that is away may answer when it is back; one that goes on
//   answering keeps it held), and what a host of the kind sends to it is dropped until the
//   number's new holder itself asks that kind.
// - End notices (HubEndNotices). While every linked host of the kind follows its ends, the end
//   of a number that asked only following hosts is told to each of them and the number is
//   held until each has let go. A following host that goes leaves what it still owed under
//   the away rule below, and each host of the kind that follows anew while it lasts is told
//   it. The end of a number whose asked host went is told to the following hosts and held by
//   the away rule too, and told to each host of the kind that follows anew while it is held.
//   A host that asks to follow a kind that a host not told of ends serves (linked, or away
//   with askers held for it) changes nothing there: the quiet rule goes on for that kind, for
//   the following host too.
// - The away rule. A number whose asked host connection went (before or after the number's
//   end, or owing its end) counts no quiet time until that host is back; hosts are known only
//   by kind and connection, and a program of the kind that links meanwhile may be another one
//   (a second scheduler host, a program that asks for end notices and leaves), so neither its
//   link nor its let-go ends the hold. Such a hold lasts kAwayMs of the kind's linked time
//   after its last frame: the host that went, back within that, finds it held, is told it if
//   it follows, and its late answers there are dropped.
// A new connection takes the lowest free number that is not held (HubEngine::ChooseNumber).
// Thread: the hub thread, or under the hub service's lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "server/core/hub/hub_conn_set.h"
#include "server/core/hub/hub_conn_table.h"
#include "server/core/hub/hub_end_notices.h"
#include "server/core/hub/hub_limits.h"

namespace vyr4 {

class HubAskedHosts {
 public:
  // How long the hosts an ended connection asked must have been quiet on its number, while
  // linked, before the number is handed out again. Longer than a host takes between two
  // answers to one number while it answers all others in turn (the scheduler host: 10 ms a
  // message, up to 999 requesters).
  static constexpr std::uint32_t kQuietMs = 30000;
  // How long, while a host of its kind is linked, the number of an asker whose host went is
  // held after its last frame (the host may be gone for good; a host of the kind that links
  // meanwhile may be another program).
  static constexpr std::uint32_t kAwayMs = 4 * kQuietMs;

  // `table`: which hosts are linked (outlives this object).
  explicit HubAskedHosts(const HubConnTable& table) : table_(table) {}

  // A frame of `client` reached host connection `host` of type `hostType` (host bit set) at
  // `now`.
  void Asked(std::uint8_t hostType, int host, int client, std::uint32_t now);
  // Connection `n` (remote address `address`) ended at `now`: what it asked is stale from now
  // on, and the number is held if it asked any host; if it followed the ends of a kind, what
  // it still owed is held by the quiet rule.
  void Ended(int n, std::uint32_t now, const std::string& address);
  // Whether a frame host connection `host` of `hostType` sends to `client` now was meant for an
  // ended connection.
  bool Stale(std::uint8_t hostType, int host, int client) const;
  // Whether host connection `host` of `hostType` has any stale number (the check every frame of
  // a host makes first).
  bool AnyStale(std::uint8_t hostType, int host) const;
  // Host `host` of `hostType` sent the ended connection `client` a frame at `now` (dropped as
  // stale): it is still answering it, the quiet time starts again (a host that follows and
  // owes that end holds it until it lets go, not longer).
  void StillAnswered(std::uint8_t hostType, int host, int client, std::uint32_t now);
  // Connection `n` changes its type from `from` to `to` now (a host links or goes): called
  // before the connection table changes, so the time each kind was linked is counted up to
  // now. The askers of a host that goes fall under the away rule.
  void TypeChanging(int n, std::uint8_t from, std::uint8_t to, std::uint32_t now);
  // Lets go of the numbers whose hosts have been quiet for kQuietMs; called every cycle (it
  // also counts the linked time, so that no count wraps with the tick).
  void LetGoQuiet(std::uint32_t now);
  // Whether number n is held back from new connections at `now`.
  bool Held(int n, std::uint32_t now) const;
  // The number a new connection from `address` takes among `free` (not empty): the lowest not
  // held; when all are held, one held for `address` itself, the lowest held only until a host
  // told of the end lets go, else the one held quiet the longest.
  int Choose(const std::set<int>& free, std::uint32_t now, const std::string& address = {}) const;
  // How many numbers the ended connections of `address` hold at `now`.
  int HeldFor(const std::string& address, std::uint32_t now) const;
  // The remote address whose ended connections hold the most numbers at `now`, and how many.
  std::pair<std::string, int> MostHolding(std::uint32_t now) const;

  // Host connection `host` of type `hostType` asks to be told of its kind's ends.
  void Follow(std::uint8_t hostType, int host);
  HubEndNotices& Notices() { return notices_; }

 private:
  struct Kind {
    HubConnSet asked;
    HubConnSet askedUntold;  // of those, the ones that asked a host not following the ends
    HubConnSet stale;        // ended askers under the quiet rule: dropped until a new holder asks
    HubConnSet held;         // ended askers held by the quiet rule
    HubConnSet kept;         // of those, the ends a following host that went still owed
    HubConnSet untold;       // of those, the ends of askers that asked a host not following
    HubConnSet toldAnew;     // of those, the ends of askers that asked only following hosts
    // Of those, the ones held by the away rule: the host connection they asked went, or one
    // that owed their end.
    HubConnSet awaiting;
    // The askers of each linked host connection of the kind: live, or ended and held.
    std::map<int, HubConnSet> askers;
    // Live askers one of whose hosts went since they asked.
    HubConnSet orphaned;
    // The kind's linked time when each hold (re)started.
    std::array<std::uint64_t, kHubTableSize> heldAt{};
    std::uint64_t linkedMs = 0;  // time a host of the kind was linked, up to `counted`
    std::uint32_t counted = 0;
  };
  static bool InRange(int n) { return n >= 0 && n < kHubTableSize; }
  // The index of a host type's kind; -1 for a type without the host bit or still unidentified.
  static int KindOf(std::uint8_t hostType);
  bool Linked(int k) const;
  // Whether hosts of kind k are linked and every one follows its ends, and no number is held
  // for the kind because it asked a host that does not (that host may be away and return).
  bool WhollyFollowed(int k) const;
  // Whether a number is held for kind k because it asked a host of the kind that does not
  // follow its ends.
  bool UntoldHolds(int k) const;
  Kind& KindAt(int k, std::uint32_t now);
  std::uint64_t LinkedClock(int k, std::uint32_t now) const;
  void CountLinked(int k, std::uint32_t now);
  // Connection `host` of kind k goes.
  void HostGoes(int k, int host);
  // Number n is no longer an asker (live or held) of any host connection of the kind.
  static void Unask(Kind& a, int n);
  // Number n is held for kind k by the quiet rule from now on.
  void Hold(int k, int n, std::uint32_t now);
  // How long the hosts of kind k have been quiet on held number n (linked time).
  std::uint64_t Quiet(int k, int n, std::uint32_t now) const;
  bool QuietHeld(int n, std::uint32_t now) const;
  // The shortest quiet time among the kinds that hold n by the quiet rule.
  std::uint64_t QuietOf(int n, std::uint32_t now) const;

  const HubConnTable& table_;
  std::array<std::unique_ptr<Kind>, HubEndNotices::kKinds> kinds_;
  HubConnSet kindsInUse_;  // kinds_[k] made
  HubEndNotices notices_;
  HubConnSet held_;  // held by the quiet rule for some kind (as of the last LetGoQuiet)
  std::array<std::string, kHubTableSize> endedAddress_{};
};

}  // namespace vyr4
