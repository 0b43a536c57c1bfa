// TVyr4OvanoProgServer: the programming-terminal service. The host of kind 3 on the hub of
// its process: it mirrors the display of every controller's programming terminal from the
// controllers' display frames (prog_terminals.h) and sends the images to the programming
// clients, every configured controller's about once a second and every changed one, one
// screen in flight until "sendok" or 1000 ms; it passes the clients' key presses to the
// controllers as '=' frames, at most one key per send step, and answers the key ':' on CC 0
// with the list of configured controllers. Clients are not logged in (the protocol has none):
// every queued key press is logged with its connection and remote address, up to what an
// operator can type (HubHostService::AllowFrameLine; further lines are counted). Keys wait in
// one queue per connection (key_queues.h), taken in turn, one into its controller's ring per
// send step, so a held or pasted run of keys reaches the controller whole and in order without
// holding back another terminal's keys; past several seconds of typing a connection's further
// keys are dropped, each drop logged within the same kind of budget. A connection's queue dies
// with the connection, and every queue when the hub link drops.
//
// Owns the terminal table (screens, cursors, key rings; about 84 KB) and the key frame; the
// link, its reconnect every 4200 ms and the pacing are HubHostService's.
// Thread: `Init`, `TakeStatistic` and the life cycle from the main window's thread; the hooks
// on the service thread; both under the service's lock.
#pragma once

#include <memory>

#include "server/core/hubservice/hub_host_service.h"
#include "server/core/main/main_forwarders.h"
#include "server/core/main/service_ports.h"
#include "server/services/prog/key_queues.h"
#include "server/services/prog/prog_terminals.h"

namespace vyr4 {

class TVyr4OvanoProgServer final : public HubHostService, public ProgService {
 public:
  static constexpr std::uint8_t kKind = 3;
  static constexpr std::uint32_t kRefreshMs = 1000;
  static HubServiceConfig Config();

  TVyr4OvanoProgServer(MainForwarders& forwarders, HubServiceDeps deps);
  ~TVyr4OvanoProgServer() override;

  // A fresh settings copy (its CC list is refreshed) and the link to `hubPort`.
  void Init(std::int32_t hubPort) override { HubHostService::Init(hubPort); }
  // Slot 0: the CAN frames received since the start (rewritten every turn); others 0.
  std::int32_t TakeStatistic(int slot) override { return HubHostService::TakeStatistic(slot); }

  // For tests: the terminal table, on the service thread or with the thread not started.
  const progsrv::ProgTerminals& terminals() const { return *terminals_; }
  const progsrv::KeyQueues& keyQueues() const { return keys_; }

 protected:
  void OnTurn() override;
  bool SendNext() override;
  void OnFrame(const vyr4csdatamsg& frame) override;
  void OnLinkLost() override { keys_.Clear(); }
  void OnConnectionEnded(int connection, const std::string&) override { keys_.Forget(connection); }

 private:
  void RefreshListedScreens();
  void HandleCommand(const vyr4csdatamsg& frame);
  void SendKey(progsrv::KeyPress press);

  MainForwarders& forwarders_;
  std::unique_ptr<progsrv::ProgTerminals> terminals_;
  progsrv::KeyQueues keys_;
  std::unique_ptr<canmsg40_stuct> keyFrame_;
  std::uint32_t refreshWatch_;
};

}  // namespace vyr4
