// ConnectionEndWatch: a host link's side of the connection ends (end_channel.h). Its owner
// (a hub host service, the settings service's link) calls it at three places:
//
//   - `Attach` when the hub asks the link to identify, before the answer goes;
//   - `Reach` before it handles each received frame and whenever it is about to answer
//     without having read anything new (its turn, its outbox tick);
//   - `Detach` when the link is gone.
//
// Each passes every end the link has reached to `ended`, where the owner drops what it holds
// for that connection number (requests, pending answers, subscriptions, table entries), and
// then tells the hub where the link stood. `ended` must not send.
// A link whose hub refused it (or a watch without a port) learns of no ends; the connections
// that ended while no link was attached are passed on at the next `Attach`.
// Thread: the owner's (one thread, under the owner's lock).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/core/hubends/connection_ends_port.h"

namespace vyr4 {

class ConnectionEndWatch {
 public:
  using Ended = std::function<void(int connection, const std::string& address)>;

  explicit ConnectionEndWatch(ConnectionEndsPort* port) : port_(port) {}
  ConnectionEndWatch(const ConnectionEndWatch&) = delete;
  ConnectionEndWatch& operator=(const ConnectionEndWatch&) = delete;

  // False when the hub refused the link (the owner may say so); true without a port.
  bool Attach(int own, std::uint16_t localPort, const Ended& ended);
  // `consumed`: bytes of the hub's stream read up to the next frame; `sent`: bytes the link has
  // sent. False when ends were lost: every waiting end is passed on as in Detach, and the owner
  // must drop the link (its next attach catches up).
  bool Reach(std::uint64_t consumed, std::uint64_t sent, const Ended& ended);
  // Every end still waiting is passed on (the hub lets go of its side when the link's
  // connection ends).
  void Detach(const Ended& ended);

  bool attached() const { return channel_ != nullptr; }
  // The remote address of the connection whose frames the link reads under that number when
  // it has ended already (the hub may have given the number to another); nothing otherwise.
  std::optional<std::string> EndedAddress(int connection) const;

 private:
  void Pass(const ConnectionEnd& end, std::uint64_t sent, const Ended& ended);

  ConnectionEndsPort* port_;
  std::shared_ptr<EndChannel> channel_;
  EndCounts seen_{};  // per number: the ends passed on
};

}  // namespace vyr4
