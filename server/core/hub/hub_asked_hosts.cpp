#include "server/core/hub/hub_asked_hosts.h"

#include <algorithm>
#include <map>

#include "lib/protocol/hub_frame.h"

namespace vyr4 {
namespace {

// The time since the last count; none when the tick stands before it.
std::uint32_t Since(std::uint32_t counted, std::uint32_t now) {
  const std::uint32_t d = now - counted;
  return d > 0x80000000u ? 0 : d;
}

}  // namespace

int HubAskedHosts::KindOf(std::uint8_t hostType) {
  if ((hostType & 0x80) == 0 || hostType == kUnidentifiedClient) return -1;
  return hostType & 0x7F;
}

bool HubAskedHosts::Linked(int k) const {
  return table_.OfType(static_cast<std::uint8_t>(k | 0x80)).Any();
}

bool HubAskedHosts::WhollyFollowed(int k) const {
  const HubConnSet& hosts = table_.OfType(static_cast<std::uint8_t>(k | 0x80));
  if (!hosts.Any() || UntoldHolds(k)) return false;
  bool all = true;
  hosts.ForEach([&](int h) { all = all && notices_.Follows(k, h); });
  return all;
}

bool HubAskedHosts::UntoldHolds(int k) const {
  const auto& a = kinds_[static_cast<std::size_t>(k)];
  if (!a) return false;
  bool any = false;
  a->untold.ForEach([&](int n) { any = any || a->held.Test(n); });
  return any;
}

HubAskedHosts::Kind& HubAskedHosts::KindAt(int k, std::uint32_t now) {
  if (!kinds_[static_cast<std::size_t>(k)]) {
    kinds_[static_cast<std::size_t>(k)] = std::make_unique<Kind>();
    kinds_[static_cast<std::size_t>(k)]->counted = now;
    kindsInUse_.Set(k);
  }
  return *kinds_[static_cast<std::size_t>(k)];
}

std::uint64_t HubAskedHosts::LinkedClock(int k, std::uint32_t now) const {
  const Kind& a = *kinds_[static_cast<std::size_t>(k)];
  return a.linkedMs + (Linked(k) ? Since(a.counted, now) : 0);
}

void HubAskedHosts::CountLinked(int k, std::uint32_t now) {
  Kind& a = *kinds_[static_cast<std::size_t>(k)];
  a.linkedMs = LinkedClock(k, now);
  a.counted = now;
}

void HubAskedHosts::Asked(std::uint8_t hostType, int host, int client, std::uint32_t now) {
  const int k = KindOf(hostType);
  if (k < 0 || !InRange(client)) return;
  Kind& a = KindAt(k, now);
  // Its first frame to the kind: what an ended holder of the number asked is not its own.
  if (!a.asked.Test(client)) Unask(a, client);
  a.asked.Set(client);
  a.askers[host].Set(client);
  if (!notices_.Follows(k, host)) a.askedUntold.Set(client);
  a.stale.Reset(client);  // the number's holder asked: what the kind sends it is its own
}

void HubAskedHosts::Hold(int k, int n, std::uint32_t now) {
  Kind& a = KindAt(k, now);
  a.held.Set(n);
  a.heldAt[static_cast<std::size_t>(n)] = LinkedClock(k, now);
  held_.Set(n);
}

void HubAskedHosts::Ended(int n, std::uint32_t now, const std::string& address) {
  if (!InRange(n)) return;
  notices_.HostEnded(n, [&](int kind, int m) {
    Hold(kind, m, now);
    Kind& a = *kinds_[static_cast<std::size_t>(kind)];
    // A new holder of m that asked the kind already takes what the kind sends it as its own.
    if (!a.asked.Test(m)) a.stale.Set(m);
    a.kept.Set(m);
    // The host that owed it went: the away rule holds it (that host may be back as any host of
    // the kind that links, or not yet).
    a.awaiting.Set(m);
  });
  kindsInUse_.ForEach([&](int k) {
    Kind& a = *kinds_[static_cast<std::size_t>(k)];
    if (!a.asked.Test(n)) return;
    const bool untold = a.askedUntold.Test(n);
    // A host it asked went since: that host may link again and answer, and the hosts linked
    // now, told of the end, cannot let go for it.
    const bool orphaned = a.orphaned.Test(n);
    a.asked.Reset(n);
    a.askedUntold.Reset(n);
    a.orphaned.Reset(n);
    endedAddress_[static_cast<std::size_t>(n)] = address;
    if (!untold && WhollyFollowed(k)) {
      notices_.Owe(k, n);
      if (!orphaned) {
        Unask(a, n);
        return;
      }
    }
    a.stale.Set(n);
    Hold(k, n, now);
    // Only hosts that follow were asked: each host of the kind that follows anew while it is
    // held is told (the one asked may be among them).
    if (!untold) a.toldAnew.Set(n);
    if (untold) a.untold.Set(n);
    if (orphaned) a.awaiting.Set(n);
  });
}

bool HubAskedHosts::Stale(std::uint8_t hostType, int host, int client) const {
  const int k = KindOf(hostType);
  if (k < 0 || !InRange(client)) return false;
  if (notices_.Owes(k, host, client)) return true;
  const auto& a = kinds_[static_cast<std::size_t>(k)];
  return a && a->stale.Test(client);
}

bool HubAskedHosts::AnyStale(std::uint8_t hostType, int host) const {
  const int k = KindOf(hostType);
  if (k < 0) return false;
  if (notices_.OwesAny(k, host)) return true;
  const auto& a = kinds_[static_cast<std::size_t>(k)];
  return a && a->stale.Any();
}

void HubAskedHosts::StillAnswered(std::uint8_t hostType, int host, int client, std::uint32_t now) {
  const int k = KindOf(hostType);
  if (k < 0 || client < 1 || !InRange(client) || notices_.Owes(k, host, client)) return;
  Hold(k, client, now);
}

void HubAskedHosts::TypeChanging(int n, std::uint8_t from, std::uint8_t to, std::uint32_t now) {
  const int was = KindOf(from);
  const int is = KindOf(to);
  if (was >= 0 && kinds_[static_cast<std::size_t>(was)]) CountLinked(was, now);
  if (is >= 0 && kinds_[static_cast<std::size_t>(is)]) CountLinked(is, now);
  if (from == to) return;
  if (was >= 0 && kinds_[static_cast<std::size_t>(was)]) HostGoes(was, n);
  if (is >= 0) (void)KindAt(is, now);  // its linked time counts from now
}

void HubAskedHosts::HostGoes(int k, int host) {
  Kind& a = *kinds_[static_cast<std::size_t>(k)];
  const auto it = a.askers.find(host);
  if (it == a.askers.end()) return;
  it->second.ForEach([&](int c) {
    if (a.asked.Test(c)) {  // live: its end waits for the host that went
      a.orphaned.Set(c);
    } else if (a.held.Test(c)) {  // ended: its quiet time waits likewise
      a.awaiting.Set(c);
    }
  });
  a.askers.erase(it);
}

void HubAskedHosts::Unask(Kind& a, int n) {
  for (auto& [host, askers] : a.askers) askers.Reset(n);
}

std::uint64_t HubAskedHosts::Quiet(int k, int n, std::uint32_t now) const {
  const Kind& a = *kinds_[static_cast<std::size_t>(k)];
  const std::uint64_t since = LinkedClock(k, now) - a.heldAt[static_cast<std::size_t>(n)];
  if (!a.awaiting.Test(n)) return since;
  // Whoever of the kind links meanwhile may be another program, not the host that went.
  return since >= kAwayMs ? kQuietMs : 0;
}

void HubAskedHosts::LetGoQuiet(std::uint32_t now) {
  HubConnSet held;
  kindsInUse_.ForEach([&](int k) {
    CountLinked(k, now);
    Kind& a = *kinds_[static_cast<std::size_t>(k)];
    const HubConnSet kindHeld = a.held;
    kindHeld.ForEach([&](int n) {
      if (Quiet(k, n, now) < kQuietMs) return;
      a.held.Reset(n);
      a.kept.Reset(n);
      a.toldAnew.Reset(n);
      a.untold.Reset(n);
      a.awaiting.Reset(n);
      Unask(a, n);
    });
    held |= a.held;
  });
  held_ = held;
}

bool HubAskedHosts::QuietHeld(int n, std::uint32_t now) const {
  if (!held_.Test(n)) return false;
  bool held = false;
  kindsInUse_.ForEach([&](int k) {
    held =
        held || (kinds_[static_cast<std::size_t>(k)]->held.Test(n) && Quiet(k, n, now) < kQuietMs);
  });
  return held;
}

std::uint64_t HubAskedHosts::QuietOf(int n, std::uint32_t now) const {
  std::uint64_t quiet = UINT64_MAX;
  kindsInUse_.ForEach([&](int k) {
    if (kinds_[static_cast<std::size_t>(k)]->held.Test(n))
      quiet = std::min(quiet, Quiet(k, n, now));
  });
  return quiet;
}

bool HubAskedHosts::Held(int n, std::uint32_t now) const {
  if (n < 1 || !InRange(n)) return false;
  return notices_.Held(n) || QuietHeld(n, now);
}

int HubAskedHosts::Choose(const std::set<int>& free, std::uint32_t now,
                          const std::string& address) const {
  for (const int n : free)
    if (!Held(n, now)) return n;
  // All held: rather one held for this address's own ended connection.
  std::set<int> own;
  if (!address.empty()) {
    for (const int n : free)
      if (InRange(n) && endedAddress_[static_cast<std::size_t>(n)] == address) own.insert(n);
  }
  const std::set<int>& from = own.empty() ? free : own;
  // One whose hosts are all told of its end (they drop what they still send there until they
  // let go) before one held by the quiet rule; among those, the one held quiet the longest.
  int quietest = *from.begin();
  std::uint64_t longest = 0;
  for (const int n : from) {
    if (!QuietHeld(n, now)) return n;
    const std::uint64_t quiet = QuietOf(n, now);
    if (quiet > longest) {
      longest = quiet;
      quietest = n;
    }
  }
  return quietest;
}

int HubAskedHosts::HeldFor(const std::string& address, std::uint32_t now) const {
  int count = 0;
  for (int n = 1; n < kHubTableSize; ++n)
    if (Held(n, now) && endedAddress_[static_cast<std::size_t>(n)] == address) ++count;
  return count;
}

std::pair<std::string, int> HubAskedHosts::MostHolding(std::uint32_t now) const {
  std::map<std::string, int> counts;
  std::pair<std::string, int> most{{}, 0};
  for (int n = 1; n < kHubTableSize; ++n) {
    if (!Held(n, now)) continue;
    const int c = ++counts[endedAddress_[static_cast<std::size_t>(n)]];
    if (c > most.second) most = {endedAddress_[static_cast<std::size_t>(n)], c};
  }
  return most;
}

void HubAskedHosts::Follow(std::uint8_t hostType, int host) {
  const int k = KindOf(hostType);
  if (k < 0) return;
  // Told the ended askers still held that asked only hosts that follow, and the ends a
  // following host that went still owed, unless a host of the kind that is not told of ends
  // serves it (linked, or away with askers held for it): there the quiet rule goes on, for
  // this host too. Each is held by this host's debt until it lets go, and by the away rule
  // still: the host that went may be this one back or another program of the kind (the hub
  // cannot tell), so its let-go ends nothing the host that went may still send.
  bool whole = !UntoldHolds(k);
  table_.OfType(hostType).ForEach(
      [&](int h) { whole = whole && (h == host || notices_.Follows(k, h)); });
  HubConnSet owed;
  const auto& a = kinds_[static_cast<std::size_t>(k)];
  if (whole && a && !notices_.Follows(k, host)) {
    HubConnSet tell = a->kept;
    tell |= a->toldAnew;
    tell.ForEach([&](int n) {
      if (a->stale.Test(n)) owed.Set(n);  // else its new holder asked the kind since
    });
  }
  notices_.Follow(k, host, owed);
}

}  // namespace vyr4
