// TVyr4OvanoVyrServer: the operator-client service. The host of kind 1 on the hub of its
// process (sender byte 129): every text of an operator client reaches it, and what it sends to
// connection 0 reaches every operator client. It publishes the zone lists and one "refresh="
// line per node (node_table.h), turns the clients' stop-zone, purge and reset commands into
// CAN frames (control_frames.h), mirrors the controllers' FCC screens (fcc_screens.h), serves
// the event display (event_display.h), registers the clients (client_registry.h) and relays
// the alarm manager's popups. One item is in flight at a time (the base's pacer, 1001 ms).
//
// Every 2.5 s on its own stopwatch: the zone lists when they changed, the node update, the FCC
// save, every twelfth time the FCC trim. The link is the base's (reconnect every 2.5 s).
//
// Locks: the base's service lock is held by every hook; the main window's forwarders (the
// gateway, the hub, the alarm manager) are called under it. `GetClientList`, which the alarm
// manager calls from its thread, takes only the small lock of the list copy, under which
// nothing else is called, so no two locks are ever taken in opposite orders.
// Thread: `Init`, `GetClientList` and the life cycle from any thread the main window uses;
// everything else on the service thread (or a test's thread that never started it).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "server/core/hubservice/hub_host_service.h"
#include "server/core/main/main_forwarders.h"
#include "server/services/vyrserver/client_registry.h"
#include "server/services/vyrserver/control_frames.h"
#include "server/services/vyrserver/event_display.h"
#include "server/services/vyrserver/fcc_screens.h"
#include "server/services/vyrserver/node_table.h"
#include "server/services/vyrserver/vyr_command.h"

namespace vyr4 {

class TVyr4OvanoVyrServer final : public HubHostService, public VyrService {
 public:
  static constexpr std::uint8_t kKind = 1;
  static constexpr std::uint32_t kStepMs = 2500;
  static constexpr int kTrimEvery = 12;
  static HubServiceConfig Config();

  // A line for a log other than `Kelvo4_Ovano` ("FCC-Display"); the component's log files
  // when empty.
  using NamedLog = std::function<void(const std::u16string& log, const std::u16string& line)>;

  TVyr4OvanoVyrServer(MainForwarders& forwarders, HubServiceDeps deps, NamedLog namedLog = {});
  ~TVyr4OvanoVyrServer() override;

  std::int32_t Init() override { return HubHostService::Init(); }
  // Any thread: a copy of the client list text.
  std::string GetClientList() override;

  // For tests, on the service thread or with the thread not started.
  const vyrsrv::NodeTable& nodes() const { return nodes_; }
  const vyrsrv::FccScreens& fcc() const { return *fcc_; }
  vyrsrv::EventDisplay& events() { return events_; }
  const vyrsrv::ClientRegistry& registry() const { return registry_; }

 protected:
  std::int32_t OnInit(const OvanoProperties& props) override;
  void OnTurn() override;
  bool SendNext() override;
  void OnFrame(const vyr4csdatamsg& frame) override;
  void OnConnectionEnded(int connection, const std::string& address) override;

 private:
  void Step();
  void HandleCommand(const vyr4csdatamsg& frame);
  void HandleStatusCommand(const vyr4csdatamsg& frame);
  void HandleCanFrame(const vyr4csdatamsg& frame);
  void UpdateNodeStates();
  void SendZoneLists(bool forced);
  void SendStopZone(const vyrsrv::VyrCommand& command);
  void SendPurge(const vyrsrv::VyrCommand& command);
  void SendReset(const vyrsrv::VyrCommand& command);
  void SendControlFrames(const std::vector<vyrsrv::ControlFrame>& frames, int connection,
                         const std::string& what);
  void RegisterClient(const std::string& id, int connection);
  void RequestPopupIndex(int connection);
  void TrimFccScreens();
  bool SendPopupIndex();
  bool SendPopupList();
  // Sends a text to a connection (0 every operator client); false when it did not go.
  bool SendText(int connection, const std::string& text);
  void PublishClientList();
  void LogNamed(const std::u16string& log, const std::string& line);

  MainForwarders& forwarders_;
  NamedLog namedLog_;
  vyrsrv::NodeTable nodes_;
  std::unique_ptr<vyrsrv::FccScreens> fcc_;
  vyrsrv::EventDisplay events_;
  vyrsrv::ClientRegistry registry_;
  std::unique_ptr<canmsg40_stuct> frame_;  // the CAN frame being sent

  std::uint32_t stepWatch_ = 0;
  int stepsSinceTrim_ = 0;
  bool zoneListsDue_ = true;
  bool popupListResend_ = false;
  std::array<bool, 1000> popupIndexRequested_{};  // entry 0: some index is requested
  std::size_t popupIndexServed_ = 0;  // the connection answered last: the next scan starts after it

  mutable std::mutex clientListMutex_;  // guards only the copy below; nothing is called under it
  std::string clientList_;
};

}  // namespace vyr4
