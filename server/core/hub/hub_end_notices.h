// HubEndNotices: the connection ends the hub tells, by end-notice frames (message type 4), to
// the hosts of other processes that asked for them (the scheduler host). Per host kind: the
// hosts of the kind that follow its ends now (each linked; a host that goes no longer
// follows), and for each of them how many ends of each number it still has to let go of
// (owed) and how many of those it has been told.
//
// Every host that follows a kind is told "connection n has ended" for every end it is owed
// (HubAskedHosts decides which: the ends of numbers that asked the kind while every linked
// host of the kind follows); each ends what it does for n and answers "let go of n". Until
// then whatever that host sends to n was meant for the ended connection, and n is held back
// from new connections. What a following host that goes still owed is handed back to
// HubAskedHosts (held for the kind by the away rule, told to each host of the kind that
// follows anew while it lasts), so nothing here outlives the hosts that follow.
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

  // Host connection `host` of kind `kind` (0..127) follows its kind's ends from now on and is
  // owed one end of each number in `owed`; a host that follows already asks again: it is told
  // every end it still owes.
  void Follow(int kind, int host, const HubConnSet& owed);
  // Whether a host of `kind` follows its ends now.
  bool Followed(int kind) const { return InKinds(kind) && followers_[kind].Any(); }
  bool Follows(int kind, int host) const {
    return InKinds(kind) && InNumbers(host) && followers_[kind].Test(host);
  }
  const HubConnSet& Followers(int kind) const { return followers_[kind]; }
  // Connection `n` has ended: if it followed a kind, kept(kind, m) for every number m it still
  // owed an end of; it follows no more.
  template <class Kept>
  void HostEnded(int n, Kept&& kept) {
    if (!InNumbers(n)) return;
    for (int kind = 0; kind < kKinds; ++kind) {
      if (!followers_[kind].Test(n)) continue;
      auto& debts = debts_[kind];
      for (auto it = debts.begin(); it != debts.end(); ++it) {
        if ((*it)->host != n) continue;
        (*it)->owing.ForEach([&](int m) { kept(kind, m); });
        DropDebt(**it);
        debts.erase(it);
        break;
      }
      followers_[kind].Reset(n);
    }
  }
  // Connection `n`, which had asked the host of `kind`, has ended: every host that follows the
  // kind owes one more end of it.
  void Owe(int kind, int n);
  // Host `host` of `kind` has let go of one end of `n`; false when none was told to it.
  bool LetGo(int kind, int host, int n);
  // Whether following host `host` of `kind` has not let go of every end of `n` yet.
  bool Owes(int kind, int host, int n) const;
  bool OwesAny(int kind, int host) const;
  // Whether a following host has still to let go of an end of `n` (the number is held).
  bool Held(int n) const { return InNumbers(n) && owedAll_[n] != 0; }
  // Tells what has not been told yet: tell(host, n) for each end, in ascending numbers per
  // host, until it returns false for a host (it has no room now; its rest is told later).
  template <class Tell>
  void TellPending(Tell&& tell) {
    if (!untoldKinds_.Any()) return;
    const HubConnSet kinds = untoldKinds_;
    kinds.ForEach([&](int k) {
      bool left = false;
      for (const auto& f : debts_[k]) {
        TellOne(*f, tell);
        left = left || f->untold.Any();
      }
      if (!left) untoldKinds_.Reset(k);
    });
  }

 private:
  // The ends one following host owes.
  struct Debt {
    int host = 0;
    std::array<std::uint16_t, kHubTableSize> owed{};
    std::array<std::uint16_t, kHubTableSize> told{};
    HubConnSet owing;   // owed[n] != 0
    HubConnSet untold;  // told[n] < owed[n]
  };
  static bool InKinds(int k) { return k >= 0 && k < kKinds; }
  static bool InNumbers(int n) { return n >= 1 && n < kHubTableSize; }
  // The debt of following host `host` of `kind`; null when it does not follow.
  Debt* DebtOf(int kind, int host) const;
  // Adds one end of `n` to `d` (up to as many as a number can have).
  void AddOwed(int kind, Debt& d, int n);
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

  std::array<std::vector<std::unique_ptr<Debt>>, kKinds> debts_;
  std::array<HubConnSet, kKinds> followers_{};
  std::array<std::uint32_t, kHubTableSize> owedAll_{};  // every debt's ends of n together
  HubConnSet untoldKinds_;                              // kinds with something to tell a follower
};

}  // namespace vyr4
