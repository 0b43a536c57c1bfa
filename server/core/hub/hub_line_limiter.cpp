#include "server/core/hub/hub_line_limiter.h"

#include <algorithm>
#include <tuple>

namespace vyr4 {

const char* HubLineKindText(HubLineKind kind) {
  switch (kind) {
    case HubLineKind::kConnectionRequest:
      return "Connection-Request";
    case HubLineKind::kConnectionRefused:
      return "Connection refused";
    case HubLineKind::kConnectionError:
      return "Vyr4xConnection Error";
    case HubLineKind::kDisconnected:
      return "Vyr4xConnection Disconnected";
    case HubLineKind::kIdentified:
      return "Vyr4xConnection established";
    case HubLineKind::kIdentifyRefused:
      return "Host identification refused";
    case HubLineKind::kIdentifyTimeout:
      return "Connection-Check - unknown Connection-Type";
    case HubLineKind::kParseError:
      return "Server DataIN-ERROR!";
    case HubLineKind::kTrustDrop:
      return "Server DataIN-DROPPED!";
  }
  return "";
}

void HubLineLimiter::Refill(Budget& b, std::uint32_t now) {
  const std::uint64_t gained = std::uint64_t{now - b.lastTick} * kLinesPerSecond;
  b.milliLines =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(kLineBurst * 1000, b.milliLines + gained));
  b.lastTick = now;
}

bool HubLineLimiter::Allow(HubLineKind kind, const std::string& peer, std::uint32_t now) {
  Key key{kind, peer};
  auto it = budgets_.find(key);
  if (it == budgets_.end()) {
    if (budgets_.size() >= kMaxPeers) key.second = "*";
    bool added = false;
    std::tie(it, added) = budgets_.try_emplace(std::move(key));
    if (added) it->second.lastTick = now;
  }
  Budget& b = it->second;
  Refill(b, now);
  if (b.milliLines >= 1000) {
    b.milliLines -= 1000;
    return true;
  }
  ++b.leftOut;
  return false;
}

std::vector<HubLineLimiter::LeftOut> HubLineLimiter::TakeLeftOut(std::uint32_t now) {
  std::vector<LeftOut> out;
  if (reported_ && now - lastReport_ < 1000) return out;
  reported_ = true;
  lastReport_ = now;
  for (auto it = budgets_.begin(); it != budgets_.end();) {
    Budget& b = it->second;
    if (b.leftOut > 0) out.push_back({it->first.first, it->first.second, b.leftOut});
    b.leftOut = 0;
    Refill(b, now);
    it = b.milliLines >= kLineBurst * 1000 ? budgets_.erase(it) : std::next(it);
  }
  return out;
}

}  // namespace vyr4
