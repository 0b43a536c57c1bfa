// SettingsHubLink: the settings service's own link to the hub of its process, as the host of
// the settings kind (client type 14, sent as 142), to 127.0.0.1 on the live hub port.
//
// Reconnects every 5000 ms while started (each attempt waits at most 1 s). Text frames from
// settings clients (type 3 from kind 14) go to the command handler; type-11 requests of other
// programs are answered through the outbox, which an outbox tick drains every 50 ms while the
// link is identified. A connection's slot is emptied when the hub says, in the order of the
// link's byte stream, that the connection has ended (end_watch.h), and the whole outbox when
// the link drops, so that a reply never reaches a program that later gets the same number.
//
// Owns the socket, the hub client component, both timers and the outbox.
// Thread: the main loop's thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "lib/hubclient/hub_client_link.h"
#include "lib/hubclient/vyr4x_ovconnect.h"
#include "platform/loop/timer.h"
#include "server/core/hubends/end_watch.h"
#include "server/core/settings/ovano_properties.h"
#include "server/core/settings/settings_outbox.h"
#include "server/core/settings/settings_sender.h"

namespace vyr4 {

// What the link needs of the settings service.
struct SettingsLinkHooks {
  std::function<OvanoProperties()> live;  // the live record (a copy)
  // The payload of a settings client and its connection.
  std::function<void(const std::string&, int)> settingsCommand;
  std::function<void(const std::u16string&)> log;  // a line of the server's log
  ConnectionEndsPort* ends = nullptr;               // the hub of this process, or none
};

class SettingsHubLink : public SettingsSender {
 public:
  static constexpr std::uint8_t kSettingsKind = 14;
  static constexpr std::chrono::milliseconds kReconnectInterval{5000};
  static constexpr std::chrono::milliseconds kConnectTimeout{1000};
  static constexpr std::chrono::milliseconds kOutboxInterval{50};

  SettingsHubLink(plat::EventLoop& loop, SettingsLinkHooks hooks);

  SettingsHubLink(const SettingsHubLink&) = delete;
  SettingsHubLink& operator=(const SettingsHubLink&) = delete;

  // One connection attempt now, then one every 5000 ms.
  void StartSettingsLink();
  // No further attempts; an open link stays open.
  void StopSettingsLink();
  // Closes the link (the outbox is emptied with it).
  void Disconnect();

  int Connected() const override { return Vyr4xOvConnect.Connected(); }
  void SendText(const std::string& payload) override;

  // Timer events, public for the tests that drive them.
  void Timer1Timer();
  void SendMaTimer();

  // A type-11 request: its answer replaces the outbox slot of the requesting connection.
  void HandleGetRequest(const vyr4csdatamsg& frame);
  const SettingsOutbox& Outbox() const { return outbox_; }
  bool reconnecting() const { return Timer1.enabled(); }
  // See ConnectionEndWatch::EndedAddress.
  std::optional<std::string> EndedAddress(int connection) const {
    return ends_.EndedAddress(connection);
  }

 private:
  void Vyr4xOvConnectDataAvailable();
  // The connection ends the link has read up to; false (the link closed) when the hub lost some.
  bool FollowEnds();
  void ConnectionEnded(int connection);

  SettingsLinkHooks hooks_;
  TVyr4xOvConnect Vyr4xOvConnect;
  HubClientLink SettingsSrv;
  plat::Timer Timer1;
  plat::Timer SendMa;
  SettingsOutbox outbox_;
  ConnectionEndWatch ends_;
  ConnectionEndWatch::Ended ended_;
};

}  // namespace vyr4
