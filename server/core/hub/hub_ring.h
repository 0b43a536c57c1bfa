// HubRing: one 128 KiB byte ring of a hub connection (receive or transmit side).
//
// Positions are 17-bit (taken modulo 131,072); equal positions mean empty and a ring holds at
// most 131,071 bytes, so a full ring never reads as empty. The storage is mapped when the
// connection is accepted (Allocate) and returned when it closes (Release): untouched pages
// cost no memory, so a thousand mostly idle connections stay small.
// Thread: owned by the hub thread; no locking.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace vyr4 {

class HubRing {
 public:
  static constexpr std::size_t kSize = 131072;
  static constexpr std::size_t kMask = kSize - 1;
  static constexpr std::size_t kCapacity = kSize - 1;  // bytes a ring can hold

  HubRing() = default;
  ~HubRing();
  HubRing(const HubRing&) = delete;
  HubRing& operator=(const HubRing&) = delete;

  // Maps the storage (if not mapped yet) and empties the ring. False when no memory is left.
  [[nodiscard]] bool Allocate();
  // Empties the ring and unmaps the storage.
  void Release();
  bool Allocated() const { return data_ != nullptr; }

  std::size_t Backlog() const { return (write_ - read_) & kMask; }
  std::size_t Free() const { return kCapacity - Backlog(); }
  bool Empty() const { return read_ == write_; }

  // Appends the bytes only as a whole and only when they leave at least one byte free.
  [[nodiscard]] bool Append(std::span<const std::uint8_t> bytes);
  // Discards everything held (read position := write position).
  void Discard() { read_ = write_; }

  // The contiguous free space at the write position (for reading from a socket straight into
  // the ring); at most Free() bytes. CommitWrite then advances the write position.
  std::span<std::uint8_t> WritableSpan() {
    if (data_ == nullptr) return {};
    return {data_ + write_, std::min(Free(), kSize - write_)};
  }
  void CommitWrite(std::size_t n) { write_ = (write_ + n) & kMask; }

  // The contiguous held bytes at the read position (for one send call); Consume advances.
  std::span<const std::uint8_t> ReadableSpan() const;
  // The held bytes that wrapped to the start of the storage (empty when none did); with
  // ReadableSpan the whole backlog for one two-part send.
  std::span<const std::uint8_t> ReadableWrapped() const;
  void Consume(std::size_t n) { read_ = (read_ + n) & kMask; }

  // Byte at read position + offset (offset < Backlog()).
  std::uint8_t PeekByte(std::size_t offset) const { return data_[(read_ + offset) & kMask]; }
  // Copies n held bytes starting at read position + offset into out (wrapping as needed).
  void Peek(std::size_t offset, std::span<std::uint8_t> out) const;
  // The n held bytes at read position + offset where they lie in one piece; nullptr where
  // they wrap to the start of the storage.
  const std::uint8_t* Contiguous(std::size_t offset, std::size_t n) const {
    const std::size_t start = (read_ + offset) & kMask;
    return start + n <= kSize ? data_ + start : nullptr;
  }
  // Overwrites held bytes starting at read position + offset (wrapping as needed; offset +
  // size <= Backlog()).
  void Overwrite(std::size_t offset, std::span<const std::uint8_t> bytes);
  // Appends n held bytes of `from` (starting `offset` bytes behind its read position) as a
  // whole, like Append.
  [[nodiscard]] bool AppendFrom(const HubRing& from, std::size_t n, std::size_t offset = 0);
  // The first n held bytes as the two pieces one send call takes: where they lie in one piece,
  // and the part that wrapped to the start of the storage (empty when none did).
  std::pair<std::span<const std::uint8_t>, std::span<const std::uint8_t>> Held(std::size_t n) const;

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t read_ = 0;
  std::size_t write_ = 0;
};

}  // namespace vyr4
