// LineBudget and LineLimiter: keep a peer from flooding a log with repeats of one line.
//
// Each kind of line from each peer (a remote address, a connection, an alarm...) has a budget:
// `burst` lines at once, refilled at `perSecond`. A line over budget is left out and counted;
// once a second TakeLeftOut reports the counts, so the owner writes one line per kind and
// peer in their place. A line that says a count of its own (frames dropped, say) carries that
// count, when it is left out, into the next line of its kind and peer that is written, or
// into the report: no count is lost with the line. Idle entries are forgotten; at most
// kMaxPeers entries are tracked apart, the rest of a kind share one entry (peer "*").
// Thread: owned by one thread; no locking.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vyr4 {

struct LineRate {
  std::uint32_t burst;
  std::uint32_t perSecond;
};

// A few lines a second after a burst: the budget of lines that only repeat what a peer does.
inline constexpr LineRate kFewLinesASecond{20, 3};
// What an operator can reach by hand: lines a client asks for are kept whole up to this.
inline constexpr LineRate kOperatorLines{20, 20};

class LineBudget {
 public:
  static constexpr std::size_t kMaxPeers = 1024;

  struct LeftOut {
    int kind;
    std::string peer;
    std::uint32_t count;    // lines left out
    std::uint64_t carried;  // what those lines counted and no later line said
  };

  // True: write the line of `kind` from `peer` now; false: it is left out (counted). `now` is
  // a millisecond tick; `rate` is taken when the entry is made.
  bool Allow(int kind, std::string_view peer, std::uint32_t now, LineRate rate = kFewLinesASecond);
  // A line that says `count`: true with `count` raised by what left-out lines of this kind and
  // peer carried (the line says the sum); false: it is left out and its count carried.
  bool AllowCount(int kind, std::string_view peer, std::uint32_t now, std::uint64_t& count,
                  LineRate rate = kFewLinesASecond);
  // At most once a second (else empty): the lines left out since the last report, per kind
  // and peer, in ascending order of kind and peer. Forgets entries with a full budget.
  std::vector<LeftOut> TakeLeftOut(std::uint32_t now);

 private:
  struct Budget {
    LineRate rate;
    std::uint32_t milliLines;  // lines that may be written, times 1000
    std::uint32_t lastTick;
    std::uint32_t leftOut = 0;
    std::uint64_t carried = 0;
  };
  using Key = std::pair<int, std::string>;
  // Keys are found by a peer that is not yet a string.
  struct KeyHash {
    using is_transparent = void;
    template <class K>
    std::size_t operator()(const K& k) const {
      return std::hash<std::string_view>()(std::string_view(k.second)) * 31 +
             static_cast<std::size_t>(k.first);
    }
  };
  struct KeyEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.first == b.first && std::string_view(a.second) == std::string_view(b.second);
    }
  };
  static void Refill(Budget& b, std::uint32_t now);
  // The budget of kind and peer (made with `rate`), refilled up to `now`.
  Budget& Entry(int kind, std::string_view peer, std::uint32_t now, LineRate rate);
  // Takes one line from the budget; false (and counted) when it has none.
  static bool Spend(Budget& b);

  std::unordered_map<Key, Budget, KeyHash, KeyEqual> budgets_;
  std::uint32_t lastReport_ = 0;
  bool reported_ = false;
};

// LineBudget with the kinds of one owner.
template <class Kind>
class LineLimiter {
 public:
  static constexpr std::uint32_t kLineBurst = kFewLinesASecond.burst;
  static constexpr std::uint32_t kLinesPerSecond = kFewLinesASecond.perSecond;
  static constexpr std::size_t kMaxPeers = LineBudget::kMaxPeers;

  struct LeftOut {
    Kind kind;
    std::string peer;
    std::uint32_t count;
    std::uint64_t carried;
  };

  bool Allow(Kind kind, std::string_view peer, std::uint32_t now,
             LineRate rate = kFewLinesASecond) {
    return budget_.Allow(static_cast<int>(kind), peer, now, rate);
  }
  bool AllowCount(Kind kind, std::string_view peer, std::uint32_t now, std::uint64_t& count,
                  LineRate rate = kFewLinesASecond) {
    return budget_.AllowCount(static_cast<int>(kind), peer, now, count, rate);
  }
  std::vector<LeftOut> TakeLeftOut(std::uint32_t now) {
    std::vector<LeftOut> out;
    for (LineBudget::LeftOut& l : budget_.TakeLeftOut(now))
      out.push_back({static_cast<Kind>(l.kind), std::move(l.peer), l.count, l.carried});
    return out;
  }

 private:
  LineBudget budget_;
};

}  // namespace vyr4
