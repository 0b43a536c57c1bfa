// TVyr4OvanoSLCSrv: the shift-lead configuration service. The host of kind 11 on the hub of
// its process: it serves the customer's shift-lead configuration file to every shift-lead
// client in chunks with its size and CRC-16/KERMIT, takes a new version from a client in
// parts and writes it when the client's checksum matches (slc_config.h), answers each
// connection's one waiting reply in turn, one in flight until "sendok" or 1000 ms, and hands
// the clients' refresh-all request to the device-state service through the main window.
// Clients are not logged in (the protocol has none): every written upload is logged with its
// connection and remote address (a few a second per connection, the rest counted), and the
// file it replaced is kept as ".bak".
//
// Owns the served file, the upload and the reply slots; the link, its reconnect every
// 4400 ms and the pacing are HubHostService's.
// Thread: `Init` and the life cycle from the main window's thread; the hooks on the service
// thread; both under the service's lock.
#pragma once

#include <filesystem>

#include "server/core/hubservice/hub_host_service.h"
#include "server/core/main/main_forwarders.h"
#include "server/core/main/service_ports.h"
#include "server/services/shiftlead/slc_config.h"
#include "server/services/shiftlead/slc_replies.h"

namespace vyr4 {

class TVyr4OvanoSLCSrv final : public HubHostService, public PlainService {
 public:
  static constexpr std::uint8_t kKind = 11;
  static constexpr std::uint8_t kSubscribedCode = 71;  // 'G'; its frames are not used
  static HubServiceConfig Config();

  TVyr4OvanoSLCSrv(MainForwarders& forwarders, HubServiceDeps deps);
  ~TVyr4OvanoSLCSrv() override;

  // A fresh settings copy and the customer's file loaded (while no upload runs); 0.
  std::int32_t Init() override { return HubHostService::Init(); }

  // For tests: the served file and the upload.
  const ShiftLeadConfig& config() const { return config_; }

 protected:
  std::int32_t OnInit(const OvanoProperties& props) override;
  void OnTurn() override;
  bool SendNext() override;
  void OnFrame(const vyr4csdatamsg& frame) override;
  void OnConnectionEnded(int connection, const std::string& address) override;

 private:
  void LogWrittenUpload(std::uint16_t conid);
  // A failed write of an upload is told to the operator once, and its first success after.
  void TellUploadResult(bool written);

  MainForwarders& forwarders_;
  ShiftLeadConfig config_;
  SlcReplies replies_;
  std::filesystem::path file_;
  bool writeFailureTold_ = false;
};

}  // namespace vyr4
