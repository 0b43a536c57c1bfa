/*
 * Runs the device-state service on HubHostService. OnFrame routes client request texts to
 * HandleRequest and subscribed CAN frames to HandleCanFrame. OnTurn runs the zone check and drains
 * the queue the main thread fills. SendNext asks the sweep for one marked item and sends it. The
 * tables and sweep are touched only on the service thread, and the queue only under queueMutex_.
 */
#include "server/can/devstate/devstate_service.h"

#include <exception>

#include "server/can/devstate/can_frame_rules.h"

namespace vyr4 {

HubServiceConfig TVyr4OvanoDevState::Config() {
  HubServiceConfig config;
  config.name = "DevState";
  config.clientType = kKind;
  config.reconnectPeriod = std::chrono::milliseconds(4100);
  config.connectTimeout = std::chrono::milliseconds(1000);
  config.socketOptions.keepAlive = true;
  config.socketOptions.keepAliveTime = std::chrono::milliseconds(500);
  config.socketOptions.noDelay = true;
  config.socketOptions.linger = true;
  config.subscription.assign(std::begin(devstate::kSubscribedCodes),
                             std::end(devstate::kSubscribedCodes));
  config.pacerTimeout = std::chrono::milliseconds(1000);
  config.dropUnidentified = true;
  config.connectedLine = u"Device-State_Server Connection Available";
  config.socketClosedLine = u"Device-State_Server VyrSrv Disconnected!";
  config.disconnectedLine = u"Device-State_Server Disconnected";
  config.errorPrefix = u"Device-State_Server Connection-Error: ";
  config.sendFailureLine = u"FAILURE! Device-State_Server SendMa Failure! State:";
  config.initialStatistic = -1;
  config.slots =
      HubServiceSlots{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
  return config;
}

TVyr4OvanoDevState::TVyr4OvanoDevState(MainForwarders& forwarders, HubServiceDeps deps)
    : HubHostService(Config(), std::move(deps)),
      forwarders_(forwarders),
      tables_(devstate::DeviceStateTables::Create()),
      zoneWatch_(tick()) {}

TVyr4OvanoDevState::~TVyr4OvanoDevState() {
  StopThread();
}

void TVyr4OvanoDevState::QueueRequest(const std::string& request) {
  std::lock_guard guard(queueMutex_);
  // Drops the oldest request to admit the newest, recording the overflow for the next turn's log
  // line.
  if (queue_.size() >= kMaxQueuedRequests) {
    queue_.pop_front();
    queueOverflow_ = true;
  }
  queue_.push_back(request);
}

// The loop goes on whatever becomes of this Init.
void TVyr4OvanoDevState::OnRestart() {
  if (!active()) return;
  try {
    Init();
  } catch (const std::exception&) {
  }
}

void TVyr4OvanoDevState::OnTurn() {
  const std::uint32_t now = tick();
  // Unsigned subtraction keeps the interval correct when the tick counter wraps.
  if (now - zoneWatch_ > kZoneCheckMs) {
    zoneWatch_ = now;
    ZoneCheck();
  }
  HandleQueuedRequests();
}

void TVyr4OvanoDevState::HandleQueuedRequests() {
  std::deque<std::string> waiting;
  bool overflow = false;
  {
    std::lock_guard guard(queueMutex_);
    // Swapping empties the shared queue under the lock, and the requests are then handled without
    // holding it.
    waiting.swap(queue_);
    overflow = std::exchange(queueOverflow_, false);
  }
  // The overflow message is logged once. It is re-armed only after a turn that finds neither an
  // overflow nor a waiting request.
  if (overflow && !overflowLogged_) {
    Log(u"Device-State_Server request queue full, oldest requests dropped");
    overflowLogged_ = true;
  } else if (!overflow && waiting.empty()) {
    overflowLogged_ = false;
  }
  // Requester 0 means all clients.
  for (const std::string& request : waiting) devstate::HandleRequest(*tables_, sweep_, request, 0);
}

// A zone whose controller has neither line linked loses its value.
void TVyr4OvanoDevState::ZoneCheck() {
  for (int zone = 0; zone < 256; ++zone) {
    const std::uint8_t cc = forwarders_.GetCCOfNode(zone);
    if (cc == 0 || tables_->zoneValues[static_cast<std::size_t>(zone)] == devstate::kNoZoneValue)
      continue;
    if (forwarders_.GetFrameRate(cc, 0) != -1 || forwarders_.GetFrameRate(cc, 1) >= 0) continue;
    tables_->zoneValues[static_cast<std::size_t>(zone)] = devstate::kNoZoneValue;
    tables_->MarkZone(static_cast<std::uint8_t>(zone));
  }
}

bool TVyr4OvanoDevState::SendNext() {
  const std::optional<devstate::SweepItem> item = devstate::TakeNextItem(*tables_, sweep_);
  if (!item) return false;
  TVyr4xOvConnect& hub = component();
  // ConID addresses the produced frames to the item's destination and is reset to 0 afterwards.
  hub.ConID = item->dest;
  std::string frames;
  if (item->zone) {
    const std::uint8_t zone = static_cast<std::uint8_t>(item->address >> 8);
    frames = hub.dataout(devstate::ZoneText(zone, tables_->zoneValues[zone]));
  } else {
    frames = hub.statusout(tables_->status[item->address]);
    vyr4xslotinfo_stuct& slot = tables_->slot[item->address];
    // TakeNextItem sets kFlagChanged on every device item it returns, so the slot record is sent
    // with each status and the flag cleared here.
    if ((slot.flags() & slot_field::kFlagChanged) != 0) {
      frames += hub.slotout(slot);
      slot.set_u8(kRecordOffsetFlags, slot.flags() & ~slot_field::kFlagChanged);
    }
  }
  hub.ConID = 0;
  return SendFrame(frames);
}

void TVyr4OvanoDevState::OnFrame(const vyr4csdatamsg& frame) {
  // The host bit is masked off for text requests, but a CAN frame must carry exactly the hub-CAN
  // type with the host bit.
  if (frame.msgtype == hubmsg::kText && (frame.cltyp & ~kHostBit) == kKind) {
    devstate::HandleRequest(*tables_, sweep_, frame.data, frame.conid);
  } else if (frame.msgtype == hubmsg::kCan && frame.cltyp == (cltype::kHubCan | kHostBit)) {
    devstate::HandleCanFrame(*tables_, component().canmsg);
  }
}

void TVyr4OvanoDevState::OnConnectionEnded(int connection, const std::string&) {
  // Drops the marks pending for the closed connection so the sweep does not send to it.
  devstate::ForgetRequester(*tables_, static_cast<std::uint16_t>(connection));
}

// The send step fails only while looking for the next item.
std::u16string TVyr4OvanoDevState::SendFailureLine() const {
  return config().sendFailureLine + u"1";
}

}  // namespace vyr4
