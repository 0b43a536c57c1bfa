// EndChannel: what the hub of this process and one host link of this process (a service's
// link to the hub) share about the hub connections that end.
//
// The hub hands a connection's number to the next connection as soon as the first has gone, and
// a host answers by number. So the host must let go of what it holds for a number exactly
// where the ended connection's frames stop in its stream from the hub, and the hub must drop
// what the host sent to that number before it let go. Both are placed by byte positions of
// the one TCP connection between the hub and the host, counted from its start on each side:
//
//   - The hub places each end at the position of its stream to the host behind which no
//     frame of the ended connection comes (`Push`); the host takes the ends it has read up to
//     (`Take`) before it handles the frame that follows them.
//   - The host says at which position of its own stream to the hub it let go of an end
//     (`LetGo`); a frame it sent to that number before then was meant for the ended
//     connection, and the hub drops it (`MeantForEarlier`).
//
// Each end carries the hub's count of ends of its number, so either side can tell whether it
// has seen the latest one, and the ended connection's remote address for the host's log lines.
// Thread: any thread (one lock; `NextEnd` without it).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/protocol/hub_frame.h"

namespace vyr4 {

// Per connection number (0 to 999): how many times a connection of that number has ended.
inline constexpr int kEndedNumbers = kHubMaxConId;
using EndCounts = std::array<std::uint32_t, kEndedNumbers>;

struct ConnectionEnd {
  std::uint64_t position = 0;  // in the hub's stream to the host: no frame of it comes after
  int connection = 0;
  std::uint32_t count = 0;  // the number's ends, this one included
  std::string address;      // the ended connection's remote address
};

class EndChannel {
 public:
  // Ends waiting for a host that does not read them; past this the host must start again.
  static constexpr std::size_t kMaxWaiting = 65536;
  static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

  // `ends`: the counts when the host attached; ends before it count as let go.
  explicit EndChannel(const EndCounts& ends);

  // --- the hub's side ---
  void Push(ConnectionEnd end);
  // Whether a frame the host sent at `offset` of its stream, addressed to `connection`, whose
  // number has ended `ends` times, was meant for an ended connection.
  bool MeantForEarlier(int connection, std::uint32_t ends, std::uint64_t offset) const;

  // --- the host's side ---
  // Position of the first waiting end (kNone when none waits, 0 once ends were dropped).
  std::uint64_t NextEnd() const { return next_.load(std::memory_order_acquire); }
  // Moves the waiting ends at or before `position` (every one for kNone) to `out`, in order.
  // False when ends were dropped because too many waited: the host must drop its link.
  bool Take(std::uint64_t position, std::vector<ConnectionEnd>& out);
  // The remote address of the first waiting end of `connection`: the connection whose frames
  // the host reads now under that number, while the hub may already have given it to another.
  std::optional<std::string> WaitingAddress(int connection) const;
  // The host let go of `connection`'s end number `count` when its stream to the hub stood at
  // `sent` bytes.
  void LetGo(int connection, std::uint32_t count, std::uint64_t sent);

 private:
  static bool InRange(int connection) { return connection >= 0 && connection < kEndedNumbers; }
  void SetNext();

  mutable std::mutex mutex_;
  std::deque<ConnectionEnd> waiting_;
  bool dropped_ = false;
  std::atomic<std::uint64_t> next_{kNone};
  EndCounts letGo_;
  std::array<std::uint64_t, kEndedNumbers> letGoAt_{};
};

}  // namespace vyr4
