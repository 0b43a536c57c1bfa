/*
 * Connects AlarmEngine to a hub host service. BeforeTurn asks the main window, without holding the
 * service lock, for the gateway readings, the client list and the remote addresses, and stores
 * them under the lock. OnTurn loads the file, steps the check machine while the link is not
 * identified, and writes the left-out log lines. OnFrame passes client text commands and CAN
 * frames to the engine, and SendNext picks the next item to send. The engine calls back through
 * the AlarmPorts overrides, which read the cached gateway arrays and send through the hub
 * component.
 */
#include "server/services/alarm/alarm_manager.h"

#include "lib/text/convert.h"
#include "server/services/alarm/alarm_file.h"

namespace vyr4 {

HubServiceConfig TVyr4OvanoAlMaSrv::Config() {
  HubServiceConfig config;
  config.name = "AlMaSrv";
  config.clientType = kKind;
  config.reconnectPeriod = std::chrono::milliseconds(4600);
  config.connectTimeout = std::chrono::milliseconds(1000);
  config.socketOptions.keepAlive = true;
  config.socketOptions.keepAliveTime = std::chrono::milliseconds(2000);
  config.socketOptions.noDelay = true;
  config.subscription = std::string("\x08\x47\x9B", 3);  // CAN codes 8, 71, 155
  config.pacerTimeout = std::chrono::milliseconds(1000);
  config.connectedLine = u"AlMa_Server Connection Available";
  config.disconnectedLine = u"Kelvo-AlMa_Server Disconnected";
  config.errorPrefix = u"Kelvo-AlMa_Server Connection-Error: ";
  config.sendFailureLine = u"Kelvo-AlMa_Server Send-Error";
  return config;
}

TVyr4OvanoAlMaSrv::TVyr4OvanoAlMaSrv(MainForwarders& forwarders, MailQueue& mail,
                                     HubServiceDeps deps,
                                     std::function<void(const std::u16string&)> activity)
    : HubHostService(Config(), std::move(deps)),
      forwarders_(forwarders),
      mail_(mail),
      activity_(std::move(activity)),
      engine_(*this, clock()) {}

TVyr4OvanoAlMaSrv::~TVyr4OvanoAlMaSrv() {
  // The service thread is stopped first. Only then is the mail queue told to forget this service's
  // loop.
  StopThread();
  mail_.ForgetCaller(loop());
}

bool TVyr4OvanoAlMaSrv::TakePopupList(std::string& list) {
  auto guard = lockService();
  return engine_.TakePopupList(list);
}

std::string TVyr4OvanoAlMaSrv::GetPopupIndex(const std::string& clientId) {
  auto guard = lockService();
  return engine_.GetPopupIndex(clientId);
}

bool TVyr4OvanoAlMaSrv::TakePopupDefinitionsChanged() {
  auto guard = lockService();
  return engine_.TakePopupDefinitionsChanged();
}

std::int32_t TVyr4OvanoAlMaSrv::OnInit(const OvanoProperties& props) {
  engine_.Reset(props.CustomerDir + alarm::kAlarmFileName);
  return 0;
}

void TVyr4OvanoAlMaSrv::BeforeTurn() {
  ReadGateway();
  FetchClientList();
  WriteChangeLines();
}

void TVyr4OvanoAlMaSrv::ReadGateway() {
  const std::uint32_t now = tick();
  // Unsigned subtraction keeps the 100 ms spacing correct across a tick wrap-around. The first
  // call always reads, because no time has been stored yet.
  if (lastGatewayReading_ && now - *lastGatewayReading_ < kGatewayReadingMs) return;
  {
    auto guard = lockService();
    // Without a link-test alarm nothing is read and the time is not stored, so the check runs
    // again on the next turn.
    if (!engine_.UsesLinkTest()) return;
  }
  lastGatewayReading_ = now;
  std::array<std::uint8_t, alarm::kZoneCount> cc{};
  std::array<std::int32_t, alarm::kZoneCount> rate0{};
  std::array<std::int32_t, alarm::kZoneCount> rate1{};
  std::array<bool, alarm::kZoneCount> read{};
  for (int zone = 0; zone < alarm::kZoneCount; ++zone) {
    const std::uint8_t c = forwarders_.GetCCOfNode(zone);
    cc[static_cast<std::size_t>(zone)] = c;
    // `read` makes each controller's two frame rates be fetched once, even when it serves many
    // zones. Zones without a controller (0) are skipped.
    if (c == 0 || read[c]) continue;
    read[c] = true;
    rate0[c] = forwarders_.GetFrameRate(c, 0);
    rate1[c] = forwarders_.GetFrameRate(c, 1);
  }
  // All three arrays are replaced under one lock, so linkDown never mixes two readings.
  auto guard = lockService();
  ccOfZone_ = cc;
  rate0_ = rate0;
  rate1_ = rate1;
}

void TVyr4OvanoAlMaSrv::FetchClientList() {
  {
    auto guard = lockService();
    // The list is fetched only when the engine has asked for it and no earlier list is still
    // waiting. The main-window call itself runs outside the lock.
    if (!engine_.clientListRequested() || clientList_) return;
  }
  std::string list = forwarders_.GetClientList();
  auto guard = lockService();
  clientList_ = std::move(list);
}

void TVyr4OvanoAlMaSrv::WriteChangeLines() {
  std::vector<Change> changes;
  {
    auto guard = lockService();
    // Swapping takes every pending change at once, so the address lookups and log writes happen
    // without the lock.
    changes.swap(changes_);
  }
  for (const Change& c : changes) {
    // An ended connection uses the address captured when it ended; a live one asks the hub for its
    // current remote host.
    const std::string address = c.address ? *c.address : forwarders_.GetHubRemoteHost(c.connection);
    HubHostService::Log(utf2uni("Change;AlMaSrv;con=" + std::to_string(c.connection) +
                                ";addr=" + address + ";" + c.command + ";"));
  }
}

// A change line still waiting names the ended connection's address, not its successor's.
void TVyr4OvanoAlMaSrv::OnConnectionEnded(int connection, const std::string& address) {
  for (Change& c : changes_) {
    // Only the first ending fills in the address; a later connection with the same number cannot
    // overwrite it.
    if (c.connection == connection && !c.address) c.address = address;
  }
}

void TVyr4OvanoAlMaSrv::OnTurn() {
  // Written every turn: the status display reads and clears the slot every second.
  statistics().Set(kMailFailuresSlot, saturateI32(mailFailures_));
  engine_.LoadIfNeeded();
  // While unidentified, SendCan returns false, so the check machine advances but its queries are
  // dropped.
  if (!identified()) engine_.CheckAlarms(false);
  engine_.WriteLeftOutLines();
}

bool TVyr4OvanoAlMaSrv::SendNext() {
  if (engine_.clientListRequested()) {
    // Nothing is sent this step; FetchClientList supplies the list in the next BeforeTurn.
    if (!clientList_) return false;  // asked for before the next turn
    const bool sent = engine_.SendClientIdList(*clientList_);
    // A list that failed to send is kept and offered again at the next step.
    if (sent) clientList_.reset();
    return sent;
  }
  return engine_.SendNextItem();
}

void TVyr4OvanoAlMaSrv::OnFrame(const vyr4csdatamsg& frame) {
  // Text frames are taken only from clients of kind 25, with the host bit masked off. A change is
  // logged only when the command made one and the line budget for that connection allows it.
  if (frame.msgtype == hubmsg::kText && (frame.cltyp & ~kHostBit) == kKind) {
    static constexpr FrameLineKind kChangeLines{0, "Change;AlMaSrv"};
    auto change = engine_.HandleCommand(frame.data);
    if (change && AllowFrameLine(kChangeLines, frame.conid))
      changes_.push_back(Change{frame.conid, std::move(change->command), EndedAddress(frame.conid)});
  } else if (frame.msgtype == hubmsg::kCan && frame.cltyp == (cltype::kHubCan | kHostBit)) {
    // CAN frames count only when they come from the hub's CAN type with the host bit set. Their
    // content is read from the component's `canmsg`.
    engine_.HandleCanFrame(component().canmsg);
  }
}

void TVyr4OvanoAlMaSrv::Tell(const std::u16string& line) {
  Log(line);
  forwarders_.ShowMemoLine(line);
}

bool TVyr4OvanoAlMaSrv::SendCan(const canmsg40_stuct& frame) {
  // Frames are refused while the link is not identified.
  return identified() && SendFrame(component().CANout(frame));
}

bool TVyr4OvanoAlMaSrv::SendText(const std::string& text) {
  return SendFrame(component().dataout(text));
}

void TVyr4OvanoAlMaSrv::Activity(const std::u16string& line) {
  if (activity_) {
    activity_(line);
  } else {
    // Without an activity callback, lines go to the "Kelvo4_Activity" log file.
    component().logfile(u"Kelvo4_Activity", line);
  }
}

bool TVyr4OvanoAlMaSrv::QueueMail(QueuedMail mail, std::function<void(bool sent)> done) {
  // The recipient is copied before `mail` is moved, so the failure line can still name it.
  std::u16string recipient = mail.recipient;
  return mail_.QueueMail(std::move(mail), loop(),
                         [this, recipient = std::move(recipient),
                          done = std::move(done)](const plat::SendResult& result) {
                           // The result arrives on the service loop, but the lock is still taken
                           // because MailFailed and `done` touch locked state.
                           auto guard = lockService();
                           if (!result.sent) MailFailed(recipient, result);
                           done(result.sent);
                         });
}

void TVyr4OvanoAlMaSrv::MailFailed(const std::u16string& recipient,
                                   const plat::SendResult& result) {
  ++mailFailures_;
  // The slot is updated at once, not only at the next turn.
  statistics().Set(kMailFailuresSlot, saturateI32(mailFailures_));
  Log(u"AlMa_Server alarm mail to " + recipient + u" not sent, mail server " +
      utf2uni(result.server) + u": " + utf2uni(result.error));
}

}  // namespace vyr4
