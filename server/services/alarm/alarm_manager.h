// TVyr4OvanoAlMaSrv: the alarm manager. The host of kind 25 (the alarm-manager clients, which
// read and edit alarms) on the hub of its process and a subscriber of the CAN command codes 8,
// 71 and 155. Its `AlarmEngine` owns the alarm table, the reports, the evaluation, the actions
// and the popup texts; this class gives it the hub link, the mail client and the main window.
//
// The link, its reconnect every 4600 ms on its own stopwatch, the subscription at every
// identification, the log lines and the "one item in flight" pacing are HubHostService's. A
// send step takes, in this order: the client-id list, a definition or state line, a zone
// command, an output command, a step of the check machine. While the link is not identified
// the check machine still steps (its queries are then not sent).
//
// Lock order: the operator-client service calls the popup getters under its own lock, so this
// service never calls the main window while it holds its lock. What it needs of the main
// window is asked in `BeforeTurn`, without the lock: the operator service's client list, the
// remote addresses for the change lines, and the gateway's controllers and frame rates (read
// at most every 100 ms while an alarm tests the links; evaluation uses the latest reading).
//
// Mails go to the mail client's queue; their results come back on this service's loop. Each
// mail that failed is logged once, with the mail server and the mail library's reason, and
// counted: statistic slot `kMailFailuresSlot` holds the failures since the start.
// Thread: `Init`, the life cycle and the popup getters from any thread the main window uses;
// everything else on the service thread.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/core/hubservice/hub_host_service.h"
#include "server/core/main/main_forwarders.h"
#include "server/core/main/service_ports.h"
#include "server/services/alarm/alarm_engine.h"
#include "server/services/mail/mail_queue.h"

namespace vyr4 {

class TVyr4OvanoAlMaSrv final : public HubHostService,
                                public AlarmService,
                                private alarm::AlarmPorts {
 public:
  static constexpr std::uint8_t kKind = 25;
  static constexpr std::uint32_t kGatewayReadingMs = 100;
  static constexpr int kMailFailuresSlot = 0;
  static HubServiceConfig Config();

  // `activity`: the activity log's lines (log "Kelvo4_Activity" when empty).
  TVyr4OvanoAlMaSrv(MainForwarders& forwarders, MailQueue& mail, HubServiceDeps deps,
                    std::function<void(const std::u16string&)> activity = {});
  ~TVyr4OvanoAlMaSrv() override;

  std::int32_t Init() override { return HubHostService::Init(); }
  bool TakePopupList(std::string& list) override;
  std::string GetPopupIndex(const std::string& clientId) override;
  bool TakePopupDefinitionsChanged() override;
  std::int32_t TakeStatistic(int slot) override { return HubHostService::TakeStatistic(slot); }

  // For tests: runs `f` on the engine under the service's lock.
  template <class F>
  auto WithEngine(F&& f) {
    auto guard = lockService();
    return f(engine_);
  }

 protected:
  std::int32_t OnInit(const OvanoProperties& props) override;
  void BeforeTurn() override;
  void OnTurn() override;
  bool SendNext() override;
  void OnFrame(const vyr4csdatamsg& frame) override;
  void OnConnectionEnded(int connection, const std::string& address) override;

 private:
  // --- AlarmPorts ---
  bool SendCan(const canmsg40_stuct& frame) override;
  bool SendText(const std::string& text) override;
  std::uint8_t CcOfZone(std::uint8_t zone) override { return ccOfZone_[zone]; }
  std::int32_t FrameRate(std::uint8_t cc, int line) override {
    return line == 0 ? rate0_[cc] : rate1_[cc];
  }
  void Activity(const std::u16string& line) override;
  void Log(const std::u16string& line) override { HubHostService::Log(line); }
  void Tell(const std::u16string& line) override;
  bool QueueMail(QueuedMail mail, std::function<void(bool sent)> done) override;

  void ReadGateway();
  void FetchClientList();
  void WriteChangeLines();
  void MailFailed(const std::u16string& recipient, const plat::SendResult& result);

  MainForwarders& forwarders_;
  MailQueue& mail_;
  std::function<void(const std::u16string&)> activity_;
  alarm::AlarmEngine engine_;

  // Under the service's lock.
  // A change a client made, waiting for its log line.
  struct Change {
    int connection;
    std::string command;
    // The remote address once the connection has ended (its number may be another's then).
    std::optional<std::string> address;
  };
  std::optional<std::string> clientList_;  // fetched for the pending request
  std::vector<Change> changes_;
  std::array<std::uint8_t, alarm::kZoneCount> ccOfZone_{};
  std::array<std::int32_t, alarm::kZoneCount> rate0_{};
  std::array<std::int32_t, alarm::kZoneCount> rate1_{};
  std::int64_t mailFailures_ = 0;
  // Service thread only.
  std::optional<std::uint32_t> lastGatewayReading_;
};

}  // namespace vyr4
