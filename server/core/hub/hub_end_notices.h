// HubEndNotices: the connection ends the hub tells, by end-notice frames (message type 4), to
// the hosts of other processes that asked for them (the scheduler host). Per host kind that
// asked once: the hosts that follow the kind's ends now, and for each of them how many ends of
// each number it still has to let go of (owed) and how many of those it has been told.
//
// Every host that follows a kind is told "connection n has ended" for every end of a number
// that had asked the kind (two host programs of one kind may both have answered it); each ends
// what it does for n and answers "let go of n". Until then whatever that host sends to n was
// meant for the ended connection, and n is held back from new connections until every host
// that follows the kind has let go. A following host that goes keeps what it still owes, and
// every end from then on, for the host of its kind that asks next without following yet (the
// program back on a new link is told it all: a program that lost its link may still be
// answering an asker that ended meanwhile, and lets go at once). With several gone, each host
// that asks anew takes the place of one of them and is told, per number, the most ends any of
// them owed; that stays held until every one has been replaced (the hub knows them only by
// their kind, not which of them a returning program was).
// Thread: the hub thread, or under the hub service's lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "server/core/hub/hub_conn_set.h"
#include "server/core/hub/hub_limits.h"

namespace vyr4 {

class HubEndNotices {
 public:
  static constexpr int kKinds = 128;

  // Host connection `host` of kind `kind` (0..127) asks to be told of ends from now on (again:
  // it is told every end it still owes).
  void Follow(int kind, int host);
  // Whether a host of `kind` has ever asked to be told.
  bool Noticed(int kind) const { return InKinds(kind) && kinds_[kind] != nullptr; }
  // Connection `n` has ended: if it followed a kind, what it owed is kept for its return.
  void HostEnded(int n);
  // Connection `n`, which had asked the host of `kind`, has ended.
  void Owe(int kind, int n);
  // Host `host` of `kind` has let go of one end of `n`; false when none was told to it.
  bool LetGo(int kind, int host, int n);
  // Whether host `host` of `kind` has not let go of every end of `n` yet; for a host that does
  // not follow the kind, whether any end of `n` is owed by the kind.
  bool Owes(int kind, int host, int n) const;
  bool OwesAny(int kind, int host) const;
  // Whether any kind's host has still to let go of an end of `n` (the number is held).
  bool Held(int n) const { return InNumbers(n) && owedAll_[n] != 0; }
  // Tells what has not been told yet: tell(host, n) for each end, in ascending numbers per
  // host, until it returns false for a host (it has no room now; its rest is told later).
  template <class Tell>
  void TellPending(Tell&& tell) {
    if (!untoldKinds_.Any()) return;
    const HubConnSet kinds = untoldKinds_;
    kinds.ForEach([&](int k) {
      bool left = false;
      for (const auto& f : kinds_[k]->followers) {
        TellOne(*f, tell);
        left = left || f->untold.Any();
      }
      if (!left) untoldKinds_.Reset(k);
    });
  }

 private:
  // The ends one following host owes (host 0: kept for the kind's next host).
  struct Debt {
    int host = 0;
    std::array<std::uint16_t, kHubTableSize> owed{};
    std::array<std::uint16_t, kHubTableSize> told{};
    HubConnSet owing;   // owed[n] != 0
    HubConnSet untold;  // told[n] < owed[n] (a following host only)
  };
  struct Kind {
    Debt kept;     // owed to the following hosts that have gone (or before any followed)
    int gone = 0;  // following hosts that have gone and not been replaced
    std::vector<std::unique_ptr<Debt>> followers;
  };
  static bool InKinds(int k) { return k >= 0 && k < kKinds; }
  static bool InNumbers(int n) { return n >= 1 && n < kHubTableSize; }
  // The debt of following host `host` of `kind` (a noticed kind); null when it does not follow.
  Debt* FollowerOf(int kind, int host) const;
  // Adds `count` ends of `n` to `d` (up to as many as a number can have).
  void AddOwed(int kind, Debt& d, int n, int count);
  // `d` owes at least as many ends of each number as `from` (the same ends, not more).
  void TakeOver(int kind, Debt& d, const Debt& from);
  void DropDebt(const Debt& d);
  template <class Tell>
  static void TellOne(Debt& d, Tell& tell) {
    const HubConnSet untold = d.untold;
    bool room = true;
    untold.ForEach([&](int n) {
      while (room && d.told[n] < d.owed[n]) {
        if (!(room = tell(d.host, n))) return;
        ++d.told[n];
      }
      if (d.told[n] == d.owed[n]) d.untold.Reset(n);
    });
  }

  std::array<std::unique_ptr<Kind>, kKinds> kinds_;
  std::array<std::uint32_t, kHubTableSize> owedAll_{};  // every debt's ends of n together
  HubConnSet untoldKinds_;                              // kinds with something to tell a follower
};

}  // namespace vyr4
