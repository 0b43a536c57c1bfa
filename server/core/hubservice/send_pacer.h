// SendPacer: "one item in flight", released by the hub's acknowledgement or after a time-out,
// with the answer-time figures (64-bit sums and counts of its own) and the time-out count.
//
// Times are u32 millisecond ticks that may wrap; the pacer only subtracts them.
// Thread: its owner's (the service thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace vyr4 {

class SendPacer {
 public:
  explicit SendPacer(std::chrono::milliseconds timeout)
      : timeout_(static_cast<std::uint32_t>(timeout.count())) {}

  bool inFlight() const { return inFlight_; }
  // An item left at `tick`.
  void Sent(std::uint32_t tick) {
    inFlight_ = true;
    sentAt_ = tick;
    ++sent_;
  }
  // The acknowledgement: releases the item in flight and gives its answer time; nothing when
  // no item was in flight.
  std::optional<std::uint32_t> Acknowledge(std::uint32_t tick) {
    if (!inFlight_) return std::nullopt;
    inFlight_ = false;
    const std::uint32_t answer = tick - sentAt_;
    answerSum_ += answer;
    ++answers_;
    if (answer > answerMax_) answerMax_ = answer;
    return answer;
  }
  // True (and the item released and counted) when the item in flight has waited longer than
  // the time-out.
  bool Expire(std::uint32_t tick) {
    if (!inFlight_ || tick - sentAt_ <= timeout_) return false;
    inFlight_ = false;
    ++timeouts_;
    return true;
  }
  // The link is gone: its item will never be acknowledged; released without counting.
  void Drop() { inFlight_ = false; }

  std::uint32_t timeout() const { return timeout_; }
  std::uint64_t sent() const { return sent_; }
  std::uint64_t timeouts() const { return timeouts_; }
  std::uint64_t answers() const { return answers_; }
  std::uint64_t answerSum() const { return answerSum_; }
  std::uint32_t answerMax() const { return answerMax_; }

 private:
  const std::uint32_t timeout_;
  bool inFlight_ = false;
  std::uint32_t sentAt_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t timeouts_ = 0;
  std::uint64_t answers_ = 0;
  std::uint64_t answerSum_ = 0;
  std::uint32_t answerMax_ = 0;
};

}  // namespace vyr4
