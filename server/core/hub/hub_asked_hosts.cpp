#include "server/core/hub/hub_asked_hosts.h"

namespace vyr4 {

void HubAskedHosts::Asked(int host, int client) {
  if (!InRange(host) || !InRange(client)) return;
  Askers& a = hosts_[static_cast<std::size_t>(host)];
  a.asked.Set(client);
  a.stale.Reset(client);
  asked_.Set(host);
}

void HubAskedHosts::Ended(int n, std::uint32_t now) {
  if (!InRange(n)) return;
  hosts_[static_cast<std::size_t>(n)] = Askers{};
  asked_.Reset(n);
  asked_.ForEach([&](int host) {
    Askers& a = hosts_[static_cast<std::size_t>(host)];
    if (!a.asked.Test(n)) return;
    a.asked.Reset(n);
    a.stale.Set(n);
    StillAnswered(n, now);
  });
}

bool HubAskedHosts::Stale(int host, int client) const {
  return InRange(host) && InRange(client) &&
         hosts_[static_cast<std::size_t>(host)].stale.Test(client);
}

bool HubAskedHosts::AnyStale(int host) const {
  return InRange(host) && hosts_[static_cast<std::size_t>(host)].stale.Any();
}

void HubAskedHosts::StillAnswered(int client, std::uint32_t now) {
  if (!InRange(client)) return;
  held_.Set(client);
  heldSince_[static_cast<std::size_t>(client)] = now;
}

void HubAskedHosts::LetGoQuiet(std::uint32_t now) {
  if (!held_.Any()) return;
  const HubConnSet held = held_;
  held.ForEach([&](int n) {
    if (!Held(n, now)) held_.Reset(n);
  });
}

bool HubAskedHosts::Held(int n, std::uint32_t now) const {
  return InRange(n) && held_.Test(n) && now - heldSince_[static_cast<std::size_t>(n)] < kQuietMs;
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

}  // namespace vyr4
