#include "server/core/hub/hub_target_queue.h"

#include <algorithm>
#include <cstring>

namespace vyr4 {

bool HubTargetQueue::Push(std::span<const std::uint8_t> head, std::span<const std::uint8_t> rest,
                          HubQueueBudget& budget) {
  const std::size_t bytes = head.size() + rest.size();
  if (!budget.Allows(size_, bytes)) return false;
  Append(head);
  Append(rest);
  size_ += bytes;
  budget.used_ += bytes;
  return true;
}

void HubTargetQueue::Append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().size() == kBlockBytes) {
      blocks_.emplace_back().reserve(kBlockBytes);
    }
    std::vector<std::uint8_t>& block = blocks_.back();
    const std::size_t take = std::min(bytes.size(), kBlockBytes - block.size());
    block.insert(block.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
  }
}

std::size_t HubTargetQueue::MoveTo(HubRing& ring, HubQueueBudget& budget) {
  std::size_t moved = 0;
  while (size_ > 0) {
    const std::span<std::uint8_t> room = ring.WritableSpan();
    if (room.empty()) break;
    const std::vector<std::uint8_t>& block = blocks_[first_];
    const std::size_t n = std::min(room.size(), block.size() - front_);
    std::memcpy(room.data(), block.data() + front_, n);
    ring.CommitWrite(n);
    front_ += n;
    size_ -= n;
    moved += n;
    if (front_ == block.size()) {  // its memory goes back at once
      std::vector<std::uint8_t>().swap(blocks_[first_]);
      front_ = 0;
      ++first_;
    }
  }
  budget.used_ -= moved;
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
  first_ = 0;
  front_ = 0;
  std::vector<std::vector<std::uint8_t>>().swap(blocks_);
}

}  // namespace vyr4
