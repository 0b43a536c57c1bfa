/*
 * Connects the shift-lead configuration and the reply slots to a hub host service. OnInit points
 * file_ into the customer folder and loads it, OnTurn expires a silent upload, and OnFrame hands
 * each text frame of this kind to HandleSlcCommand and acts on the outcome. SendNext sends the
 * next waiting reply, framed for its connection. When a connection ends, its reply and its upload
 * are cleared together. Upload results reach the log and the memo only when they switch between
 * failure and success.
 */
#include "server/services/shiftlead/slc_service.h"

#include "lib/text/convert.h"
#include "server/services/shiftlead/slc_command.h"

namespace vyr4 {

HubServiceConfig TVyr4OvanoSLCSrv::Config() {
  HubServiceConfig config;
  config.name = "SLCSrv";
  config.clientType = kKind;
  config.reconnectPeriod = std::chrono::milliseconds(4400);
  config.connectTimeout = std::chrono::milliseconds(1000);
  config.socketOptions.keepAlive = true;
  config.socketOptions.keepAliveTime = std::chrono::milliseconds(2000);
  config.socketOptions.noDelay = true;
  config.socketOptions.receiveBuffer = kClientServiceReceiveBuffer;
  config.subscription = std::string(1, static_cast<char>(kSubscribedCode));
  config.pacerTimeout = std::chrono::milliseconds(1000);
  config.connectedLine = u"SLC_Server Connection Available";
  config.disconnectedLine = u"SLC_Server Disconnected";
  config.errorPrefix = u"SLC_Server Connection-Error: ";
  return config;
}

TVyr4OvanoSLCSrv::TVyr4OvanoSLCSrv(MainForwarders& forwarders, HubServiceDeps deps)
    : HubHostService(Config(), std::move(deps)), forwarders_(forwarders) {}

TVyr4OvanoSLCSrv::~TVyr4OvanoSLCSrv() {
  // The thread is stopped in the destructor body, which runs before config_, replies_ and file_
  // are destroyed.
  StopThread();
}

std::int32_t TVyr4OvanoSLCSrv::OnInit(const OvanoProperties& props) {
  // Without a customer folder there is no file (never one in the current folder).
  file_.clear();
  // file_ is cleared first so no path from an earlier Init survives. An empty path makes both Load
  // and ReplaceKeepingBackup return false.
  if (props.CustomerDir.empty()) return 0;
  file_ = std::filesystem::path(uni2utf(props.CustomerDir)) / kShiftLeadConfigFile;
  (void)config_.Load(file_);  // what was served stays served when the file is unusable
  return 0;
}

void TVyr4OvanoSLCSrv::OnTurn() {
  config_.ExpireUpload(tick());
}

bool TVyr4OvanoSLCSrv::SendNext() {
  auto reply = replies_.TakeNext();
  if (!reply) return false;
  TVyr4xOvConnect& hub = component();
  // ConID is set only around dataout so the frame is addressed to the reply's connection, and it
  // is then put back to 0.
  hub.ConID = reply->first;
  const std::string frame = hub.dataout(reply->second);
  hub.ConID = 0;
  return SendFrame(frame);
}

void TVyr4OvanoSLCSrv::OnFrame(const vyr4csdatamsg& frame) {
  // Only text frames are handled, and only those whose client type equals this kind once kHostBit
  // is masked off.
  if (frame.msgtype != hubmsg::kText || (frame.cltyp & ~kHostBit) != kKind) return;
  switch (HandleSlcCommand(config_, replies_, frame.conid, frame.data, file_, tick())) {
    case SlcOutcome::kRefresh:
      forwarders_.QueueDevStateRequest(frame.data);
      break;
    case SlcOutcome::kUploadWritten:
      LogWrittenUpload(frame.conid);
      TellUploadResult(true);
      break;
    case SlcOutcome::kUploadFailed:
      TellUploadResult(false);
      break;
    case SlcOutcome::kNone:
      break;
  }
}

// Its waiting reply and its upload end with the connection.
void TVyr4OvanoSLCSrv::OnConnectionEnded(int connection, const std::string&) {
  // The range is checked before narrowing to uint16, so values such as -1 or 1000 are ignored
  // rather than wrapped.
  if (connection < 0 || connection >= SlcReplies::kConnections) return;
  const auto conid = static_cast<std::uint16_t>(connection);
  replies_.Forget(conid);
  config_.EndedConnection(conid);
}

void TVyr4OvanoSLCSrv::TellUploadResult(bool written) {
  // Nothing is told when the state does not change: a write while no failure was told, or a
  // failure while one was. For the sequence fail, fail, write, the first failure and the write are
  // told.
  if (written == !writeFailureTold_) return;
  writeFailureTold_ = !written;
  const std::u16string line =
      written ? u"SLC_Srv shift-lead configuration saved again"
              : u"SLC_Srv shift-lead configuration could not be saved: " + utf2uni(file_.string()) +
                    u"; the upload waits for the client to send its end again";
  Log(line);
  forwarders_.ShowMemoLine(line);
}

void TVyr4OvanoSLCSrv::LogWrittenUpload(std::uint16_t conid) {
  static constexpr FrameLineKind kUploadLines{0, "Change;SLCSrv"};
  // Lines beyond what AllowFrameLine permits for this connection are dropped.
  if (!AllowFrameLine(kUploadLines, conid)) return;
  // The address comes from EndedAddress when it has one, otherwise from the hub's remote host for
  // the connection.
  const std::string address = EndedAddress(conid).value_or(forwarders_.GetHubRemoteHost(conid));
  // Size and checksum are read after EndUpload moved the upload into the served bytes, so they
  // describe the file just written.
  Log(utf2uni("Change;SLCSrv;con=" + std::to_string(conid) + ";addr=" + address +
              ";size=" + std::to_string(config_.size()) +
              ";crc=" + std::to_string(config_.checksum()) + ";"));
}

}  // namespace vyr4
