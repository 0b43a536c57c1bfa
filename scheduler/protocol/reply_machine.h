// The scheduler host's replies to remote editors. A requester (one hub connection number,
// 1..999) that asked for the data set gets, one message at a time:
//   "ClearRepHoliday=1;", the recurring lines ("SetRepHoliday=" line ";" each, all in one
//   message, none when the list is empty), "ClearVarHoliday=1;", the variable lines likewise,
//   then "SetSchedule=" four digits ";Data=" the 288 raw bytes ";" for schedules 0 to 511.
// One message is in flight for all requesters together: the scan goes round the connection
// numbers (0 is never served, the position wraps at 1000), hands the first pending reply to
// the link and waits until "sendok" or more than 1000 ms on the clock's tick. A sequence
// lives only as long as the link it was asked on and the requester's connection.
// Owns the requester table. Thread: the owner's thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lib/time/clock.h"
#include "scheduler/store/schedule_store.h"

namespace vyr4::scheduler {

class ReplyMachine {
 public:
  static constexpr int kConnections = 1000;
  static constexpr std::uint32_t kReleaseMs = 1000;
  // Hands one text message to the link for `connection`; false when it could not go out
  // (the reply then stays pending).
  using Send = std::function<bool(std::string_view text, std::uint16_t connection)>;

  enum class State { kStart = 0, kScan = 1, kSent = 2, kWaiting = 3 };

  ReplyMachine(const ScheduleStore& store, const Clock& clock, Send send);

  // The requester asked for the data set: its sequence starts (again) at the first message.
  // Numbers outside 0..999 are ignored.
  void Request(int connection);
  // "sendok": the message in flight arrived, the next may go.
  void SendOk() { state_ = State::kScan; }
  // The link to the hub has gone: every sequence ends, for the hub has told every requester
  // that its host is missing (they ask again), and what the host would send before its next
  // link is told of the ends meanwhile could reach a number's next holder. The message in
  // flight went with the link.
  void ForgetRequesters();
  // The hub told that the requester's connection has ended: its sequence ends now (the message
  // in flight, if it was its, still waits for its "sendok"). Numbers outside 1..999 are ignored.
  void End(int connection);
  // One tick of the 10 ms timer (only while the link is identified).
  void Tick();

  State state() const { return state_; }
  int step(int connection) const { return requesters_[connection].step; }
  bool pending(int connection) const { return requesters_[connection].pending; }

 private:
  struct Requester {
    std::string reply;
    bool pending = false;
    int step = 0;  // 0 idle, 1..5 the next message, 6 done
    int next = 0;  // next schedule number in step 5
  };

  void ScanOnce();
  void BuildReply(int connection);
  std::string HolidayMessage(const char* name, const HolidayList& list) const;
  std::string ScheduleMessage(int n) const;

  const ScheduleStore& store_;
  const Clock& clock_;
  Send send_;
  std::array<Requester, kConnections> requesters_;
  State state_ = State::kStart;
  int scan_ = 0;
  std::uint32_t sentAt_ = 0;
};

}  // namespace vyr4::scheduler
