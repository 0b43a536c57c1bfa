/*
 * Keeps a hub client connection to the local hub alive from Timer1 and decodes incoming frames in
 * Vyr4xOvConnectDataAvailable. Each frame is routed to connection-end tracking, to the settings
 * command hook or to HandleGetRequest. Replies to type-11 requests wait per connection in outbox_
 * until the SendMa tick sends them. ends_ follows the connection ends the hub reports against the
 * link's byte counts, and ConnectionEnded empties the slot of an ended connection. FollowEnds runs
 * before any frame is read or the outbox is sent, and when it fails the link is dropped.
 */
#include "server/core/settings/settings_link.h"

#include "lib/text/convert.h"

namespace vyr4 {

// Members are built in declaration order, not list order. hooks_ and Vyr4xOvConnect precede
// SettingsSrv and ends_, which use them.
SettingsHubLink::SettingsHubLink(plat::EventLoop& loop, SettingsLinkHooks hooks)
    : hooks_(std::move(hooks)),
      SettingsSrv(loop, Vyr4xOvConnect),
      Timer1(loop, kReconnectInterval, false),
      SendMa(loop, kOutboxInterval, true),
      ends_(hooks_.ends),
      ended_([this](int connection, const std::string&) { ConnectionEnded(connection); }) {
  SettingsSrv.setDisconnectOnError(true);
  SettingsSrv.socket().setTimeout(kConnectTimeout);
  Vyr4xOvConnect.OnConnectionAvailable = [this](TVyr4xOvConnect&) {
    hooks_.log(u"Ovano_Settings_Server Connection Available");
  };
  Vyr4xOvConnect.OnDisconnected = [this](TVyr4xOvConnect&) {
    // On a drop the end watch is detached and every queued reply is discarded, since a new link
    // may give the same connection numbers to other programs.
    ends_.Detach(ended_);
    outbox_.Clear();
    hooks_.log(u"Ovano_Settings_Server Disconnected");
  };
  Vyr4xOvConnect.OnError = [this](TVyr4xOvConnect& c) {
    hooks_.log(u"Ovano_Settings_Server Connection-Error: " + inttostr_def(c.LastError(), 0) + u" " +
               c.LastErrorText);
  };
  Vyr4xOvConnect.OnDataAvailable = [this](TVyr4xOvConnect&) { Vyr4xOvConnectDataAvailable(); };
  Timer1.setOnTimer([this] { Timer1Timer(); });
  SendMa.setOnTimer([this] { SendMaTimer(); });
}

void SettingsHubLink::StartSettingsLink() {
  Timer1Timer();
  Timer1.setEnabled(true);
}

void SettingsHubLink::StopSettingsLink() {
  Timer1.setEnabled(false);
}

void SettingsHubLink::Disconnect() {
  outbox_.Clear();
  SettingsSrv.disconnect();
}

void SettingsHubLink::Timer1Timer() {
  Timer1.setInterval(kReconnectInterval);
  // Only a fully disconnected socket starts a new attempt. One that is connecting or connected is
  // left alone until the next tick.
  if (SettingsSrv.socket().state() != plat::TcpClient::State::kDisconnected) return;
  const std::int32_t port = hooks_.live().vyr4port;
  // An out-of-range port skips this attempt. The next tick reads the live record again.
  if (port < 1 || port > 65535) return;
  Vyr4xOvConnect.ClTyp = kSettingsKind;
  Vyr4xOvConnect.ConID = 0;
  Vyr4xOvConnect.IsServer = true;
  SettingsSrv.connect("127.0.0.1", static_cast<std::uint16_t>(port));
}

void SettingsHubLink::SendText(const std::string& payload) {
  // ConID is reset here because HandleGetRequest leaves it set to the last requester.
  Vyr4xOvConnect.ConID = 0;
  SettingsSrv.send(Vyr4xOvConnect.dataout(payload));
}

void SettingsHubLink::SendMaTimer() {
  if (!FollowEnds()) return;
  outbox_.Drain([this](const std::string& frame) {
    // Drain clears a slot only when this returns true. Replies therefore stay queued until the
    // link is identified (state 3) and the socket takes the bytes.
    return Vyr4xOvConnect.Connected() == 3 && SettingsSrv.send(frame);
  });
}

void SettingsHubLink::HandleGetRequest(const vyr4csdatamsg& frame) {
  const std::optional<std::string> reply = AnswerGetRequest(frame.data, hooks_.live());
  if (!reply) return;
  // ConID is set before typeout so that the frame is addressed to the requesting connection.
  Vyr4xOvConnect.ConID = frame.conid;
  std::string bytes = Vyr4xOvConnect.typeout(hubmsg::kSettings, *reply);
  // An empty encoding is not queued, because an empty slot stands for "nothing to send".
  if (!bytes.empty()) outbox_.Put(frame.conid, std::move(bytes));
}

void SettingsHubLink::Vyr4xOvConnectDataAvailable() {
  vyr4csdatamsg frame;
  // The ends that come before a frame are passed on before it is handled.
  while (FollowEnds() && Vyr4xOvConnect.getdata(frame) != -1) {
    if (frame.msgtype == hubmsg::kIdentify) {
      // Before the link answers it.
      if (!ends_.Attach(frame.conid, SettingsSrv.socket().localPort(), ended_))
        hooks_.log(u"Ovano_Settings_Server follows no connection ends: the hub did not know its "
                   u"link");
    } else if (frame.msgtype == hubmsg::kText && frame.cltyp == kSettingsKind) {
      hooks_.settingsCommand(frame.data, frame.conid);
    } else if (frame.msgtype == hubmsg::kSettings) {
      HandleGetRequest(frame);
    }
  }
}

bool SettingsHubLink::FollowEnds() {
  if (ends_.Reach(Vyr4xOvConnect.takenbytes(), SettingsSrv.sentBytes(), ended_)) return true;
  // The next identification catches up.
  hooks_.log(u"Ovano_Settings_Server missed connection ends: link dropped");
  Disconnect();
  return false;
}

void SettingsHubLink::ConnectionEnded(int connection) {
  outbox_.Put(connection, {});  // an empty slot sends nothing
}

}  // namespace vyr4
