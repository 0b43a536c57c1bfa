// TCANDisp: the central server's hidden "CAN-Dispatcher" form. It holds a CAN server (port
// 6161 in its description) that nothing sets listening, and a subscription table that nothing
// fills: the hub's own CAN listener does this work, so the form never receives a connection.
// It keeps its tables and handlers: each handler writes its line to the main window's Memo1,
// and a frame received would go to the subscribed hub connections through
// `TMain::QueueHubTransmit`. It opens no socket (6161 is the hub's CAN listener).
//
// Owns its tables and the hub client component used as frame codec and builder.
// Thread: the main loop's thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "lib/hubclient/vyr4x_ovconnect.h"
#include "lib/time/clock.h"

namespace vyr4 {

struct CanDispHooks {
  std::function<void(const std::u16string&)> memo1;
  // TMain::QueueHubTransmit: false when the bytes did not fit (then dropped).
  std::function<bool(int connection, std::span<const std::uint8_t> bytes)> queueHubTransmit;
};

class TCANDisp {
 public:
  static constexpr const char16_t* kCaption = u"CAN-Dispatcher";
  static constexpr std::uint16_t kLocalPort = 6161;
  static constexpr int kConnections = 1000;

  explicit TCANDisp(CanDispHooks hooks, const Clock& clock = systemClock());

  // The CAN server never listens.
  bool Listening() const { return false; }

  // Handlers of the CAN server's events.
  void CANServerConnectionRequest(const std::string& address, int port);
  void CANServerConnected(int connection, const std::string& description);
  void CANServerReadyToSend(int connection);
  void CANServerDisconnected(int connection, const std::string& description);
  void CANServerError(int code, const std::string& description);
  void CANServerDataIn(std::string_view bytes);

  // Queues one frame as a type-5 hub frame for every connection subscribed to its command.
  void DispatchToSubscribers(const canmsg40_stuct& frame);

  std::array<std::uint8_t, kConnections + 1> ConnectionUp{};
  std::array<std::array<std::uint8_t, 256>, kConnections> Subscriptions{};
  std::array<std::uint16_t, 256> SubscriberCount{};

 private:
  void Memo(const std::u16string& line);

  CanDispHooks hooks_;
  const Clock& clock_;
  TVyr4xOvConnect Vyr4xOvConnect;
  canmsg40_stuct frame_;
};

}  // namespace vyr4
