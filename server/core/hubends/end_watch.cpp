/*
 * Drives a host link's use of an EndChannel: Attach gets a channel from the hub and catches up on
 * ends counted meanwhile, Reach takes the ends the link has read past, and Detach hands over all
 * that remain and releases the channel. Each end goes through Pass, which records its count in
 * seen_, tells the owner, then reports to the hub where the link stood.
 */
#include "server/core/hubends/end_watch.h"

#include <vector>

namespace vyr4 {

bool ConnectionEndWatch::Attach(int own, std::uint16_t localPort, const Ended& ended) {
  // Without a port, attaching always succeeds and no ends ever come.
  if (port_ == nullptr) return true;
  Detach(ended);
  ConnectionEndsPort::Attachment a = port_->AttachHost(own, localPort);
  if (!a.channel) return false;
  channel_ = std::move(a.channel);
  // What ended while no link was attached: the owner may still hold something for it.
  for (int n = 0; n < kEndedNumbers; ++n) {
    const auto at = static_cast<std::size_t>(n);
    // A number whose hub count differs from seen_ ended unseen; it is passed on once, with an
    // empty address, however many ends were missed.
    if (seen_[at] == a.ends[at]) continue;
    seen_[at] = a.ends[at];
    ended(n, std::string());
  }
  return true;
}

bool ConnectionEndWatch::Reach(std::uint64_t consumed, std::uint64_t sent, const Ended& ended) {
  // NextEnd is read without the lock; 0 after a drop always takes the full path.
  if (!channel_ || channel_->NextEnd() > consumed) return true;
  std::vector<ConnectionEnd> ends;
  const bool complete = channel_->Take(consumed, ends);
  for (const ConnectionEnd& end : ends) Pass(end, sent, ended);
  if (!complete) Detach(ended);
  return complete;
}

void ConnectionEndWatch::Detach(const Ended& ended) {
  if (!channel_) return;
  std::vector<ConnectionEnd> ends;
  (void)channel_->Take(EndChannel::kNone, ends);
  for (const ConnectionEnd& end : ends) Pass(end, 0, ended);
  channel_.reset();
}

std::optional<std::string> ConnectionEndWatch::EndedAddress(int connection) const {
  return channel_ ? channel_->WaitingAddress(connection) : std::nullopt;
}

void ConnectionEndWatch::Pass(const ConnectionEnd& end, std::uint64_t sent, const Ended& ended) {
  if (end.connection < 0 || end.connection >= kEndedNumbers) return;
  seen_[static_cast<std::size_t>(end.connection)] = end.count;
  // The owner drops its state before LetGo lets the hub start dropping frames sent after this
  // position.
  ended(end.connection, end.address);
  channel_->LetGo(end.connection, end.count, sent);
}

}  // namespace vyr4
