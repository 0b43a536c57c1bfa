#include "server/core/hub/hub_end_notices.h"

namespace vyr4 {

void HubEndNotices::Follow(int kind, int host) {
  if (!InKinds(kind) || !InNumbers(host)) return;
  if (!kinds_[kind]) kinds_[kind] = std::make_unique<Kind>();
  Kind& k = *kinds_[kind];
  k.follower = host;
  k.told.fill(0);  // the new host is told every end still owed
  k.untold = k.owing;
  if (k.untold.Any()) untoldKinds_.Set(kind);
}

void HubEndNotices::HostEnded(int n) {
  if (!InNumbers(n)) return;
  for (int kind = 0; kind < kKinds; ++kind) {
    if (!kinds_[kind] || kinds_[kind]->follower != n) continue;
    kinds_[kind]->follower = 0;
    kinds_[kind]->untold.Clear();
    untoldKinds_.Reset(kind);
  }
}

void HubEndNotices::Owe(int kind, int n) {
  if (!Noticed(kind) || !InNumbers(n)) return;
  Kind& k = *kinds_[kind];
  if (k.owed[n] == UINT16_MAX) return;  // as many ends as a number can have while its host is away
  ++k.owed[n];
  ++owedAll_[n];
  k.owing.Set(n);
  MarkUntold(kind, n);
}

void HubEndNotices::MarkUntold(int kind, int n) {
  Kind& k = *kinds_[kind];
  if (k.follower == 0) return;
  k.untold.Set(n);
  untoldKinds_.Set(kind);
}

bool HubEndNotices::LetGo(int kind, int n) {
  if (!Noticed(kind) || !InNumbers(n)) return false;
  Kind& k = *kinds_[kind];
  if (k.owed[n] == 0 || k.told[n] == 0) return false;  // only what the host was told
  --k.owed[n];
  --k.told[n];
  --owedAll_[n];
  if (k.owed[n] == 0) k.owing.Reset(n);
  return true;
}

bool HubEndNotices::Owes(int kind, int n) const {
  return Noticed(kind) && InNumbers(n) && kinds_[kind]->owed[n] != 0;
}

}  // namespace vyr4
