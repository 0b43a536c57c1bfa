/*
 * Feeds each requester's sequence through one shared send slot. Tick runs a four-state cycle: a
 * scan hands one pending reply to the link, the next tick stamps the time, and the machine waits
 * for SendOk or for more than kReleaseMs. BuildReply makes a new message only when none is
 * pending, so a refused send is offered again.
 */
#include "scheduler/protocol/reply_machine.h"

#include "lib/text/convert.h"

namespace vyr4::scheduler {

ReplyMachine::ReplyMachine(const ScheduleStore& store, const Clock& clock, Send send)
    : store_(store), clock_(clock), send_(std::move(send)) {}

void ReplyMachine::Request(int connection) {
  if (connection >= 0 && connection < kConnections) requesters_[connection].step = 1;
}

void ReplyMachine::ForgetRequesters() {
  requesters_.fill(Requester{});
  state_ = State::kStart;
}

void ReplyMachine::End(int connection) {
  if (connection >= 1 && connection < kConnections) requesters_[connection] = Requester{};
}

void ReplyMachine::Tick() {
  switch (state_) {
    case State::kStart:
      state_ = State::kScan;
      break;
    case State::kScan:
      ScanOnce();
      break;
    case State::kSent:
      sentAt_ = clock_.tick();
      state_ = State::kWaiting;
      break;
    case State::kWaiting:
      // E.g. sent at tick 5000: at 6000 it still waits, at 6001 the scan resumes.
      if (clock_.tick() - sentAt_ > kReleaseMs) state_ = State::kScan;
      break;
  }
}

void ReplyMachine::ScanOnce() {
  for (;;) {
    // Each call starts one past the last position, so connection 0 is never built or served, and
    // passing 999 ends the round at 0. Requesters with nothing to send are skipped within the same
    // call.
    if (++scan_ >= kConnections) {
      scan_ = 0;
      return;
    }
    BuildReply(scan_);
    Requester& r = requesters_[scan_];
    if (!r.pending) continue;
    // After a refused send the scan still returns, moves past this connection next tick and
    // retries it next round.
    if (send_(r.reply, static_cast<std::uint16_t>(scan_))) {
      r.pending = false;
      state_ = State::kSent;
    }
    return;
  }
}

void ReplyMachine::BuildReply(int connection) {
  Requester& r = requesters_[connection];
  if (r.pending) return;
  switch (r.step) {
    case 1:
      r.reply = "ClearRepHoliday=1;";
      r.step = 2;
      break;
    case 2:
      r.reply = HolidayMessage("SetRepHoliday=", store_.recurring());
      r.step = 3;
      break;
    case 3:
      r.reply = "ClearVarHoliday=1;";
      r.step = 4;
      break;
    case 4:
      r.reply = HolidayMessage("SetVarHoliday=", store_.variable());
      r.next = 0;
      r.step = 5;
      break;
    case 5:
      r.reply = ScheduleMessage(r.next);
      // Step 5 repeats once per schedule; next = 511 sends the last and moves to step 6, whose
      // next build makes the requester idle.
      if (++r.next >= kScheduleCount) r.step = 6;
      break;
    default:
      r.step = 0;
      return;
  }
  // An empty holiday list gives no message, so that step passes without a send.
  r.pending = !r.reply.empty();
}

std::string ReplyMachine::HolidayMessage(const char* name, const HolidayList& list) const {
  std::string text;
  for (const std::string& line : list.lines()) {
    text += name;
    text += line;
    text += ';';
  }
  return text;
}

std::string ReplyMachine::ScheduleMessage(int n) const {
  const Schedule& schedule = store_.schedule(n);
  std::string text = "SetSchedule=" + padded_decimal(n, 4) + ";Data=";
  text.append(schedule.begin(), schedule.end());
  text += ';';
  return text;
}

}  // namespace vyr4::scheduler
