// MainForwarders: what the service threads may ask of the main window. Each call passes its
// arguments on to the service that owns the answer (the gateway, the hub, the device-state
// service, the operator-client service, the alarm manager) or reads the window's own
// settings copy, and returns the callee's result. Services hold this interface, never the
// window, so their tests give them a fake.
// Thread: any thread (see TMain's accessors).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "lib/text/ipv4.h"

namespace vyr4 {

class MainForwarders {
 public:
  virtual ~MainForwarders() = default;
  // The `CCwlist` entry of the window's settings copy (CC number modulo 256); 0 not configured.
  virtual std::uint8_t GetCCListEntry(int cc) const = 0;
  // The gateway's CC serving the node (low 8 bits); 0 none.
  virtual std::uint8_t GetCCOfNode(int node) = 0;
  // Bit 0 the node is served by a CC, bit 1 it is the master CC.
  virtual std::uint8_t GetNodeFlags(int node) = 0;
  // Frames per second of a CC's line (0 line 0, any other value line 1); -1 not connected,
  // -2 not configured.
  virtual std::int32_t GetFrameRate(int cc, int line) = 0;
  // The address of the CC that last registered as master; 0 none.
  virtual vyrip_stuct GetMasterCCAddress() = 0;
  // A request text for the device-state service.
  virtual void QueueDevStateRequest(const std::string& request) = 0;
  // Bytes for a hub connection's transmit ring; false (dropped) when they do not fit.
  virtual bool QueueHubTransmit(int id, std::span<const std::uint8_t> bytes) = 0;
  // The remote address of a connection of the hub's main listener.
  virtual std::string GetHubRemoteHost(int id) = 0;
  virtual std::string GetClientList() = 0;
  virtual bool TakePopupList(std::string& list) = 0;
  virtual std::string GetPopupIndex(const std::string& clientId) = 0;
  virtual bool TakePopupDefinitionsChanged() = 0;
  // A link rate to show in the window's field Edit2 (taken over on the window's loop).
  virtual void ShowFrameRate(std::int32_t /*rate*/) {}
  // A line for the window's Memo1 (taken over on the window's loop).
  virtual void ShowMemoLine(const std::u16string& /*line*/) {}
};

}  // namespace vyr4
