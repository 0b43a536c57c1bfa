/*
 * Runs the operator-client service on the hub. A timed step refreshes the node states, sends
 * changed zone lists and saves the FCC screens and the registry. A send machine then hands the
 * pacer one item per call: refresh lines first, then zone lists, the popup index, the popup list,
 * event displays and FCC batches. Received frames split into client commands, status commands and
 * CAN frames. Client commands feed the registry, popup requests, subscriptions and control frames,
 * while CAN frames feed node status and the FCC screens. These paths share the node table, the due
 * flags and the per-connection request array.
 */
#include "server/services/vyrserver/vyr_server.h"

#include "lib/text/convert.h"

namespace vyr4 {

using vyrsrv::VyrCommand;

// The reconnect period equals the step period. The subscription lists the two CAN commands that
// HandleCanFrame reads: status and FCC text.
HubServiceConfig TVyr4OvanoVyrServer::Config() {
  HubServiceConfig config;
  config.name = "VyrServer";
  config.clientType = kKind;
  config.reconnectPeriod = std::chrono::milliseconds(kStepMs);
  config.connectTimeout = std::chrono::milliseconds(1000);
  config.socketOptions.keepAlive = true;
  config.socketOptions.keepAliveTime = std::chrono::milliseconds(2000);
  config.socketOptions.noDelay = true;
  config.socketOptions.receiveBuffer = kClientServiceReceiveBuffer;
  config.subscription = {static_cast<char>(vyrsrv::kCmdStatus),
                         static_cast<char>(vyrsrv::kCmdFccText)};
  // An item without "sendok" is released once 1001 ms have passed.
  config.pacerTimeout = std::chrono::milliseconds(1000);
  config.connectedLine = u"Kelvo_Server Connection Available";
  config.disconnectedLine = u"Kelvo_Server Disconnected";
  config.errorPrefix = u"Kelvo_Server Connection-Error: ";
  config.sendFailureLine = u"Kelvo_Server send failure";
  return config;
}

// fcc_ writes to the named log "FCC-Display", and the registry writes both to the service log and
// to the main window's memo. stepWatch_ starts at the current tick, so the first step comes one
// step period after construction.
TVyr4OvanoVyrServer::TVyr4OvanoVyrServer(MainForwarders& forwarders, HubServiceDeps deps,
                                         NamedLog namedLog)
    : HubHostService(Config(), std::move(deps)),
      forwarders_(forwarders),
      namedLog_(std::move(namedLog)),
      fcc_(std::make_unique<vyrsrv::FccScreens>(
          [this](const std::string& line) { LogNamed(u"FCC-Display", line); })),
      events_(clock()),
      registry_([this](const std::string& line) { Log(utf2uni(line)); },
                [this](const std::string& line) { forwarders_.ShowMemoLine(utf2uni(line)); }),
      frame_(std::make_unique<canmsg40_stuct>()),
      stepWatch_(tick()) {}

TVyr4OvanoVyrServer::~TVyr4OvanoVyrServer() {
  StopThread();
}

// The caller gets a copy, so it holds no lock once this returns.
std::string TVyr4OvanoVyrServer::GetClientList() {
  std::lock_guard guard(clientListMutex_);
  return clientList_;
}

// Rebuilt from the registry after a load, and after each registration or release that changed it.
void TVyr4OvanoVyrServer::PublishClientList() {
  std::lock_guard guard(clientListMutex_);
  clientList_ = registry_.text();
}

void TVyr4OvanoVyrServer::LogNamed(const std::u16string& log, const std::string& line) {
  if (namedLog_) {
    namedLog_(log, utf2uni(line));
  } else {
    component().logfile(log, utf2uni(line));
  }
}

// Unload comes before Load so that a repeated Init starts from an empty registry. The slash lets
// the parts append file names: "/data" becomes "/data/". The zone lists are due, so the first send
// pass publishes them.
std::int32_t TVyr4OvanoVyrServer::OnInit(const OvanoProperties& props) {
  registry_.Unload();
  std::string dir = uni2utf(props.CustomerDir);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const double now = clock().now();
  fcc_->Init(dir, props.CCwlist, now);
  events_.Init(dir);
  registry_.Load(dir);
  PublishClientList();
  popupListResend_ = false;
  zoneListsDue_ = true;
  return 0;
}

void TVyr4OvanoVyrServer::OnTurn() {
  const std::uint32_t now = tick();
  // Unsigned subtraction stays correct when tick() wraps: with stepWatch_ 0xFFFFFF00 and now
  // 0x00000A00 the difference is 2816, above 2500, so a step runs. A step needs strictly more than
  // kStepMs.
  if (now - stepWatch_ <= kStepMs) return;
  stepWatch_ = now;
  Step();
}

void TVyr4OvanoVyrServer::Step() {
  SendZoneLists(false);
  UpdateNodeStates();
  fcc_->Save();
  registry_.Save();
  // With a 2.5 s step and kTrimEvery 12, the trim runs about every 30 s.
  if (++stepsSinceTrim_ >= kTrimEvery) {
    stepsSinceTrim_ = 0;
    TrimFccScreens();
  }
}

// --- the send machine: one item per call, in this order ---

bool TVyr4OvanoVyrServer::SendNext() {
  // Each call moves the refresh cursor; only a call that yields a line spends this turn on it.
  if (auto line = nodes_.NextRefresh(forwarders_)) return SendText(0, *line);
  if (zoneListsDue_) {
    // The flag is cleared before the send, so a failed send is not retried by this flag. Only a
    // later change found by the step, or a new request, sends the lists again.
    zoneListsDue_ = false;
    SendZoneLists(true);
    return false;
  }
  if (SendPopupIndex()) return true;
  // The summary flag is cleared only after SendPopupIndex found no flagged connection. It stays
  // set while any request waits.
  popupIndexRequested_[0] = false;
  if (SendPopupList()) return true;
  const double now = clock().now();
  // An event display or FCC batch goes to the connection that comes with its text.
  if (auto display = events_.NextDisplay(now)) return SendText(display->first, display->second);
  if (auto batch = fcc_->NextBatch(now)) return SendText(batch->first, batch->second);
  return false;
}

bool TVyr4OvanoVyrServer::SendText(int connection, const std::string& text) {
  // An oversized text is never sent and counts as a failure, so callers that keep a flag on
  // failure keep it.
  if (text.size() > kHubMaxPayload) return false;
  TVyr4xOvConnect& hub = component();
  // ConID addresses the frames that dataout builds. It goes back to 0 at once, so the shared
  // component is left addressing connection 0.
  hub.ConID = static_cast<std::uint16_t>(connection);
  const std::string frames = hub.dataout(text);
  hub.ConID = 0;
  return SendFrame(frames);
}

void TVyr4OvanoVyrServer::SendZoneLists(bool forced) {
  const vyrsrv::NodeTable::ZoneLists lists = nodes_.BuildZoneLists(forwarders_, forced);
  if (!lists.send) return;
  // The master list goes only when the zone list went, so it never arrives alone.
  if (SendText(0, lists.zones)) (void)SendText(0, lists.masters);
}

void TVyr4OvanoVyrServer::UpdateNodeStates() {
  if (const auto rate = nodes_.UpdateNodeStates(forwarders_)) forwarders_.ShowFrameRate(*rate);
}

void TVyr4OvanoVyrServer::TrimFccScreens() {
  // Nothing is sent when no screen was trimmed. Otherwise each connection in Subscribers gets one
  // notice per trimmed screen: 2 screens and 3 subscribers give 6 texts.
  const std::vector<int> trimmed = fcc_->Trim();
  if (trimmed.empty()) return;
  const std::vector<int> subscribers = fcc_->Subscribers();
  for (const int screen : trimmed) {
    const std::string notice = "FCCdisp=" + std::to_string(screen) + ";Reduce=1000;";
    for (const int connection : subscribers) (void)SendText(connection, notice);
  }
}

bool TVyr4OvanoVyrServer::SendPopupIndex() {
  // A change in the popup definitions is announced to every client before any index is served, and
  // it takes this turn.
  if (forwarders_.TakePopupDefinitionsChanged()) {
    (void)SendText(0, "PopupNewIDidx=1");
    return true;
  }
  if (!popupIndexRequested_[0]) return false;
  // Round robin: a low connection number asking again and again does not starve the others.
  const std::size_t connections = popupIndexRequested_.size() - 1;
  for (std::size_t i = 1; i <= connections; ++i) {
    const std::size_t c = (popupIndexServed_ + i - 1) % connections + 1;
    if (!popupIndexRequested_[c]) continue;
    popupIndexRequested_[c] = false;
    popupIndexServed_ = c;
    (void)SendText(static_cast<int>(c),
                   forwarders_.GetPopupIndex(registry_.id(static_cast<int>(c))));
    return true;
  }
  return false;
}

bool TVyr4OvanoVyrServer::SendPopupList() {
  std::string list;
  const bool changed = forwarders_.TakePopupList(list);
  // An unchanged list still goes out after RequestPopupIndex has set popupListResend_.
  if (!changed && !popupListResend_) return false;
  // The text goes as the alarm manager made it, an empty one too; a send that failed leaves
  // the resend flag as it was.
  if (!SendText(0, list)) return false;
  popupListResend_ = false;
  return true;
}

// --- received frames ---

void TVyr4OvanoVyrServer::OnFrame(const vyr4csdatamsg& frame) {
  // Texts count as commands only from operator clients (kind 1 with the host bit masked off). CAN
  // frames count only from the hub's CAN kind with the host bit set. Status commands are taken
  // from any sender.
  switch (frame.msgtype) {
    case hubmsg::kText:
      if ((frame.cltyp & ~kHostBit) == kKind) HandleCommand(frame);
      break;
    case hubmsg::kStatusCommand:
      HandleStatusCommand(frame);
      break;
    case hubmsg::kCan:
      if (frame.cltyp == (cltype::kHubCan | kHostBit)) HandleCanFrame(frame);
      break;
    default:
      break;
  }
}

// What an operator client subscribed to or asked for, and its registration, end with it.
void TVyr4OvanoVyrServer::OnConnectionEnded(int connection, const std::string&) {
  // Connections outside 0..999 have no slot in the per-connection tables.
  if (connection < 0 || connection >= VyrCommand::kConnections) return;
  fcc_->Forget(connection);
  events_.Forget(connection);
  popupIndexRequested_[static_cast<std::size_t>(connection)] = false;
  // The published list changes only when the registry held this connection.
  if (registry_.Release(connection)) PublishClientList();
}

void TVyr4OvanoVyrServer::HandleCommand(const vyr4csdatamsg& frame) {
  const VyrCommand command = VyrCommand::Parse(frame);
  // Texts without a client-id pair, or from a connection beyond the request array, are dropped.
  if (command.key != "ClID" || command.connection >= VyrCommand::kConnections) return;
  const int con = command.connection;
  const double now = clock().now();
  // A new client gets its node states and zone lists refreshed and asks for its popup index and
  // list. All of them wait in the send machine.
  if (command.name == "user") {
    UpdateNodeStates();
    zoneListsDue_ = true;
    RegisterClient(command.value0, con);
    RequestPopupIndex(con);
  } else if (command.name == "getpopupIDidx") {
    RequestPopupIndex(con);
  } else if (command.name == "stopzone") {
    // After a client's stop, the node states and zone lists are refreshed so every client sees the
    // result.
    SendStopZone(command);
    UpdateNodeStates();
    zoneListsDue_ = true;
  } else if (command.name == "fccscreen") {
    // Pair 1 gives the screen (0 when unreadable) and pair 2 the line count (kDefaultLines when
    // unreadable).
    fcc_->Subscribe(con, command.ByteValue(1, 0),
                    command.IntValue(2, vyrsrv::FccScreens::kDefaultLines), now);
  } else if (command.name == "EvDisplay") {
    events_.Subscribe(con, command.ByteValue(1, 0), command.IntValue(2, 1000), now);
  }
}

void TVyr4OvanoVyrServer::HandleStatusCommand(const vyr4csdatamsg& frame) {
  const VyrCommand command = VyrCommand::Parse(frame);
  // Only a sender with "STScmd" set to "1" is served. Unlike a client's stopzone, no node update
  // or zone list follows.
  if (command.key != "STScmd" || command.value0 != "1") return;
  if (command.name == "stopzone") {
    SendStopZone(command);
  } else if (command.name == "sendpurge") {
    SendPurge(command);
  } else if (command.name == "sendreset") {
    SendReset(command);
  }
}

void TVyr4OvanoVyrServer::RequestPopupIndex(int connection) {
  // Asking for the index also marks the popup list for resending. Entry 0 tells SendPopupIndex
  // that a scan is needed.
  popupListResend_ = true;
  popupIndexRequested_[connection] = true;
  popupIndexRequested_[0] = true;
}

void TVyr4OvanoVyrServer::RegisterClient(const std::string& id, int connection) {
  if (!vyrsrv::ClientRegistry::IsValidId(id)) return;
  // An address that EndedAddress remembers for this connection number takes precedence over the
  // hub's current remote host.
  const std::string address =
      EndedAddress(connection).value_or(forwarders_.GetHubRemoteHost(connection));
  if (registry_.Register(id, connection, address)) {
    PublishClientList();
  }
}

void TVyr4OvanoVyrServer::SendStopZone(const VyrCommand& command) {
  const std::uint8_t node = command.ByteValue(1, 0);
  // An unreadable mode defaults to -1, and the byte cast turns it into 255.
  const std::uint8_t mode = command.ByteValue(2, -1);
  SendControlFrames(vyrsrv::StopZoneFrames(command.length, node, mode, nodes_.ccOfNode(node)),
                    command.connection,
                    "stopzone=" + std::to_string(node) + ";mode=" + std::to_string(mode) + ";");
}

void TVyr4OvanoVyrServer::SendPurge(const VyrCommand& command) {
  const std::uint16_t value = command.WordValue(1, 0);
  // The high byte of the 16-bit value names the node: 0x0A03 gives node 10, whose CC and status go
  // with the whole value.
  const auto node = static_cast<std::uint8_t>(value >> 8);
  SendControlFrames(vyrsrv::PurgeFrames(value, nodes_.ccOfNode(node), nodes_.status(node)),
                    command.connection, "sendpurge=" + std::to_string(value) + ";");
}

void TVyr4OvanoVyrServer::SendReset(const VyrCommand& command) {
  const std::uint16_t value = command.WordValue(1, 0);
  // As in SendPurge, the node is the high byte of the value.
  const auto node = static_cast<std::uint8_t>(value >> 8);
  SendControlFrames(vyrsrv::ResetFrames(value, nodes_.ccOfNode(node), nodes_.status(node)),
                    command.connection, "sendreset=" + std::to_string(value) + ";");
}

// Every command that sends frames leaves one line in the log: who sent it and what it did.
void TVyr4OvanoVyrServer::SendControlFrames(const std::vector<vyrsrv::ControlFrame>& frames,
                                            int connection, const std::string& what) {
  // Nothing is sent or logged for an empty list, or while identified() is false.
  if (frames.empty() || !identified()) return;
  for (const vyrsrv::ControlFrame& f : frames) {
    // The frame is zeroed before each copy, so no byte of the previous frame remains.
    frame_->b.fill(0);
    f.CopyTo(*frame_);
    // The first failed send stops the remaining frames, and no log line is written.
    if (!SendFrame(component().CANout(*frame_))) return;
  }
  static constexpr FrameLineKind kCommandLines{0, "Change;VyrSrv", kOperatorLines};
  // AllowFrameLine may hold the log line back for this connection; the frames have gone either
  // way.
  if (!AllowFrameLine(kCommandLines, connection)) return;
  const std::string address =
      EndedAddress(connection).value_or(forwarders_.GetHubRemoteHost(connection));
  Log(utf2uni("Change;VyrSrv;con=" + std::to_string(connection) + ";addr=" + address + ";" +
              what));
}

void TVyr4OvanoVyrServer::HandleCanFrame(const vyr4csdatamsg& frame) {
  TVyr4xOvConnect& hub = component();
  if (!hub.csmsg2CAN(frame)) return;
  const canmsg40_stuct& can = hub.canmsg;
  // Bytes past what arrived are not data.
  std::size_t received = std::min<std::size_t>(frame.datalen, frame.data.size());
  if (received > canframe::kOffsetKind &&
      static_cast<std::uint8_t>(frame.data[canframe::kOffsetKind]) == canframe::kKindExtra) {
    // For kKindExtra, two fewer received bytes count.
    received -= 2;
  }
  // The usable length is the smaller of the frame's length field and the bytes that arrived.
  const std::size_t length = std::min<std::size_t>(can.length(), received);
  const std::uint8_t* b = can.b.data();
  const std::size_t data = canframe::kOffsetData;
  if (can.command() == vyrsrv::kCmdStatus && length >= vyrsrv::kMinStatusFrame) {
    // The four data bytes are little-endian: 01 02 03 04 give 0x04030201. The top byte is widened
    // first so that values of 0x80 and above do not shift into an int's sign bit.
    const std::uint32_t status = b[data] | (b[data + 1] << 8) | (b[data + 2] << 16) |
                                 (static_cast<std::uint32_t>(b[data + 3]) << 24);
    nodes_.SetStatus(static_cast<std::uint8_t>(can.addr1() >> 8), status);
  } else if (can.command() == vyrsrv::kCmdFccText && length >= vyrsrv::kMinFccFrame) {
    std::string text;
    // The first two data bytes go to Append as they are. The rest, up to length, form the text
    // with zero bytes dropped.
    for (std::size_t i = data + 2; i < length; ++i) {
      if (b[i] != 0) text += static_cast<char>(b[i]);
    }
    fcc_->Append(can.controller(), b[data], b[data + 1], text, can.rxtime(), clock().now());
  }
}

}  // namespace vyr4
