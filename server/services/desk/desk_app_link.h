// TVyr4OvanoDeskApp: the desk-application link. The host of kind 22 on the hub of its process.
// Desk applications get the device and slot records straight from the device-state service's
// broadcasts; through this link they ask for a refresh of all of them: a "cmdref all " text
// (type 3 from kind 22) goes whole to the device-state service through the main window.
// Everything else is ignored; the link sends nothing of its own.
//
// The link, its reconnect every 4300 ms and its log lines are HubHostService's.
// Thread: `Init` and the life cycle from the main window's thread; the hooks on the service
// thread.
#pragma once

#include "server/core/hubservice/hub_host_service.h"
#include "server/core/main/main_forwarders.h"
#include "server/core/main/service_ports.h"

namespace vyr4 {

class TVyr4OvanoDeskApp final : public HubHostService, public PlainService {
 public:
  static constexpr std::uint8_t kKind = 22;
  static HubServiceConfig Config();

  TVyr4OvanoDeskApp(MainForwarders& forwarders, HubServiceDeps deps);
  ~TVyr4OvanoDeskApp() override;

  std::int32_t Init() override { return HubHostService::Init(); }

 protected:
  void OnFrame(const vyr4csdatamsg& frame) override;

 private:
  MainForwarders& forwarders_;
};

}  // namespace vyr4
