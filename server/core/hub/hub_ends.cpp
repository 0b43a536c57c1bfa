/*
 * Gives each following host a channel over the shared end counts. Through that channel it answers
 * whether a frame a host sent was meant for an earlier connection of the same number.
 */
#include "server/core/hub/hub_ends.h"

namespace vyr4 {

ConnectionEndsPort::Attachment HubEnds::Attach(int host) {
  ConnectionEndsPort::Attachment a;
  if (host < 1 || host >= kHubTableSize) return a;
  a.ends = ends_;
  // Every attach makes a new channel; any channel the host had in channels_ is replaced.
  a.channel = std::make_shared<EndChannel>(ends_);
  channels_[static_cast<std::size_t>(host)] = a.channel;
  followers_.Set(host);
  return a;
}

bool HubEnds::MeantForEarlier(int host, int connection, std::uint64_t offset) const {
  if (!Follows(host) || connection < 1 || connection >= kEndedNumbers) return false;
  return channels_[static_cast<std::size_t>(host)]->MeantForEarlier(
      connection, ends_[static_cast<std::size_t>(connection)], offset);
}

void HubEnds::Forget(int host) {
  if (host < 1 || host >= kHubTableSize) return;
  channels_[static_cast<std::size_t>(host)].reset();
  followers_.Reset(host);
}

}  // namespace vyr4
