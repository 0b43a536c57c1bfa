// HubConnSet: a set of hub connection numbers 0..1023 as a bit set, walked in ascending
// order. Used for the per-type connection lists, routing targets and subscribers.
// Thread: plain value; no locking.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace vyr4 {

class HubConnSet {
 public:
  static constexpr int kBits = 1024;

  void Set(int n) { words_[n >> 6] |= Bit(n); }
  void Reset(int n) { words_[n >> 6] &= ~Bit(n); }
  bool Test(int n) const { return (words_[n >> 6] & Bit(n)) != 0; }
  void Clear() { words_ = {}; }
  bool Any() const {
    for (auto w : words_)
      if (w != 0) return true;
    return false;
  }
  int Count() const {
    int c = 0;
    for (auto w : words_) c += std::popcount(w);
    return c;
  }
  // Lowest member, or -1 when the set is empty.
  int Lowest() const {
    for (int i = 0; i < kWords; ++i)
      if (words_[i] != 0) return i * 64 + std::countr_zero(words_[i]);
    return -1;
  }
  HubConnSet& operator|=(const HubConnSet& o) {
    for (int i = 0; i < kWords; ++i) words_[i] |= o.words_[i];
    return *this;
  }
  bool operator==(const HubConnSet&) const = default;

  // Calls fn(number) for every member in ascending order.
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (int i = 0; i < kWords; ++i) Members(i, words_[i], fn);
  }

  // Calls fn(number) for every member from `first` (0..1023) on in ascending order, then for
  // those below `first` in ascending order: a walk that starts where the last one left off.
  template <typename Fn>
  void ForEachFrom(int first, Fn&& fn) const {
    const int start = first >> 6;
    const std::uint64_t fromFirst = ~std::uint64_t{0} << (first & 63);
    Members(start, words_[start] & fromFirst, fn);
    for (int i = start + 1; i < kWords; ++i) Members(i, words_[i], fn);
    for (int i = 0; i < start; ++i) Members(i, words_[i], fn);
    Members(start, words_[start] & ~fromFirst, fn);
  }

 private:
  static constexpr int kWords = kBits / 64;
  static std::uint64_t Bit(int n) { return std::uint64_t{1} << (n & 63); }
  // fn(number) for each bit of `bits`, the members of word `word`.
  template <typename Fn>
  static void Members(int word, std::uint64_t bits, Fn& fn) {
    while (bits != 0) {
      fn(word * 64 + std::countr_zero(bits));
      bits &= bits - 1;
    }
  }
  std::array<std::uint64_t, kWords> words_{};
};

}  // namespace vyr4
