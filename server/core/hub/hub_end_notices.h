// HubEndNotices: the connection ends the hub tells, by end-notice frames (message type 4), to
// the hosts of other processes that asked for them (the scheduler host). Per host kind that
// asked once: how many ends of each number its host still has to let go of (owed), how many of
// those have been told to the host that follows the kind now, and which host that is.
//
// A kind's host is told "connection n has ended" for every end of a number that had asked it;
// it ends what it does for n and answers "let go of n". Until then whatever it sends to n was
// meant for the ended connection, and n is held back from new connections. A following host
// that goes keeps the owed ends; the host that asks next for the kind is told them all again
// (a program that lost its link has let go of everything, and lets go again at once).
// Thread: the hub thread, or under the hub service's lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "server/core/hub/hub_conn_set.h"
#include "server/core/hub/hub_limits.h"

namespace vyr4 {

class HubEndNotices {
 public:
  static constexpr int kKinds = 128;

  // Host connection `host` of kind `kind` (0..127) asks to be told of ends from now on.
  void Follow(int kind, int host);
  // Whether a host of `kind` has ever asked to be told.
  bool Noticed(int kind) const { return InKinds(kind) && kinds_[kind] != nullptr; }
  // Connection `n` has ended: if it followed a kind, the kind's owed ends wait for its next host.
  void HostEnded(int n);
  // Connection `n`, which had asked the host of `kind`, has ended.
  void Owe(int kind, int n);
  // The host of `kind` has let go of one end of `n`; false when none was owed.
  bool LetGo(int kind, int n);
  // Whether the host of `kind` has not let go of every end of `n` yet.
  bool Owes(int kind, int n) const;
  bool OwesAny(int kind) const { return Noticed(kind) && kinds_[kind]->owing.Any(); }
  // Whether any kind's host has still to let go of an end of `n` (the number is held).
  bool Held(int n) const { return InNumbers(n) && owedAll_[n] != 0; }
  // Tells what has not been told yet: tell(host, n) for each end, in ascending numbers, until
  // it returns false (the host has no room now; the rest is told later).
  template <class Tell>
  void TellPending(Tell&& tell) {
    if (!untoldKinds_.Any()) return;
    const HubConnSet kinds = untoldKinds_;
    kinds.ForEach([&](int k) {
      Kind& kind = *kinds_[k];
      const HubConnSet untold = kind.untold;
      bool room = true;
      untold.ForEach([&](int n) {
        while (room && kind.told[n] < kind.owed[n]) {
          if (!(room = tell(kind.follower, n))) return;
          ++kind.told[n];
        }
        if (kind.told[n] == kind.owed[n]) kind.untold.Reset(n);
      });
      if (!kind.untold.Any()) untoldKinds_.Reset(k);
    });
  }

 private:
  struct Kind {
    int follower = 0;  // the host told now (0: none linked)
    std::array<std::uint16_t, kHubTableSize> owed{};
    std::array<std::uint16_t, kHubTableSize> told{};
    HubConnSet owing;  // owed[n] != 0
    HubConnSet untold;  // told[n] < owed[n] while a follower is linked
  };
  static bool InKinds(int k) { return k >= 0 && k < kKinds; }
  static bool InNumbers(int n) { return n >= 1 && n < kHubTableSize; }
  void MarkUntold(int k, int n);

  std::array<std::unique_ptr<Kind>, kKinds> kinds_;
  std::array<std::uint16_t, kHubTableSize> owedAll_{};
  HubConnSet untoldKinds_;  // kinds with something to tell their follower
};

}  // namespace vyr4
