// ByteBuffer: storage for bytes queued by the gateway thread (a link's send queue, the
// recorder's records of a burst). It only grows, and growing neither zero-fills the new bytes
// nor keeps more of the old ones than asked: a burst of millions of frames makes it grow a few
// times, each time by a copy of what is held, as a string's growth would.
// Thread: one owner thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace vyr4 {

class ByteBuffer {
 public:
  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }

  // Room for `size` bytes, the first `held` of them kept.
  void Reserve(std::size_t size, std::size_t held) {
    if (size <= capacity_) return;
    const std::size_t grown = std::max(size, 2 * capacity_);
    auto fresh = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
    if (held > 0) std::memcpy(fresh.get(), bytes_.get(), held);
    bytes_ = std::move(fresh);
    capacity_ = grown;
  }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t capacity_ = 0;
};

}  // namespace vyr4
