/*
 * Joins HubHostService's link to the terminal rules. OnFrame routes client texts into the key
 * queues and the hub's CAN frames into the terminal table. OnTurn flags configured controllers'
 * screens for the periodic refresh and publishes the frame count. SendNext moves one queued key
 * into its controller's ring, then sends what TakeNextSend picks.
 */
#include "server/services/prog/prog_server.h"

#include "lib/text/convert.h"

namespace vyr4 {

HubServiceConfig TVyr4OvanoProgServer::Config() {
  HubServiceConfig config;
  config.name = "ProgSrv";
  config.clientType = kKind;
  config.reconnectPeriod = std::chrono::milliseconds(4200);
  config.connectTimeout = std::chrono::milliseconds(1000);
  config.socketOptions.keepAlive = true;
  config.socketOptions.receiveBuffer = kClientServiceReceiveBuffer;
  config.subscription.assign(std::begin(progsrv::kSubscribedCodes),
                             std::end(progsrv::kSubscribedCodes));
  config.pacerTimeout = std::chrono::milliseconds(1000);
  config.connectedLine = u"Prog_Server Connection Available";
  config.disconnectedLine = u"Prog_Server Disconnected";
  config.errorPrefix = u"Prog_Server Connection-Error: ";
  return config;
}

TVyr4OvanoProgServer::TVyr4OvanoProgServer(MainForwarders& forwarders, HubServiceDeps deps)
    : HubHostService(Config(), std::move(deps)),
      forwarders_(forwarders),
      terminals_(std::make_unique<progsrv::ProgTerminals>()),
      keyFrame_(std::make_unique<canmsg40_stuct>()),
      refreshWatch_(tick()) {}

TVyr4OvanoProgServer::~TVyr4OvanoProgServer() {
  StopThread();
}

void TVyr4OvanoProgServer::OnTurn() {
  RefreshListedScreens();
  statistics().Set(0, static_cast<std::int32_t>(terminals_->framesReceived));
}

// Every configured controller's screen goes out about once a second, changed or not.
void TVyr4OvanoProgServer::RefreshListedScreens() {
  const std::uint32_t now = tick();
  // Unsigned subtraction keeps the interval right across a tick wrap: refreshWatch_ 0xFFFFFF00 and
  // now 0x000002F0 give 1008, so the refresh fires; exactly 1000 does not.
  if (now - refreshWatch_ <= kRefreshMs) return;
  refreshWatch_ = now;
  for (int cc = 0; cc < progsrv::kCCs; ++cc)
    if (props().CCwlist[static_cast<std::size_t>(cc)] != 0)
      terminals_->screens[static_cast<std::size_t>(cc)].changed = true;
}

// At most one key and one screen; only a screen counts as the item in flight. The key is the
// next connection's in turn, put into its controller's ring and taken from there at once.
bool TVyr4OvanoProgServer::SendNext() {
  if (const std::optional<progsrv::KeyPress> press = keys_.TakeNext())
    (void)progsrv::QueueKey(*terminals_, *press);  // the rings hold at most this key
  // With a key taken, only that key's CC screen can join it in this step; otherwise the first
  // changed screen from the rotating CC goes.
  const progsrv::SendChoice choice = progsrv::TakeNextSend(*terminals_);
  if (choice.key) SendKey(*choice.key);
  if (!choice.screen) return false;
  const progsrv::Screen& screen = terminals_->screens[*choice.screen];
  const TVyr4xOvConnect& hub = component();
  return SendFrame(hub.dataout(progsrv::ScreenText(screen, *choice.screen)) +
                   hub.dataout(progsrv::CursorText(screen, *choice.screen)));
}

void TVyr4OvanoProgServer::SendKey(progsrv::KeyPress press) {
  // Keys for CC 0 send no CAN frame; there only ':' is answered, with the CC list read through the
  // forwarders, and any other key is dropped without a trace.
  if (press.cc >= 1 && press.cc <= 254) {
    progsrv::BuildKeyFrame(*keyFrame_, press);
    (void)SendFrame(component().CANout(*keyFrame_));
  } else if (press.cc == 0 && press.key == progsrv::kCcListKey) {
    (void)SendFrame(component().dataout(
        progsrv::CcListText([this](int cc) { return forwarders_.GetCCListEntry(cc); })));
  }
}

void TVyr4OvanoProgServer::OnFrame(const vyr4csdatamsg& frame) {
  // The kind byte of a text is compared with kHostBit masked off, while a CAN frame must carry the
  // hub's CAN kind with kHostBit set; its payload is read from component().canmsg, not from
  // frame.data.
  if (frame.msgtype == hubmsg::kText && (frame.cltyp & ~kHostBit) == kKind) {
    HandleCommand(frame);
  } else if (frame.msgtype == hubmsg::kCan && frame.cltyp == (cltype::kHubCan | kHostBit)) {
    progsrv::HandleCanFrame(*terminals_, component().canmsg);
  }
}

void TVyr4OvanoProgServer::HandleCommand(const vyr4csdatamsg& frame) {
  const std::optional<progsrv::KeyPress> press = progsrv::ParseKeyPress(frame.data);
  if (!press) return;
  static constexpr FrameLineKind kKeyLines{0, "Change;ProgSrv", kOperatorLines};
  static constexpr FrameLineKind kDropLines{1, "Prog_Server key dropped"};
  // The key is queued before the log budget is asked, so a key whose line is suppressed still
  // reaches its controller; a dropped key is logged under its own kind.
  const bool queued = keys_.Push(frame.conid, *press);
  const FrameLineKind& kind = queued ? kKeyLines : kDropLines;
  if (!AllowFrameLine(kind, frame.conid)) return;
  // EndedAddress wins when it has a value; GetHubRemoteHost is called either way, since value_or
  // takes its argument already evaluated.
  const std::string address =
      EndedAddress(frame.conid).value_or(forwarders_.GetHubRemoteHost(frame.conid));
  const std::string key = "con=" + std::to_string(frame.conid) + ";addr=" + address + ";cc=" + std::to_string(press->cc) + ";key=" + std::to_string(press->key) + ";";
  if (queued) {
    Log(utf2uni("Change;ProgSrv;" + key));
  } else {
    Log(utf2uni(
        "Prog_Server key dropped: " + std::to_string(progsrv::KeyQueues::kKeysPerConnection) +
        " keys of the connection wait;" + key));
  }
}

}  // namespace vyr4
