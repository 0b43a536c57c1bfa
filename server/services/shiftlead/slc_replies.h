// SlcReplies: the one reply waiting per client connection (1..999) of the shift-lead service,
// handed out one at a time in ascending connection order, each pass resuming behind the
// connection served last.
// Thread: its owner's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vyr4 {

class SlcReplies {
 public:
  static constexpr std::uint16_t kConnections = 1000;  // numbers 0..999; 0 is never served

  bool pending(std::uint16_t conid) const { return conid < kConnections && pending_[conid]; }
  // Places a reply for the connection (replacing a waiting one); numbers of 1000 or more are
  // ignored.
  void Put(std::uint16_t conid, std::string text);
  // The reply waiting for a connection that has ended goes.
  void Forget(std::uint16_t conid) {
    if (conid >= kConnections) return;
    pending_[conid] = false;
    std::string().swap(text_[conid]);
  }
  // The next waiting reply behind the connection served last, up to 999; none when the pass
  // reached the end (the next call starts again at connection 1).
  std::optional<std::pair<std::uint16_t, std::string>> TakeNext();

 private:
  std::array<std::string, kConnections> text_{};
  std::array<bool, kConnections> pending_{};
  std::uint16_t scan_ = 0;
};

}  // namespace vyr4
