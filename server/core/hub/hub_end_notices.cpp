#include "server/core/hub/hub_end_notices.h"

#include <algorithm>

namespace vyr4 {

void HubEndNotices::Follow(int kind, int host) {
  if (!InKinds(kind) || !InNumbers(host)) return;
  if (!kinds_[kind]) kinds_[kind] = std::make_unique<Kind>();
  Kind& k = *kinds_[kind];
  for (const auto& f : k.followers) {
    if (f->host != host) continue;
    f->told.fill(0);  // it asks again: it is told every end it still owes
    f->untold = f->owing;
    if (f->untold.Any()) untoldKinds_.Set(kind);
    return;
  }
  auto d = std::make_unique<Debt>();
  d->host = host;
  TakeOver(kind, *d, k.kept);  // told what was kept for a host that went, or for the first
  if (k.gone > 0) --k.gone;
  if (k.gone == 0) {
    DropDebt(k.kept);
    k.kept = Debt{};
  }
  k.followers.push_back(std::move(d));
}

void HubEndNotices::HostEnded(int n) {
  if (!InNumbers(n)) return;
  for (int kind = 0; kind < kKinds; ++kind) {
    if (!kinds_[kind]) continue;
    Kind& k = *kinds_[kind];
    const auto gone = std::find_if(k.followers.begin(), k.followers.end(),
                                   [n](const auto& f) { return f->host == n; });
    if (gone == k.followers.end()) continue;
    TakeOver(kind, k.kept, **gone);
    DropDebt(**gone);
    k.followers.erase(gone);
    ++k.gone;
  }
}

void HubEndNotices::Owe(int kind, int n) {
  if (!Noticed(kind) || !InNumbers(n)) return;
  Kind& k = *kinds_[kind];
  if (k.gone > 0 || k.followers.empty()) AddOwed(kind, k.kept, n, 1);
  for (const auto& f : k.followers) AddOwed(kind, *f, n, 1);
}

void HubEndNotices::AddOwed(int kind, Debt& d, int n, int count) {
  // No more than as many ends as a number can have while its host is away.
  const int add = std::min(count, UINT16_MAX - static_cast<int>(d.owed[n]));
  if (add <= 0) return;
  d.owed[n] = static_cast<std::uint16_t>(d.owed[n] + add);
  owedAll_[n] += static_cast<std::uint32_t>(add);
  d.owing.Set(n);
  if (d.host == 0) return;
  d.untold.Set(n);
  untoldKinds_.Set(kind);
}

void HubEndNotices::TakeOver(int kind, Debt& d, const Debt& from) {
  from.owing.ForEach([&](int n) { AddOwed(kind, d, n, from.owed[n] - d.owed[n]); });
}

void HubEndNotices::DropDebt(const Debt& d) {
  d.owing.ForEach([&](int n) { owedAll_[n] -= d.owed[n]; });
}

HubEndNotices::Debt* HubEndNotices::FollowerOf(int kind, int host) const {
  for (const auto& f : kinds_[kind]->followers)
    if (f->host == host) return f.get();
  return nullptr;
}

bool HubEndNotices::LetGo(int kind, int host, int n) {
  if (!Noticed(kind) || !InNumbers(n)) return false;
  Debt* d = FollowerOf(kind, host);
  if (d == nullptr || d->owed[n] == 0 || d->told[n] == 0) return false;  // only what was told
  --d->owed[n];
  --d->told[n];
  --owedAll_[n];
  if (d->owed[n] == 0) d->owing.Reset(n);
  return true;
}

bool HubEndNotices::Owes(int kind, int host, int n) const {
  if (!Noticed(kind) || !InNumbers(n)) return false;
  if (const Debt* d = FollowerOf(kind, host)) return d->owed[n] != 0;
  const Kind& k = *kinds_[kind];
  if (k.kept.owed[n] != 0) return true;
  return std::any_of(k.followers.begin(), k.followers.end(),
                     [n](const auto& f) { return f->owed[n] != 0; });
}

bool HubEndNotices::OwesAny(int kind, int host) const {
  if (!Noticed(kind)) return false;
  if (const Debt* d = FollowerOf(kind, host)) return d->owing.Any();
  const Kind& k = *kinds_[kind];
  return k.kept.owing.Any() || std::any_of(k.followers.begin(), k.followers.end(),
                                           [](const auto& f) { return f->owing.Any(); });
}

}  // namespace vyr4
