// ConnectionEndsPort: how a host link of this process asks the hub of this process to be told
// of the connections that end (end_channel.h). The hub implements it; a service without one
// (a test) is told nothing.
// Thread: any thread (the hub takes its own lock).
#pragma once

#include <cstdint>
#include <memory>

#include "server/core/hubends/end_channel.h"

namespace vyr4 {

class ConnectionEndsPort {
 public:
  struct Attachment {
    std::shared_ptr<EndChannel> channel;  // null: refused
    EndCounts ends{};                     // every number's ends so far
  };

  // Called when the hub asked the link to identify, before it answers: `own` is the number the
  // hub gave the link, `localPort` the link's own port. Refused (no channel) unless that number
  // is a connection from this machine and that port still asked to identify, so that no frame
  // of a client has reached it yet.
  // The hub lets go of the channel when that connection ends; the host never calls it again
  // for it (the hub may be gone by the time the host hears of its link's end).
  virtual Attachment AttachHost(int own, std::uint16_t localPort) = 0;

 protected:
  ~ConnectionEndsPort() = default;
};

}  // namespace vyr4
