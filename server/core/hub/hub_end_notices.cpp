/*
 * Tracks, per host kind, which following hosts owe which connection ends. Follow opens a debt and
 * Owe adds an end to every debt of the kind. TellPending counts what was told, and LetGo pays back
 * one told end. owedAll_ sums all debts for each number so that Held is one lookup, and DropDebt
 * removes a debt's share when its host ends.
 */
#include "server/core/hub/hub_end_notices.h"

namespace vyr4 {

void HubEndNotices::Follow(int kind, int host, const HubConnSet& owed) {
  if (!InKinds(kind) || !InNumbers(host)) return;
  if (Debt* d = DebtOf(kind, host)) {
    d->told.fill(0);  // it asks again: it is told every end it still owes
    d->untold = d->owing;
    if (d->untold.Any()) untoldKinds_.Set(kind);
    return;
  }
  auto d = std::make_unique<Debt>();
  d->host = host;
  owed.ForEach([&](int n) {
    if (InNumbers(n)) AddOwed(kind, *d, n);
  });
  debts_[kind].push_back(std::move(d));
  followers_[kind].Set(host);
}

void HubEndNotices::Owe(int kind, int n) {
  if (!InKinds(kind) || !InNumbers(n)) return;
  for (const auto& d : debts_[kind]) AddOwed(kind, *d, n);
}

void HubEndNotices::AddOwed(int kind, Debt& d, int n) {
  if (d.owed[n] == UINT16_MAX) return;  // no more ends than a number can have while followed
  ++d.owed[n];
  ++owedAll_[n];
  d.owing.Set(n);
  d.untold.Set(n);
  untoldKinds_.Set(kind);
}

void HubEndNotices::DropDebt(const Debt& d) {
  // Subtracts this debt's counts so owedAll_ stays the sum over the debts that remain.
  d.owing.ForEach([&](int n) { owedAll_[n] -= d.owed[n]; });
}

HubEndNotices::Debt* HubEndNotices::DebtOf(int kind, int host) const {
  if (!Follows(kind, host)) return nullptr;
  for (const auto& d : debts_[kind])
    if (d->host == host) return d.get();
  return nullptr;
}

bool HubEndNotices::LetGo(int kind, int host, int n) {
  if (!InNumbers(n)) return false;
  Debt* d = DebtOf(kind, host);
  // Only an end already told can be let go of, so a host cannot release an end it has not been
  // told of.
  if (d == nullptr || d->owed[n] == 0 || d->told[n] == 0) return false;  // only what was told
  --d->owed[n];
  --d->told[n];
  --owedAll_[n];
  if (d->owed[n] == 0) d->owing.Reset(n);
  return true;
}

bool HubEndNotices::Owes(int kind, int host, int n) const {
  if (!InNumbers(n)) return false;
  const Debt* d = DebtOf(kind, host);
  return d != nullptr && d->owed[n] != 0;
}

bool HubEndNotices::OwesAny(int kind, int host) const {
  const Debt* d = DebtOf(kind, host);
  return d != nullptr && d->owing.Any();
}

}  // namespace vyr4
