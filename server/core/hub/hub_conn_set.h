// HubConnSet: a set of hub connection numbers 0..1023 as a bit set, walked in ascending
// order. Used for the per-type connection lists, routing targets and subscribers. A second
// word marks which of the 16 words hold members, so the walks that run for every frame (a CAN
// frame's subscribers) and Any() look only at those.
// Thread: plain value; no locking.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace vyr4 {

class HubConnSet {
 public:
  static constexpr int kBits = 1024;

  void Set(int n) {
    words_[n >> 6] |= Bit(n);
    used_ |= WordBit(n >> 6);
  }
  void Reset(int n) {
    std::uint64_t& word = words_[n >> 6];
    word &= ~Bit(n);
    if (word == 0) used_ &= ~WordBit(n >> 6);
  }
  bool Test(int n) const { return (words_[n >> 6] & Bit(n)) != 0; }
  void Clear() {
    words_ = {};
    used_ = 0;
  }
  bool Any() const { return used_ != 0; }
  int Count() const {
    int c = 0;
    for (int i = NextWord(0); i < kWords; i = NextWord(i + 1)) c += std::popcount(words_[i]);
    return c;
  }
  // Lowest member, or -1 when the set is empty.
  int Lowest() const {
    const int i = NextWord(0);
    return i < kWords ? i * 64 + std::countr_zero(words_[i]) : -1;
  }
  // The only member, or -1 when the set is empty or holds more than one.
  int Only() const {
    if (!OneBit(used_)) return -1;
    const int i = std::countr_zero(used_);
    return OneBit(words_[i]) ? i * 64 + std::countr_zero(words_[i]) : -1;
  }
  HubConnSet& operator|=(const HubConnSet& o) {
    for (int i = o.NextWord(0); i < kWords; i = o.NextWord(i + 1)) words_[i] |= o.words_[i];
    used_ |= o.used_;
    return *this;
  }
  bool operator==(const HubConnSet&) const = default;

  // Calls fn(number) for every member in ascending order.
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (int i = NextWord(0); i < kWords; i = NextWord(i + 1)) Members(i, words_[i], fn);
  }

  // Calls fn(number) for every member from `first` (0..1023) on in ascending order, then for
  // those below `first` in ascending order: a walk that starts where the last one left off.
  template <typename Fn>
  void ForEachFrom(int first, Fn&& fn) const {
    const int start = first >> 6;
    const std::uint64_t fromFirst = ~std::uint64_t{0} << (first & 63);
    Members(start, words_[start] & fromFirst, fn);
    for (int i = NextWord(start + 1); i < kWords; i = NextWord(i + 1)) Members(i, words_[i], fn);
    for (int i = NextWord(0); i < start; i = NextWord(i + 1)) Members(i, words_[i], fn);
    Members(start, words_[start] & ~fromFirst, fn);
  }

 private:
  static constexpr int kWords = kBits / 64;
  static_assert(kWords <= 32, "one bit of used_ per word");
  static std::uint64_t Bit(int n) { return std::uint64_t{1} << (n & 63); }
  // std::has_single_bit without the population count, which is a library call without
  // POPCNT.
  static bool OneBit(std::uint64_t bits) { return bits != 0 && (bits & (bits - 1)) == 0; }
  static std::uint32_t WordBit(int word) { return std::uint32_t{1} << word; }
  // The first word from `from` on that holds a member, or kWords. Read afresh at every step
  // of a walk, so a walk sees the set as it is when it gets there, as a word-by-word walk did.
  int NextWord(int from) const {
    const std::uint32_t rest = from < kWords ? used_ >> from : 0;
    return rest == 0 ? kWords : from + std::countr_zero(rest);
  }
  // fn(number) for each bit of `bits`, the members of word `word`.
  template <typename Fn>
  static void Members(int word, std::uint64_t bits, Fn& fn) {
    while (bits != 0) {
      fn(word * 64 + std::countr_zero(bits));
      bits &= bits - 1;
    }
  }
  std::array<std::uint64_t, kWords> words_{};
  std::uint32_t used_ = 0;  // bit i: words_[i] holds a member; the walks visit only these
};

}  // namespace vyr4
