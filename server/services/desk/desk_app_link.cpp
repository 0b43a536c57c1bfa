/*
 * Configures the desk-application link's hub service and handles its frames, passing refresh-all
 * requests on to the device-state service through the main window's forwarders.
 */
#include "server/services/desk/desk_app_link.h"

#include "server/can/devstate/refresh_request.h"

namespace vyr4 {

HubServiceConfig TVyr4OvanoDeskApp::Config() {
  HubServiceConfig config;
  config.name = "DeskApp";
  config.clientType = kKind;
  config.reconnectPeriod = std::chrono::milliseconds(4300);
  config.connectTimeout = std::chrono::milliseconds(1000);
  config.socketOptions.keepAlive = true;
  config.socketOptions.keepAliveTime = std::chrono::milliseconds(2000);
  config.socketOptions.noDelay = true;
  config.connectedLine = u"DeskApp_Srv Connection Available";
  config.disconnectedLine = u"DeskApp_Srv Disconnected";
  config.errorPrefix = u"DeskApp_Srv Connection-Error: ";
  return config;
}

TVyr4OvanoDeskApp::TVyr4OvanoDeskApp(MainForwarders& forwarders, HubServiceDeps deps)
    : HubHostService(Config(), std::move(deps)), forwarders_(forwarders) {}

TVyr4OvanoDeskApp::~TVyr4OvanoDeskApp() {
  StopThread();
}

void TVyr4OvanoDeskApp::OnFrame(const vyr4csdatamsg& frame) {
  // The host bit is masked off the client type, so frames of kind 22 count whether or not it is
  // set. Anything other than a text frame is dropped.
  if (frame.msgtype != hubmsg::kText || (frame.cltyp & ~kHostBit) != kKind) return;
  if (IsRefreshAllRequest(frame.data)) forwarders_.QueueDevStateRequest(frame.data);
}

}  // namespace vyr4
