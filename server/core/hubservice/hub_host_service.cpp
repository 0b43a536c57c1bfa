/*
 * Runs a hub client service on its own thread: hub_ holds the protocol state while link_ carries
 * its bytes, and both are used under the service lock. Each turn reconnects an idle link, closes
 * one left unidentified too long, follows connection ends, lets the subclass act and sends the
 * next item once no earlier one is in flight. Frames are drained as they arrive: an identify
 * request attaches the end watch, a "sendok" text acknowledges the pacer and anything else goes to
 * OnFrame. Statistics slots record turn periods and answer times.
 */
#include "server/core/hubservice/hub_host_service.h"

#include <exception>

#include "lib/text/convert.h"

namespace vyr4 {
namespace {

constexpr std::string_view kSendOk = "sendok";

// Ports outside 1..65535 become 0, which Reconnect takes as not connecting: 70000 gives 0.
std::uint16_t validPort(std::int32_t port) {
  return port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

}  // namespace

HubHostService::HubHostService(HubServiceConfig config, HubServiceDeps deps)
    : plat::ServiceThread(config.name),
      config_(std::move(config)),
      deps_(std::move(deps)),
      clock_(deps_.clock != nullptr ? deps_.clock : &systemClock()),
      hub_(*clock_),
      pacer_(config_.pacerTimeout),
      statistics_(config_.initialStatistic),
      ends_(deps_.ends),
      ended_([this](int connection, const std::string& address) {
        OnConnectionEnded(connection, address);
      }) {
  // hub_'s callbacks are set before the link that drives it is made; deps_.link may supply that
  // link's factory in place of realServiceLink.
  BindComponent();
  link_ = (deps_.link ? deps_.link : realServiceLink())(loop(), hub_, config_);
}

HubHostService::~HubHostService() {
  // The thread is stopped before the link is destroyed, so no loop task can still reach link_.
  stopAndJoin();
  link_.reset();
}

void HubHostService::BindComponent() {
  hub_.ClTyp = config_.clientType;
  hub_.IsServer = true;
  hub_.ConID = 0;
  hub_.OnConnectionAvailable = [this](TVyr4xOvConnect&) {
    auto guard = lockService();
    Log(config_.connectedLine);
    if (!config_.subscription.empty() && identified()) {
      // A subscription that cannot be sent closes the link.
      if (!link_->Send(hub_.typeout(hubmsg::kSubscribe, config_.subscription))) link_->Close();
    }
    OnIdentified();
  };
  hub_.OnDisconnected = [this](TVyr4xOvConnect&) {
    auto guard = lockService();
    Log(config_.disconnectedLine);
    if (!config_.socketClosedLine.empty()) Log(config_.socketClosedLine);
    // On loss the item in flight is forgotten, and the ends still waiting reach the owner before
    // OnLinkLost.
    pacer_.Drop();
    unidentifiedSince_.reset();
    ends_.Detach(ended_);
    OnLinkLost();
  };
  hub_.OnError = [this](TVyr4xOvConnect& hub) {
    auto guard = lockService();
    Log(config_.errorPrefix + utf2uni(std::to_string(hub.LastError())) + u" " + hub.LastErrorText);
  };
  hub_.OnDataAvailable = [this](TVyr4xOvConnect&) { DrainFrames(); };
}

std::int32_t HubHostService::InitOn(std::optional<std::int32_t> hubPort) {
  // Settings are read before the lock is taken; an explicit hubPort then overrides their port.
  OvanoProperties fresh = deps_.settings ? deps_.settings() : OvanoProperties{};
  std::int32_t result = 0;
  {
    auto guard = lockService();
    props_ = std::move(fresh);
    port_ = validPort(hubPort.value_or(props_.vyr4port));
    result = OnInit(props_);
  }
  // Set after OnInit, so Execute's turns start only once the properties are in place; connecting
  // is posted to the loop thread.
  active_.store(true, std::memory_order_release);
  loop().post([this] {
    auto guard = lockService();
    Reconnect();
  });
  return result;
}

void HubHostService::Reconnect() {
  // Resetting the watch makes CheckReconnect wait a full period before the next try.
  reconnectWatch_ = tick();
  if (port_ == 0) {
    if (!link_->Idle()) link_->Close();
    return;
  }
  link_->Open(config_.host, port_);
}

void HubHostService::Execute() {
  begun_.store(true, std::memory_order_release);
  {
    auto guard = lockService();
    const HubServiceSlots& slots = config_.slots;
    statistics_.Set(slots.periodMax, 0);
    statistics_.Set(slots.timeouts, 0);
    statistics_.Add(slots.loopEntries, 1);
    reconnectWatch_ = tick();
    lastTurn_.reset();
  }
  while (!terminateRequested()) {
    if (active()) Turn();
    loop().runFor(config_.turnPeriod);
  }
  auto guard = lockService();
  active_.store(false, std::memory_order_release);
  link_->Close();
}

void HubHostService::OnException(const std::string& what) {
  auto guard = lockService();
  Log(utf2uni(config_.name + " loop failure: " + what));
  statistics_.Set(config_.slots.exceptions, exceptionCount());
  OnRestart();
}

void HubHostService::Turn() {
  BeforeTurn();
  auto guard = lockService();
  const std::uint32_t now = tick();
  CheckReconnect(now);
  CheckUnidentified(now);
  // A link that missed ends is closing: nothing more goes out on it.
  const bool following = FollowEnds();
  OnTurn();
  if (following) SendStep();
  ReportLeftOutLines(now);
  CountTurn(now);
}

void HubHostService::CheckReconnect(std::uint32_t now) {
  // Unsigned subtraction copes with tick wrap: a watch of 0xFFFFFFF0 and now 0x10 give 0x20.
  if (now - reconnectWatch_ <= static_cast<std::uint32_t>(config_.reconnectPeriod.count())) return;
  reconnectWatch_ = now;
  if (link_->Idle()) Reconnect();
}

// A link the hub never asked to identify would otherwise stay up for good.
void HubHostService::CheckUnidentified(std::uint32_t now) {
  const int state = hub_.Connected();
  // The timer runs only while dropUnidentified is set and Connected() returns 1 or 2; any other
  // state clears it, and it restarts on the next such turn with the pacer's timeout as limit.
  if (!config_.dropUnidentified || (state != 1 && state != 2)) {
    unidentifiedSince_.reset();
    return;
  }
  if (!unidentifiedSince_) {
    unidentifiedSince_ = now;
  } else if (now - *unidentifiedSince_ > pacer_.timeout()) {
    unidentifiedSince_.reset();
    link_->Close();
  }
}

void HubHostService::SendStep() {
  const std::uint32_t now = tick();
  // An item in flight blocks the next until it is acknowledged or Expire reports it timed out.
  if (pacer_.inFlight() && !pacer_.Expire(now)) return;
  if (!identified()) return;
  bool sent = false;
  // An exception in SendNext closes the link rather than escaping into the loop.
  try {
    sent = SendNext();
  } catch (const std::exception&) {
    Log(SendFailureLine());
    link_->Close();
    return;
  }
  if (!sent) return;
  pacer_.Sent(now);
  // Every item shows the time-out count again, so a reader that cleared it sees it back.
  statistics_.Set(config_.slots.timeouts,
                  saturateI32(static_cast<std::int64_t>(pacer_.timeouts())));
  statistics_.Add(config_.slots.itemsSent, 1);
}

void HubHostService::DrainFrames() {
  auto guard = lockService();
  try {
    // The ends that come before a frame are passed on before it is handled, and those
    // behind the last one after it.
    while (FollowEnds() && hub_.getdata(frame_) >= 0) Dispatch(frame_);
  } catch (const std::exception& e) {
    Log(utf2uni(config_.name + " receive failure: " + e.what()));
    link_->Close();
  }
  // The next turn follows at once, not after the rest of the turn period.
  loop().stop();
}

void HubHostService::Dispatch(const vyr4csdatamsg& frame) {
  if (frame.msgtype == hubmsg::kIdentify) {
    AttachEnds(frame.conid);  // before the link answers it
  } else if (IsSendOk(frame)) {
    Acknowledge();
  } else {
    OnFrame(frame);
  }
}

void HubHostService::AttachEnds(int own) {
  if (ends_.Attach(own, link_->LocalPort(), ended_)) return;
  Log(utf2uni(config_.name + " follows no connection ends: the hub did not know its link " +
              std::to_string(own)));
}

bool HubHostService::FollowEnds() {
  // The link stands at the bytes taken from the hub's stream and the bytes it has sent.
  if (ends_.Reach(hub_.takenbytes(), link_->SentBytes(), ended_)) return true;
  // The next identification catches up with what this link can no longer place.
  Log(utf2uni(config_.name + " missed connection ends: link dropped"));
  link_->Close();
  return false;
}

bool HubHostService::IsSendOk(const vyr4csdatamsg& frame) const {
  // Own client type with kHostBit masked out, and text that begins with the acknowledgement word.
  return frame.msgtype == hubmsg::kText && (frame.cltyp & ~kHostBit) == config_.clientType &&
         std::string_view(frame.data).substr(0, kSendOk.size()) == kSendOk;
}

void HubHostService::Acknowledge() {
  // Only an acknowledgement that Acknowledge answers with a time updates the answer slots; either
  // way the next item is tried at once.
  const std::optional<std::uint32_t> answer = pacer_.Acknowledge(tick());
  if (answer) {
    const HubServiceSlots& slots = config_.slots;
    const std::int32_t ms = saturateI32(*answer);
    statistics_.Set(slots.answerLast, ms);
    statistics_.Add(slots.answerSum, ms);
    // The count that Add returns goes to the running mean.
    answerMean_.Add(*answer, statistics_.Add(slots.answers, 1));
    statistics_.Set(slots.answerMean, answerMean_.Times1000());
    statistics_.Max(slots.answerMax, ms);
  }
  SendStep();
}

void HubHostService::CountTurn(std::uint32_t now) {
  const HubServiceSlots& slots = config_.slots;
  // The first turn has no previous tick, so only now is recorded.
  if (lastTurn_) {
    const std::uint32_t period = now - *lastTurn_;
    statistics_.Set(slots.period, saturateI32(period));
    statistics_.Set(slots.tickPrev, static_cast<std::int32_t>(*lastTurn_));
    statistics_.Max(slots.periodMax, saturateI32(period));
    statistics_.Add(slots.periodSum, period);
    periodMean_.Add(period, statistics_.Add(slots.turns, 1));
    statistics_.Set(slots.periodMean, periodMean_.Times1000());
  }
  lastTurn_ = now;
  statistics_.Set(slots.tickNow, static_cast<std::int32_t>(now));
  statistics_.Set(slots.answerLast, 0);
  statistics_.Set(slots.linkUp, link_->Connected() ? 1 : 0);
  statistics_.Set(slots.exceptions, exceptionCount());
}

bool HubHostService::SendFrame(const std::string& frames) {
  // Unidentified or empty: false with the link left open; a failed send closes it.
  if (!identified() || frames.empty()) return false;
  if (link_->Send(frames)) return true;
  link_->Close();
  return false;
}

bool HubHostService::AllowFrameLine(const FrameLineKind& kind, int conid) {
  // try_emplace keeps the first text seen for each kind.
  frameLineTexts_.try_emplace(kind.kind, kind.text);
  return frameLines_.Allow(kind.kind, "con=" + std::to_string(conid), tick(), kind.rate);
}

void HubHostService::ReportLeftOutLines(std::uint32_t now) {
  for (const LineBudget::LeftOut& l : frameLines_.TakeLeftOut(now)) {
    WriteLeftOutLine(l.kind, utf2uni("Repeated lines left out: " + std::to_string(l.count) +
                                     " x \"" + frameLineTexts_[l.kind] + "\" from " + l.peer));
  }
}

void HubHostService::WriteLeftOutLine(int, const std::u16string& line) {
  Log(line);
}

void HubHostService::Log(const std::u16string& line) {
  if (deps_.log) {
    deps_.log(line);
  } else {
    // Without a log sink, lines go to hub_'s own log file.
    hub_.logfile(u"Kelvo4_Ovano", line);
  }
}

}  // namespace vyr4
