/*
 * Holds bytes waiting for one connection in a list of anonymously mapped 64 KiB blocks. Push
 * checks the budget and appends to the last block, mapping new blocks as needed. MoveTo copies
 * from block first_ at offset front_ into the ring and unmaps each block as soon as it is emptied.
 * Clear and the destructor unmap whatever is left. size_ and the budget's used_ rise together in
 * Push and fall together in MoveTo and Clear.
 */
#include "server/core/hub/hub_target_queue.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace vyr4 {

HubTargetQueue::~HubTargetQueue() {
  UnmapAll();
}

bool HubTargetQueue::Push(std::span<const std::uint8_t> head, std::span<const std::uint8_t> rest,
                          HubQueueBudget& budget) {
  const std::size_t bytes = head.size() + rest.size();
  if (!budget.Allows(size_, bytes)) return false;
  const std::size_t blocks = blocks_.size();
  // The block count and the last block's fill are saved so that a failed append can be rolled
  // back.
  const std::size_t lastSize = blocks == 0 ? 0 : blocks_.back().size;
  if (!Append(head) || !Append(rest)) {  // no memory: the queue stays as it was
    while (blocks_.size() > blocks) {
      Unmap(blocks_.back());
      blocks_.pop_back();
    }
    // Bytes already copied into the old last block's tail are made invisible by restoring its
    // size.
    if (blocks != 0) blocks_.back().size = lastSize;
    return false;
  }
  size_ += bytes;
  budget.used_ += bytes;
  return true;
}

bool HubTargetQueue::Append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().size == kBlockBytes) {
      void* p =
          ::mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) return false;
      blocks_.push_back({static_cast<std::uint8_t*>(p), 0});
    }
    Block& block = blocks_.back();
    // Example: a last block holding 60000 bytes takes 5536 of a 10000-byte frame, and a newly
    // mapped block takes the other 4464.
    const std::size_t take = std::min(bytes.size(), kBlockBytes - block.size);
    std::memcpy(block.data + block.size, bytes.data(), take);
    block.size += take;
    bytes = bytes.subspan(take);
  }
  return true;
}

std::size_t HubTargetQueue::MoveTo(HubRing& ring, HubQueueBudget& budget) {
  std::size_t moved = 0;
  while (size_ > 0) {
    const std::span<std::uint8_t> room = ring.WritableSpan();
    // WritableSpan reaches only to the end of the ring's storage, so a wrapping ring fills over
    // two rounds. It is empty when the ring is full or not allocated, which ends the move.
    if (room.empty()) break;
    Block& block = blocks_[first_];
    const std::size_t n = std::min(room.size(), block.size - front_);
    std::memcpy(room.data(), block.data + front_, n);
    ring.CommitWrite(n);
    front_ += n;
    size_ -= n;
    moved += n;
    // Unmap leaves an entry with null data in place; the entry itself is removed later, by
    // compaction or Clear.
    if (front_ == block.size) {  // its memory goes back at once
      Unmap(block);
      front_ = 0;
      ++first_;
    }
  }
  budget.used_ -= moved;
  // Clear subtracts size_, which is 0 here, and drops every entry.
  if (size_ == 0) {
    Clear(budget);
  } else if (first_ >= kCompactAfter) {  // the emptied blocks' places
    blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(first_));
    first_ = 0;
  }
  return moved;
}

void HubTargetQueue::Clear(HubQueueBudget& budget) {
  budget.used_ -= size_;
  size_ = 0;
  UnmapAll();
}

void HubTargetQueue::Unmap(Block& block) {
  // The null check lets UnmapAll run over entries that have already been unmapped.
  if (block.data != nullptr) ::munmap(block.data, kBlockBytes);
  block = {};
}

void HubTargetQueue::UnmapAll() {
  for (Block& block : blocks_) Unmap(block);
  // Swapping with an empty vector frees the capacity as well; clear() would keep it.
  std::vector<Block>().swap(blocks_);
  first_ = 0;
  front_ = 0;
}

}  // namespace vyr4
