// HubTargetQueue: what a host sent to one hub connection while that connection's transmit ring
// had no room, in the order it came. A host's frames never wait for one reader that is behind
// (its frames for the other connections, and its CAN frames, would wait with them): the frames
// for that reader wait here and move into its ring, in order, as the reader drains it.
// Whole frames go in; bytes come out in order. The room is bounded per connection and for all
// connections together (HubQueueBudget); memory is held only while bytes wait, in blocks mapped
// from the system and unmapped as soon as their bytes have moved on, so what full queues took
// goes back to the system when they empty (a heap keeps freed blocks for itself).
// Thread: owned by the hub thread; no locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "server/core/hub/hub_ring.h"

namespace vyr4 {

// The bytes every connection's queue may hold, and what all of them hold now.
class HubQueueBudget {
 public:
  HubQueueBudget(std::size_t perConnection, std::size_t total)
      : perConnection_(perConnection), total_(total) {}
  // Whether a queue holding `held` bytes may take `more`.
  bool Allows(std::size_t held, std::size_t more) const {
    return held + more <= perConnection_ && used_ + more <= total_;
  }
  std::size_t Used() const { return used_; }

 private:
  friend class HubTargetQueue;
  std::size_t perConnection_;
  std::size_t total_;
  std::size_t used_ = 0;
};

class HubTargetQueue {
 public:
  HubTargetQueue() = default;
  ~HubTargetQueue();
  HubTargetQueue(const HubTargetQueue&) = delete;
  HubTargetQueue& operator=(const HubTargetQueue&) = delete;

  // Every change is counted in `budget`, the one budget of all the owner's queues.
  bool Empty() const { return size_ == 0; }
  std::size_t Size() const { return size_; }

  // Appends `head` followed by `rest` as a whole when the budget allows them; false (nothing
  // appended) when it does not.
  [[nodiscard]] bool Push(std::span<const std::uint8_t> head, std::span<const std::uint8_t> rest,
                          HubQueueBudget& budget);
  // Moves the oldest bytes into `ring`, as many as it has room for; the count moved.
  std::size_t MoveTo(HubRing& ring, HubQueueBudget& budget);
  // Drops everything held and gives its memory back.
  void Clear(HubQueueBudget& budget);

 private:
  static constexpr std::size_t kBlockBytes = 64 * 1024;
  static constexpr std::size_t kCompactAfter = 8;
  // One mapped block: `size` bytes of kBlockBytes written; unmapped by its queue.
  struct Block {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
  };
  // False when no memory is left (nothing appended).
  bool Append(std::span<const std::uint8_t> bytes);
  static void Unmap(Block& block);
  void UnmapAll();

  // Each up to kBlockBytes; those before first_ have been moved (and unmapped). Nothing is
  // mapped while the queue is empty (a thousand idle connections cost nothing).
  std::vector<Block> blocks_;
  std::size_t first_ = 0;  // the block bytes are moved from
  std::size_t front_ = 0;  // bytes of that block already moved
  std::size_t size_ = 0;
};

}  // namespace vyr4
