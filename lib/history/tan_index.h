// The in-memory indexes of the transport history: the TAN ring (the newest record of each of
// the 1024 TANs most recently first seen) and the carrier table (the newest record of each
// carrier 0 to 9999).
// Thread: the thread that owns the history store.
#pragma once

#include <array>
#include <cstdint>

namespace vyr4 {

class TanRing {
 public:
  static constexpr std::size_t kSlots = 1024;
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  // searchTANindex: the record stored for `tan` (then replaced by `recNo`), or `recNo` when
  // the TAN is not in the ring (then stored at the insert position, which advances).
  std::uint32_t search(std::uint32_t tan, std::uint32_t recNo);
  // getTANindex: the record stored for `tan`, or kNone.
  std::uint32_t get(std::uint32_t tan) const;
  // Every slot TAN 0 with record 0, insert position 0.
  void clear();

 private:
  // The first slot holding `tan`, or kSlots.
  std::size_t find(std::uint32_t tan) const;

  std::array<std::uint32_t, kSlots> tans_{};
  std::array<std::uint32_t, kSlots> records_{};
  std::size_t insert_ = 0;
};

struct CarrierEntry {
  std::uint32_t tan = 0;
  std::uint32_t recNo = 0;  // 0: unused
};

class CarrierTable {
 public:
  static constexpr std::uint32_t kCarriers = 10000;

  static bool covers(std::uint32_t carrierId) { return carrierId < kCarriers; }
  // The entry of a carrier below kCarriers.
  const CarrierEntry& at(std::uint32_t carrierId) const { return entries_[carrierId]; }
  void set(std::uint32_t carrierId, std::uint32_t tan, std::uint32_t recNo) {
    entries_[carrierId] = {tan, recNo};
  }
  void clear() { entries_.fill({}); }

 private:
  std::array<CarrierEntry, kCarriers> entries_{};
};

}  // namespace vyr4
