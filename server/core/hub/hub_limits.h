// Limits of the hub that several of its modules share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vyr4 {

// The hub listener hands out connection numbers 1 to 999: a host addresses a connection by
// the number in a frame header, and the hub refuses numbers of 1000 or more there, so a
// connection numbered 1000 could never be reached. Every per-connection table covers 0..999.
inline constexpr int kHubMaxConnections = 999;
inline constexpr int kHubTableSize = kHubMaxConnections + 1;
// The last numbers are kept for programs on this machine (the server's own services among
// them): a connection from elsewhere is refused while no more than this many are free.
inline constexpr int kLoopbackReserve = 32;
// The most numbers one remote address's ended connections may hold (numbers a host of another
// process may still answer, HubAskedHosts): a further connection from that address is refused
// until one of its holds ends. A PC that follows the protocol holds about one number per
// program and link loss within a hold (some ten programs, a link lost two or three times);
// this leaves room for that and makes some thirty addresses needed to hold every number.
// Programs on this machine are not bound by it.
inline constexpr int kHeldPerAddress = 32;

// The CAN listener (the gateway's local link) numbers its peers 1 to 1000.
inline constexpr int kCanMaxConnections = 1000;

// Client type the hub sends CAN frames with (kind 2 with the host bit).
inline constexpr std::uint8_t kHubCanSenderType = 130;

// A connection still unidentified (254) after this long is closed.
inline constexpr std::uint32_t kIdentifyTimeoutMs = 5000;
// The hub cycle runs at least this often, and at once when data arrives.
inline constexpr std::uint32_t kHubCycleMs = 15;
// Longest time one cycle spends draining the CAN raw ring.
inline constexpr std::uint32_t kCanDrainMs = 100;
// A frame of a client that does not fit a target's transmit ring makes its sender wait (the
// sender's socket pauses) until the target has made room; a target that has not made room for
// this long is a slow reader, and frames for it alone are dropped until its ring has drained.
inline constexpr std::uint32_t kSlowReaderMs = 1000;
// A host's frame never waits for a connection that is behind (the host's frames for every
// other connection would wait with it): what that connection's transmit ring has no room for
// waits in its queue (HubTargetQueue), up to this many bytes per connection (more than the
// whole user data a management client loads at once) and this many for all together. What
// finds no room there either is dropped for that connection alone, at once.
inline constexpr std::size_t kTargetQueueBytes = std::size_t{4} << 20;
inline constexpr std::size_t kQueuedBytesTotal = std::size_t{64} << 20;
struct HubQueueLimits {
  std::size_t perConnection = kTargetQueueBytes;
  std::size_t total = kQueuedBytesTotal;
};
// The CAN stream waits for a subscriber only this long: the gateway cannot pause the
// controllers, so every moment the stream waits must fit the gateway's buffer at its highest
// rate. A subscriber that does not read loses its own frames, never the others'.
inline constexpr std::uint32_t kCanSlowReaderMs = 100;

}  // namespace vyr4
