#include "server/core/hub/hub_asked_hosts.h"

namespace vyr4 {

void HubAskedHosts::Asked(int host, int client) {
  if (!InRange(host) || !InRange(client)) return;
  Askers& a = hosts_[static_cast<std::size_t>(host)];
  a.asked.Set(client);
  a.stale.Reset(client);
  asked_.Set(host);
}

void HubAskedHosts::Ended(int n) {
  if (!InRange(n)) return;
  hosts_[static_cast<std::size_t>(n)] = Askers{};
  asked_.Reset(n);
  asked_.ForEach([&](int host) {
    Askers& a = hosts_[static_cast<std::size_t>(host)];
    if (!a.asked.Test(n)) return;
    a.asked.Reset(n);
    a.stale.Set(n);
  });
}

bool HubAskedHosts::Stale(int host, int client) const {
  return InRange(host) && InRange(client) &&
         hosts_[static_cast<std::size_t>(host)].stale.Test(client);
}

bool HubAskedHosts::AnyStale(int host) const {
  return InRange(host) && hosts_[static_cast<std::size_t>(host)].stale.Any();
}

}  // namespace vyr4
