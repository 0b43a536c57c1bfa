// The read-and-clear statistic slots of a service thread: 256 i32 values that the service's
// loop writes and another thread (the main window's status display) reads and resets.
//
// Every value the loop writes is computed from its own counters, never from a slot: a reader
// may reset any slot at any moment. Sums added here saturate at the i32 limits.
// Thread: any thread; every operation is one atomic step per slot.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace vyr4 {

// Cuts a 64-bit figure to the i32 range.
constexpr std::int32_t saturateI32(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// sum * 1000 / count, saturated; 0 while the count is 0.
constexpr std::int32_t meanTimes1000(std::uint64_t sum, std::uint64_t count) {
  if (count == 0) return 0;
  const std::uint64_t whole = sum / count;
  const std::uint64_t part = (sum % count) * 1000 / count;
  if (whole > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) / 1000)
    return std::numeric_limits<std::int32_t>::max();
  return saturateI32(static_cast<std::int64_t>(whole * 1000 + part));
}

// The mean behind a sum slot and a count slot (sum x 1000 / count), kept from the loop's own
// 64-bit figures: they start again whenever the reader has cleared the count slot, so the mean
// covers what the reader has not taken yet, and a reset between two slots never divides by 0.
class WindowMean {
 public:
  // `countAfter`: the count slot's value once this value was counted in it.
  void Add(std::uint64_t value, std::int32_t countAfter) {
    if (countAfter <= 1) {
      sum_ = 0;
      count_ = 0;
    }
    sum_ += value;
    ++count_;
  }
  std::int32_t Times1000() const { return meanTimes1000(sum_, count_); }

 private:
  std::uint64_t sum_ = 0;
  std::uint64_t count_ = 0;
};

class StatisticSlots {
 public:
  static constexpr int kCount = 256;

  explicit StatisticSlots(std::int32_t initial = 0) {
    for (auto& slot : slots_) slot.store(initial, std::memory_order_relaxed);
  }

  // The slot's value, and the slot reset to 0; 0 for a slot number out of range.
  std::int32_t Take(int slot) { return valid(slot) ? at(slot).exchange(0) : 0; }
  // The value without resetting it.
  std::int32_t Peek(int slot) const {
    return valid(slot) ? slots_[static_cast<std::size_t>(slot)].load() : 0;
  }

  // The writers ignore slot numbers out of range (-1: a figure the service does not keep).
  void Set(int slot, std::int32_t value) {
    if (valid(slot)) at(slot).store(value);
  }
  // The slot's new value (0 for a slot out of range).
  std::int32_t Add(int slot, std::int64_t delta) {
    if (!valid(slot)) return 0;
    std::int32_t old = at(slot).load();
    std::int32_t sum = 0;
    do {
      sum = saturateI32(static_cast<std::int64_t>(old) + delta);
    } while (!at(slot).compare_exchange_weak(old, sum));
    return sum;
  }
  void Max(int slot, std::int32_t value) {
    if (!valid(slot)) return;
    std::int32_t old = at(slot).load();
    while (old < value && !at(slot).compare_exchange_weak(old, value)) {
    }
  }

 private:
  static bool valid(int slot) { return slot >= 0 && slot < kCount; }
  std::atomic<std::int32_t>& at(int slot) { return slots_[static_cast<std::size_t>(slot)]; }

  std::array<std::atomic<std::int32_t>, kCount> slots_;
};

}  // namespace vyr4
