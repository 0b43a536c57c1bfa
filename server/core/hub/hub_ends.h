// HubEnds: the hub's side of connection ends (server/core/hubends/end_channel.h): how many
// times each connection number has ended, and the host links of this process that follow the
// ends, by the connection number each holds.
// Thread: the hub thread, or under the hub service's lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "server/core/hub/hub_conn_set.h"
#include "server/core/hub/hub_limits.h"
#include "server/core/hubends/connection_ends_port.h"

namespace vyr4 {

class HubEnds {
 public:
  // Connection `host` follows the ends from now on (a channel it had is replaced), until it
  // ends itself.
  ConnectionEndsPort::Attachment Attach(int host);
  // Connection `n` has ended with remote address `address`: its own channel goes, and every
  // other following host gets the end at `position(host)` of the hub's stream to it.
  template <class Position>
  void Ended(int n, const std::string& address, Position&& position) {
    if (n < 0 || n >= kEndedNumbers) return;
    Forget(n);
    const std::uint32_t count = ++ends_[static_cast<std::size_t>(n)];
    followers_.ForEach([&](int host) {
      channels_[static_cast<std::size_t>(host)]->Push(
          ConnectionEnd{position(host), n, count, address});
    });
  }
  bool Follows(int host) const { return followers_.Test(host); }
  // Whether a frame that following `host` sent at `offset` of its stream to `connection` was
  // meant for a connection of that number that has ended.
  bool MeantForEarlier(int host, int connection, std::uint64_t offset) const;

 private:
  void Forget(int host);

  EndCounts ends_{};
  std::array<std::shared_ptr<EndChannel>, kHubTableSize> channels_;
  HubConnSet followers_;
};

}  // namespace vyr4
