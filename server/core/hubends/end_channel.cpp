/*
 * Keeps the record that the hub and one host share about ended connections, behind one mutex. Push
 * appends ends, Take hands over those the host has read past, and LetGo and MeantForEarlier record
 * and test where the host let go of each number. Each change to the waiting queue or the dropped
 * flag is followed by SetNext, so the lock-free NextEnd agrees with the queue.
 */
#include "server/core/hubends/end_channel.h"

namespace vyr4 {

EndChannel::EndChannel(const EndCounts& ends) : letGo_(ends) {}

void EndChannel::Push(ConnectionEnd end) {
  std::lock_guard guard(mutex_);
  // Once the limit is reached, this and every later end is discarded and dropped_ stays set, so
  // each Take returns false.
  if (waiting_.size() >= kMaxWaiting) {
    dropped_ = true;
    SetNext();
    return;
  }
  waiting_.push_back(std::move(end));
  SetNext();
}

bool EndChannel::MeantForEarlier(int connection, std::uint32_t ends, std::uint64_t offset) const {
  if (!InRange(connection)) return false;
  std::lock_guard guard(mutex_);
  const auto at = static_cast<std::size_t>(connection);
  // Dropped when the host has not let go of the latest end count, or sent the frame before it let
  // go: after a let-go of count 3 at byte 500, a frame at offset 480 with ends 3 is dropped, one
  // at 520 is not.
  return letGo_[at] != ends || offset < letGoAt_[at];
}

bool EndChannel::Take(std::uint64_t position, std::vector<ConnectionEnd>& out) {
  std::lock_guard guard(mutex_);
  // Stops at the first end past the position, as Push appends ends in their order.
  while (!waiting_.empty() && waiting_.front().position <= position) {
    out.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
  }
  SetNext();
  return !dropped_;
}

std::optional<std::string> EndChannel::WaitingAddress(int connection) const {
  std::lock_guard guard(mutex_);
  for (const ConnectionEnd& end : waiting_) {
    if (end.connection == connection) return end.address;
  }
  return std::nullopt;
}

void EndChannel::LetGo(int connection, std::uint32_t count, std::uint64_t sent) {
  if (!InRange(connection)) return;
  std::lock_guard guard(mutex_);
  const auto at = static_cast<std::size_t>(connection);
  letGo_[at] = count;
  letGoAt_[at] = sent;
}

// Once ends were dropped the host must hear of it at its next look, wherever it stands.
void EndChannel::SetNext() {
  const std::uint64_t next = dropped_          ? 0
                             : waiting_.empty() ? kNone
                                                : waiting_.front().position;
  next_.store(next, std::memory_order_release);
}

}  // namespace vyr4
