/*
 * Keeps one budget per kind and peer in thousandths of a line: Entry finds or makes the budget and
 * refills it from the elapsed ticks, Spend takes 1000 for a written line or counts one left out,
 * and TakeLeftOut hands over and clears those counts, forgetting entries whose budget is full
 * again.
 */
#include "lib/basic/line_budget.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace vyr4 {

void LineBudget::Refill(Budget& b, std::uint32_t now) {
  const std::uint64_t full = std::uint64_t{b.rate.burst} * 1000;
  // Unsigned tick difference stays right across wraparound; with perSecond 3, 500 ms gains 1500,
  // one and a half lines.
  const std::uint64_t gained = std::uint64_t{now - b.lastTick} * b.rate.perSecond;
  b.milliLines = static_cast<std::uint32_t>(std::min<std::uint64_t>(full, b.milliLines + gained));
  b.lastTick = now;
}

LineBudget::Budget& LineBudget::Entry(int kind, std::string_view peer, std::uint32_t now,
                                      LineRate rate) {
  auto it = budgets_.find(std::pair<int, std::string_view>(kind, peer));
  if (it == budgets_.end()) {
    // Past kMaxPeers entries a new peer shares its kind's "*" entry; known peers still match
    // exactly above.
    Key key{kind, budgets_.size() >= kMaxPeers ? std::string_view("*") : peer};
    it = budgets_.find(key);
    if (it == budgets_.end())
      it = budgets_.emplace(std::move(key), Budget{rate, rate.burst * 1000, now}).first;
  }
  Refill(it->second, now);
  return it->second;
}

bool LineBudget::Spend(Budget& b) {
  if (b.milliLines >= 1000) {
    b.milliLines -= 1000;
    return true;
  }
  ++b.leftOut;
  return false;
}

bool LineBudget::Allow(int kind, std::string_view peer, std::uint32_t now, LineRate rate) {
  return Spend(Entry(kind, peer, now, rate));
}

bool LineBudget::AllowCount(int kind, std::string_view peer, std::uint32_t now,
                            std::uint64_t& count, LineRate rate) {
  Budget& b = Entry(kind, peer, now, rate);
  if (!Spend(b)) {
    b.carried += count;
    return false;
  }
  // The written line reports what earlier left-out lines carried.
  count += std::exchange(b.carried, 0);
  return true;
}

std::vector<LineBudget::LeftOut> LineBudget::TakeLeftOut(std::uint32_t now) {
  std::vector<LeftOut> out;
  // The first call always reports.
  if (reported_ && now - lastReport_ < 1000) return out;
  reported_ = true;
  lastReport_ = now;
  for (auto it = budgets_.begin(); it != budgets_.end();) {
    Budget& b = it->second;
    if (b.leftOut > 0 || b.carried > 0)
      out.push_back({it->first.first, it->first.second, b.leftOut, b.carried});
    b.leftOut = 0;
    b.carried = 0;
    Refill(b, now);
    // A full budget equals a fresh entry, so forgetting it loses nothing.
    it = b.milliLines >= b.rate.burst * 1000 ? budgets_.erase(it) : std::next(it);
  }
  std::sort(out.begin(), out.end(), [](const LeftOut& a, const LeftOut& b) {
    return std::tie(a.kind, a.peer) < std::tie(b.kind, b.peer);
  });
  return out;
}

}  // namespace vyr4
