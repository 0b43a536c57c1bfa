// TVyr4OvanoDevState: the device-state service. The host of kind 6 on the hub of its process:
// it subscribes to the CAN command codes that describe device states, keeps the status and
// slot record of every device and the value of every zone (can_frame_rules.h), and sends
// every changed record, one item at a time, to the clients — device records as types 7 and 9,
// zone values as "zoneref " texts. Clients ask with request texts (requests.h); the desk
// application link and the shift-lead service queue theirs through the main window. Every
// 2000 ms a zone whose controller has no working link loses its value.
//
// Owns the tables (about 42 MB, allocated once), the sweep and the request queue. The link,
// the pacing and the statistics are HubHostService's.
// Thread: `QueueRequest`, `Init`, `TakeStatistic` and the life cycle from the main window's
// thread; everything else on the service thread.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "server/can/devstate/device_tables.h"
#include "server/can/devstate/requests.h"
#include "server/core/hubservice/hub_host_service.h"
#include "server/core/main/main_forwarders.h"

namespace vyr4 {

class TVyr4OvanoDevState final : public HubHostService, public DevStateService {
 public:
  static constexpr std::uint8_t kKind = 6;
  static constexpr std::size_t kMaxQueuedRequests = 64;
  static constexpr std::uint32_t kZoneCheckMs = 2000;
  static HubServiceConfig Config();

  TVyr4OvanoDevState(MainForwarders& forwarders, HubServiceDeps deps);
  ~TVyr4OvanoDevState() override;

  std::int32_t Init() override { return HubHostService::Init(); }
  std::int32_t TakeStatistic(int slot) override { return HubHostService::TakeStatistic(slot); }
  // Queues a request of connection 0 (all clients); the next turn handles every waiting
  // request in order. When 64 wait, the oldest is dropped (logged once until the queue drains).
  void QueueRequest(const std::string& request) override;

  // For tests and benchmarks, on the service thread or with the thread not started.
  const devstate::DeviceStateTables& tables() const { return *tables_; }
  devstate::DeviceStateTables& tables() { return *tables_; }

 protected:
  void OnRestart() override;
  void OnTurn() override;
  bool SendNext() override;
  void OnFrame(const vyr4csdatamsg& frame) override;
  void OnConnectionEnded(int connection, const std::string& address) override;
  std::u16string SendFailureLine() const override;

 private:
  void ZoneCheck();
  void HandleQueuedRequests();

  MainForwarders& forwarders_;
  std::unique_ptr<devstate::DeviceStateTables> tables_;
  devstate::SweepState sweep_;
  std::uint32_t zoneWatch_;

  std::mutex queueMutex_;  // guards the queue, which the main thread fills
  std::deque<std::string> queue_;
  bool queueOverflow_ = false;  // dropped since the queue last drained
  bool overflowLogged_ = false;
};

}  // namespace vyr4
