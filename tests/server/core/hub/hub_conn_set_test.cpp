/*
 * Checks HubConnSet against a std::set<int> model. A random mix of sets, resets, unions and clears
 * is compared with the model by every query after each step. Further tests cover equality whatever
 * the history, and a walk that sees changes made ahead of it. Walk and WalkFrom record the order
 * in which ForEach and ForEachFrom visit members.
 */
#include "server/core/hub/hub_conn_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace vyr4 {
namespace {

std::vector<int> Walk(const HubConnSet& s) {
  std::vector<int> v;
  s.ForEach([&](int n) { v.push_back(n); });
  return v;
}

std::vector<int> WalkFrom(const HubConnSet& s, int first) {
  std::vector<int> v;
  s.ForEachFrom(first, [&](int n) { v.push_back(n); });
  return v;
}

// What every query must say of a set holding `model`.
void ExpectSame(const HubConnSet& s, const std::set<int>& model, int first) {
  const std::vector<int> ascending(model.begin(), model.end());
  EXPECT_EQ(Walk(s), ascending);
  // The walk from `first` gives the members at or above it in ascending order, then wraps round to
  // those below: with {2, 5, 9} and first 6, it gives 9, 2, 5.
  std::vector<int> fromFirst(model.lower_bound(first), model.end());
  fromFirst.insert(fromFirst.end(), model.begin(), model.lower_bound(first));
  EXPECT_EQ(WalkFrom(s, first), fromFirst) << "from " << first;
  EXPECT_EQ(s.Any(), !model.empty());
  EXPECT_EQ(s.Count(), static_cast<int>(model.size()));
  EXPECT_EQ(s.Lowest(), model.empty() ? -1 : *model.begin());
  for (const int n : {0, 63, 64, 511, 1023}) EXPECT_EQ(s.Test(n), model.count(n) == 1) << n;
}

TEST(HubConnSet, AnswersAsASetOfNumbersThroughAnyMixOfChanges) {
  std::mt19937 random(7);
  // Members clustered in a few words and spread over all of them, so words fill and empty.
  std::uniform_int_distribution<int> clustered(60, 200);
  std::uniform_int_distribution<int> anywhere(0, HubConnSet::kBits - 1);
  std::uniform_int_distribution<int> op(0, 9);
  HubConnSet s;
  std::set<int> model;
  for (int step = 0; step < 4000; ++step) {
    // Every third step draws from the whole range; the rest draw from 60..200, so the few words
    // there fill and empty often.
    const int n = step % 3 == 0 ? anywhere(random) : clustered(random);
    switch (op(random)) {
      case 0:
      case 1:
      case 2:
      case 3:
        s.Set(n);
        model.insert(n);
        break;
      case 4:
      case 5:
      case 6:
        // With an empty model, resetting `n` leaves both empty, so the two stay equal.
        s.Reset(model.empty() ? n : *model.lower_bound(0));
        if (!model.empty()) model.erase(model.begin());
        break;
      case 7:
        s.Reset(n);
        model.erase(n);
        break;
      case 8: {
        HubConnSet other;
        other.Set(n);
        // Taking the sum modulo kBits keeps the second member in range.
        other.Set((n + 640) % HubConnSet::kBits);
        s |= other;
        model.insert({n, (n + 640) % HubConnSet::kBits});
        break;
      }
      default:
        // Op 9 clears only on steps that are multiples of 50, so the set seldom starts over.
        if (step % 50 == 0) {
          s.Clear();
          model.clear();
        }
    }
    ExpectSame(s, model, anywhere(random));
    // Stops at the first failing step instead of repeating one mismatch for thousands of steps.
    if (testing::Test::HasFailure()) return;
  }
}

TEST(HubConnSet, EqualSetsCompareEqualHoweverTheyWereMade) {
  HubConnSet a;
  HubConnSet b;
  a.Set(5);
  a.Set(700);
  a.Reset(700);  // its word is empty again
  b.Set(5);
  EXPECT_EQ(a, b);
  a.Reset(5);
  EXPECT_EQ(a, HubConnSet{});
  EXPECT_FALSE(a.Any());
}

TEST(HubConnSet, AWalkSeesMembersAddedOrRemovedAheadOfIt) {
  HubConnSet s;
  s.Set(1);
  s.Set(900);
  std::vector<int> seen;
  const HubConnSet& view = s;
  view.ForEach([&](int n) {
    seen.push_back(n);
    if (n == 1) {
      s.Set(700);    // a word that was empty when the walk began
      s.Reset(900);  // a word that empties before the walk gets there
    }
  });
  // 900 is never seen because it was reset before the walk reached it; 700, set ahead of the walk,
  // is visited.
  EXPECT_EQ(seen, (std::vector<int>{1, 700}));
}

}  // namespace
}  // namespace vyr4
