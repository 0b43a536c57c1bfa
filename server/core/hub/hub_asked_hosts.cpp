#include "server/core/hub/hub_asked_hosts.h"

#include <map>

namespace vyr4 {

void HubAskedHosts::Asked(std::uint8_t hostType, int client) {
  const int k = KindOf(hostType);
  if (k < 0 || !InRange(client)) return;
  Askers& a = kinds_[static_cast<std::size_t>(k)];
  a.asked.Set(client);
  // A kind told of ends keeps dropping until its host lets go, whoever asks meanwhile.
  if (!notices_.Noticed(k)) a.stale.Reset(client);
  askedKinds_[k >> 6] |= std::uint64_t{1} << (k & 63);
}

void HubAskedHosts::Ended(int n, std::uint32_t now, const std::string& address) {
  if (!InRange(n)) return;
  notices_.HostEnded(n);
  for (int k = 0; k < HubEndNotices::kKinds; ++k) {
    if ((askedKinds_[k >> 6] & (std::uint64_t{1} << (k & 63))) == 0) continue;
    Askers& a = kinds_[static_cast<std::size_t>(k)];
    if (!a.asked.Test(n)) continue;
    a.asked.Reset(n);
    endedAddress_[static_cast<std::size_t>(n)] = address;
    if (notices_.Noticed(k)) {
      notices_.Owe(k, n);
      // A hold by the quiet rule runs from its own start on.
      if (!held_.Test(n)) heldSince_[static_cast<std::size_t>(n)] = now;
    } else {
      heldSince_[static_cast<std::size_t>(n)] = now;
      a.stale.Set(n);
      held_.Set(n);
    }
  }
}

bool HubAskedHosts::Stale(std::uint8_t hostType, int host, int client) const {
  const int k = KindOf(hostType);
  if (k < 0 || !InRange(client)) return false;
  if (notices_.Noticed(k)) return notices_.Owes(k, host, client);
  return kinds_[static_cast<std::size_t>(k)].stale.Test(client);
}

bool HubAskedHosts::AnyStale(std::uint8_t hostType, int host) const {
  const int k = KindOf(hostType);
  if (k < 0) return false;
  if (notices_.Noticed(k)) return notices_.OwesAny(k, host);
  return kinds_[static_cast<std::size_t>(k)].stale.Any();
}

void HubAskedHosts::StillAnswered(std::uint8_t hostType, int client, std::uint32_t now) {
  const int k = KindOf(hostType);
  if (k < 0 || !InRange(client) || notices_.Noticed(k)) return;
  held_.Set(client);
  heldSince_[static_cast<std::size_t>(client)] = now;
}

void HubAskedHosts::LetGoQuiet(std::uint32_t now) {
  if (!held_.Any()) return;
  const HubConnSet held = held_;
  held.ForEach([&](int n) {
    if (now - heldSince_[static_cast<std::size_t>(n)] >= kQuietMs) held_.Reset(n);
  });
}

bool HubAskedHosts::Held(int n, std::uint32_t now) const {
  if (!InRange(n)) return false;
  if (notices_.Held(n)) return true;
  return held_.Test(n) && now - heldSince_[static_cast<std::size_t>(n)] < kQuietMs;
}

int HubAskedHosts::Choose(const std::set<int>& free, std::uint32_t now) const {
  int quietest = *free.begin();
  std::uint32_t longest = 0;
  for (const int n : free) {
    if (!Held(n, now)) return n;
    const std::uint32_t quiet = now - heldSince_[static_cast<std::size_t>(n)];
    if (quiet > longest) {
      longest = quiet;
      quietest = n;
    }
  }
  return quietest;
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
  if (!notices_.Noticed(k)) {
    // The ends before the kind asked to be told are told now, and held until let go.
    notices_.Follow(k, host);
    Askers& a = kinds_[static_cast<std::size_t>(k)];
    a.stale.ForEach([&](int n) { notices_.Owe(k, n); });
    a.stale.Clear();
    return;
  }
  notices_.Follow(k, host);
}

}  // namespace vyr4
