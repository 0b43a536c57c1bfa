// The service threads of the CAN network and history as the main window drives them: the
// CAN recording scanner, the event scanner and the device-state service (the gateway is in
// server/can/gateway/).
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

class TVyr4OvanoDevState final : public IdleServiceThread, public DevStateService {
 public:
  TVyr4OvanoDevState();
  std::int32_t Init() override { return 0; }
  // Reads a slot and resets it to 0; every slot reads -1 until first read or written.
  std::int32_t TakeStatistic(int slot) override;
  void QueueRequest(const std::string& request) override;
  // The pending request, taken by the service's loop; empty when there is none.
  std::string TakeRequest();

 private:
  std::array<std::atomic<std::int32_t>, 256> statistics_;
  std::mutex requestMutex_;
  std::string request_;
};

}  // namespace vyr4
