// The service threads of the CAN network and history as the main window drives them: the
// CAN recording scanner (server/can/canscan/) and the event scanner (the gateway is in
// server/can/gateway/, the device-state service in server/can/devstate/).
// Each runs its thread and answers the main window's operations; their work on the
// controller network and the recordings is not part of this build yet.
// Thread: see ServiceThreadControl; getters and hand-overs any thread.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "server/can/canscan/vyr4_ovano_canscan.h"
#include "server/core/main/idle_service.h"

namespace vyr4 {

class TVyr4OvanoEventScan final : public IdleServiceThread, public EventScanService {
 public:
  TVyr4OvanoEventScan() : IdleServiceThread("EventScan") {}
  std::int32_t Init() override;
  void Stop() override { active_.store(false); }
  bool IsStopped() override { return !active_.load(); }

 private:
  std::atomic<bool> active_{false};
};

}  // namespace vyr4
